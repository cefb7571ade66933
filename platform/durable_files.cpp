#include "platform/durable_files.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdint>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <random>
#include <vector>

#include "platform/last_error.h"

namespace platform {

namespace {

constexpr int kNameAttempts = 100;
// Large enough that a big file costs few system calls.
constexpr size_t kPartBytes = 64 * 1024;

// Fails with the saved code, after cleaning up has had its say in errno.
bool Fail(uint32_t nError) {
    SetLastError(nError);
    return false;
}

bool FailFromErrno() { return Fail(static_cast<uint32_t>(errno)); }

std::string FolderOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) {
        return ".";
    }
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// A hidden name beside strPath that no other writer picks: the process id and
// a random part.
std::string TemporaryNameFor(const std::string& strPath) {
    static std::atomic<uint64_t> s_nCounter{0};
    thread_local std::mt19937_64 t_random{std::random_device{}()};
    const size_t nSlash = strPath.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? "" : strPath.substr(0, nSlash + 1);
    const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    return strFolder + "." + strName + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++s_nCounter) + "-" +
           std::to_string(t_random() % 1000000000u);
}

bool WriteAll(int nFd, const std::string& strBytes) {
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const ssize_t nWritten = ::write(nFd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (nWritten == 0) {
            errno = EIO;
            return false;
        }
        nDone += static_cast<size_t>(nWritten);
    }
    return true;
}

// The bytes in a new owner-only file beside strPath, flushed and closed; its
// name in strTemp. Nothing is left behind on failure.
bool WriteTemporary(const std::string& strPath, const std::string& strBytes, std::string& strTemp) {
    int nFd = -1;
    for (int nAttempt = 0; nAttempt < kNameAttempts && nFd < 0; ++nAttempt) {
        strTemp = TemporaryNameFor(strPath);
        nFd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (nFd < 0 && errno != EEXIST) {
            return FailFromErrno();
        }
    }
    if (nFd < 0) {
        return Fail(EEXIST);
    }
    // The mask may have taken bits away; exactly owner read and write.
    const bool bWritten = ::fchmod(nFd, 0600) == 0 && WriteAll(nFd, strBytes) && ::fsync(nFd) == 0;
    const uint32_t nError = bWritten ? 0 : static_cast<uint32_t>(errno);
    const bool bClosed = ::close(nFd) == 0 || errno == EINTR;
    if (bWritten && bClosed) {
        return true;
    }
    const uint32_t nReported = bWritten ? static_cast<uint32_t>(errno) : nError;
    ::unlink(strTemp.c_str());
    return Fail(nReported);
}

// Moves the finished temporary file to its name and flushes the folder.
bool PlaceTemporary(const std::string& strTemp, const std::string& strPath, bool bReplace) {
    const bool bPlaced = bReplace ? ::rename(strTemp.c_str(), strPath.c_str()) == 0 : RenameNoReplace(strTemp, strPath);
    if (!bPlaced) {
        const uint32_t nError = bReplace ? static_cast<uint32_t>(errno) : GetLastError();
        ::unlink(strTemp.c_str());
        return Fail(nError);
    }
    return SyncDirectory(FolderOf(strPath));
}

bool WriteDurably(const std::string& strPath, const std::string& strBytes, bool bReplace) {
    std::string strTemp;
    return WriteTemporary(strPath, strBytes, strTemp) && PlaceTemporary(strTemp, strPath, bReplace);
}

// Reads the descriptor to its end, a buffer at a time; the error that
// stopped it, fnPart's own included, or ERROR_SUCCESS.
uint32_t ReadParts(int nFd, const std::function<uint32_t(const char* pPart, size_t nSize)>& fnPart) {
    std::vector<char> vecBuffer(kPartBytes);
    for (;;) {
        const ssize_t nRead = ::read(nFd, vecBuffer.data(), vecBuffer.size());
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            return static_cast<uint32_t>(errno);
        }
        if (nRead == 0) {
            return ERROR_SUCCESS;
        }
        const uint32_t nError = fnPart(vecBuffer.data(), static_cast<size_t>(nRead));
        if (nError != ERROR_SUCCESS) {
            return nError;
        }
    }
}

// "a FIFO", "a directory", ... for what is not a plain file.
std::string KindOfObject(mode_t nMode) {
    if (S_ISDIR(nMode)) {
        return "a directory";
    }
    if (S_ISFIFO(nMode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(nMode)) {
        return "a socket";
    }
    if (S_ISLNK(nMode)) {
        return "a symbolic link";
    }
    return "a device";
}

// The open descriptor's whole content when it is a plain file of at most
// nMaxBytes that fnRefuse does not refuse; closes it. The error otherwise:
// ERROR_ACCESS_DENIED for what is not a plain file or is refused, EFBIG for
// one too long.
uint32_t ReadOpenedFile(int nFd, size_t nMaxBytes, std::string& strBytes,
                        const std::function<bool(const struct stat&)>& fnRefuse) {
    struct stat info {};
    uint32_t nError = ERROR_SUCCESS;
    if (::fstat(nFd, &info) != 0) {
        nError = static_cast<uint32_t>(errno);
    } else if (!S_ISREG(info.st_mode) || fnRefuse(info)) {
        nError = ERROR_ACCESS_DENIED;
    } else if (static_cast<uint64_t>(info.st_size) > nMaxBytes) {
        nError = EFBIG;
    }
    if (nError == ERROR_SUCCESS) {
        // Checked again while reading: the file may have grown since fstat.
        nError = ReadParts(nFd, [&](const char* pPart, size_t nSize) {
            strBytes.append(pPart, nSize);
            return strBytes.size() > nMaxBytes ? static_cast<uint32_t>(EFBIG) : ERROR_SUCCESS;
        });
    }
    ::close(nFd);
    if (nError != ERROR_SUCCESS) {
        strBytes.clear();
    }
    return nError;
}

}  // namespace

bool WriteFileDurably(const std::string& strPath, const std::string& strBytes) {
    return WriteDurably(strPath, strBytes, true);
}

bool WriteNewFileDurably(const std::string& strPath, const std::string& strBytes) {
    return WriteDurably(strPath, strBytes, false);
}

bool RenameNoReplace(const std::string& strFrom, const std::string& strTo) {
    if (::renameat2(AT_FDCWD, strFrom.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // The file system (or an old kernel) does not know the flag.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        return RenameNoReplaceWithoutFlag(strFrom, strTo);
    }
    return FailFromErrno();
}

bool RenameNoReplaceWithoutFlag(const std::string& strFrom, const std::string& strTo) {
    struct stat info {};
    if (::lstat(strFrom.c_str(), &info) != 0) {
        return FailFromErrno();
    }
    if (S_ISDIR(info.st_mode)) {
        // A rename replaces only an empty folder, and this one is ours.
        if (::mkdir(strTo.c_str(), 0700) != 0) {
            return FailFromErrno();
        }
        if (::rename(strFrom.c_str(), strTo.c_str()) != 0) {
            const uint32_t nError = static_cast<uint32_t>(errno);
            ::rmdir(strTo.c_str());
            return Fail(nError);
        }
        return true;
    }
    if (::link(strFrom.c_str(), strTo.c_str()) != 0) {
        return FailFromErrno();
    }
    if (::unlink(strFrom.c_str()) != 0) {
        const uint32_t nError = static_cast<uint32_t>(errno);
        ::unlink(strTo.c_str());
        return Fail(nError);
    }
    return true;
}

bool SyncDirectory(const std::string& strPath) {
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) {
        return FailFromErrno();
    }
    // Some file systems cannot flush a folder: there is nothing more to do.
    const bool bSynced = ::fsync(nFd) == 0 || errno == EINVAL;
    const uint32_t nError = bSynced ? 0 : static_cast<uint32_t>(errno);
    ::close(nFd);
    return bSynced || Fail(nError);
}

bool ReadSmallFile(const std::string& strPath, size_t nMaxBytes, std::string& strBytes, FileTrust trust) {
    strBytes.clear();
    // Without blocking, so a planted FIFO cannot hang the open.
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0) {
        return Fail(errno == ELOOP && trust == FileTrust::OwnOnly ? ERROR_FILE_NOT_FOUND
                                                                  : static_cast<uint32_t>(errno));
    }
    const uint32_t nError = ReadOpenedFile(nFd, nMaxBytes, strBytes, [trust](const struct stat& info) {
        return trust == FileTrust::OwnOnly && (info.st_uid != ::geteuid() || info.st_nlink != 1);
    });
    if (nError != ERROR_SUCCESS) {
        return Fail(trust == FileTrust::OwnOnly && nError == ERROR_ACCESS_DENIED ? ERROR_FILE_NOT_FOUND : nError);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::string NonFileObjectAt(const std::string& strPath) {
    struct stat link {};
    if (::lstat(strPath.c_str(), &link) != 0) {
        return {};
    }
    struct stat info {};
    if (::stat(strPath.c_str(), &info) != 0) {
        return S_ISLNK(link.st_mode) ? "a symbolic link to nothing" : std::string();
    }
    if (S_ISREG(info.st_mode)) {
        return {};
    }
    return (S_ISLNK(link.st_mode) ? "a symbolic link to " : "") + KindOfObject(info.st_mode);
}

std::string ByteCountText(uint64_t nBytes) {
    constexpr uint64_t kKiB = 1024;
    if (nBytes >= kKiB * kKiB && nBytes % (kKiB * kKiB) == 0) {
        return std::to_string(nBytes / (kKiB * kKiB)) + " MiB";
    }
    if (nBytes >= kKiB && nBytes % kKiB == 0) {
        return std::to_string(nBytes / kKiB) + " KiB";
    }
    return std::to_string(nBytes) + " bytes";
}

bool ReadInputFile(const std::string& strPath, size_t nMaxBytes, std::string& strBytes, std::string& strProblem) {
    strBytes.clear();
    strProblem.clear();
    // Looked at before the open, so that a FIFO or a device is never opened.
    const std::string strWhat = NonFileObjectAt(strPath);
    if (!strWhat.empty()) {
        strProblem = strPath + " is " + strWhat;
        return Fail(ERROR_ACCESS_DENIED);
    }
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0) {
        const uint32_t nError = static_cast<uint32_t>(errno);
        strProblem = strPath + " cannot be read: " + SystemMessageText(nError);
        return Fail(nError);
    }
    const uint32_t nError = ReadOpenedFile(nFd, nMaxBytes, strBytes, [](const struct stat&) { return false; });
    if (nError == EFBIG) {
        strProblem = strPath + " is larger than " + ByteCountText(nMaxBytes);
    } else if (nError == ERROR_ACCESS_DENIED) {
        // Replaced since it was looked at.
        strProblem = strPath + " is not a plain file";
    } else if (nError != ERROR_SUCCESS) {
        strProblem = strPath + " cannot be read: " + SystemMessageText(nError);
    }
    if (nError != ERROR_SUCCESS) {
        return Fail(nError);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

namespace {

// A plain file opened without following a link or waiting on a FIFO (made
// owner-only when nFlags has O_CREAT), the work done on it, then closed;
// false with the last error.
bool WorkOnRegularFile(const std::string& strPath, int nFlags, const std::function<uint32_t(int nFd)>& fnWork) {
    const int nFd = ::open(strPath.c_str(), nFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (nFd < 0) {
        return FailFromErrno();
    }
    struct stat info {};
    uint32_t nError = ERROR_SUCCESS;
    if (::fstat(nFd, &info) != 0) {
        nError = static_cast<uint32_t>(errno);
    } else if (!S_ISREG(info.st_mode)) {
        nError = ERROR_ACCESS_DENIED;
    } else {
        nError = fnWork(nFd);
    }
    ::close(nFd);
    if (nError != ERROR_SUCCESS) {
        return Fail(nError);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}
}  // namespace

bool ReadFileInParts(const std::string& strPath, const std::function<void(const char* pPart, size_t nSize)>& fnPart) {
    return WorkOnRegularFile(strPath, O_RDONLY, [&fnPart](int nFd) {
        return ReadParts(nFd, [&fnPart](const char* pPart, size_t nSize) {
            fnPart(pPart, nSize);
            return ERROR_SUCCESS;
        });
    });
}

bool AppendFileDurably(const std::string& strPath, const std::string& strBytes, bool bCreate) {
    return WorkOnRegularFile(strPath, O_WRONLY | O_APPEND | (bCreate ? O_CREAT : 0), [&strBytes](int nFd) {
        return WriteAll(nFd, strBytes) && ::fsync(nFd) == 0 ? ERROR_SUCCESS : static_cast<uint32_t>(errno);
    });
}

bool LinkOrCopyFile(const std::string& strFrom, const std::string& strTo) {
    if (::link(strFrom.c_str(), strTo.c_str()) == 0) {
        return true;
    }
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK) {
        return FailFromErrno();
    }
    const int nFd = ::open(strTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (nFd < 0) {
        return FailFromErrno();
    }
    bool bWritten = true;
    const bool bRead = ReadFileInParts(strFrom, [nFd, &bWritten](const char* pPart, size_t nSize) {
        bWritten = bWritten && WriteAll(nFd, std::string(pPart, nSize));
    });
    const uint32_t nError = bRead ? static_cast<uint32_t>(errno) : GetLastError();
    ::close(nFd);
    if (!bRead || !bWritten) {
        ::unlink(strTo.c_str());
        return Fail(nError);
    }
    return true;
}

bool RemoveFile(const std::string& strPath) { return ::unlink(strPath.c_str()) == 0 || FailFromErrno(); }

}  // namespace platform
