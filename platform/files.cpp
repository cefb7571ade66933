/*
 * Opens, reads, writes and removes files through descriptors, and answers questions about folders,
 * paths and what stands at a name. An open passes through helpers that check the object, take a
 * sharing lock and hand back either a usable descriptor or -1 with the last error set and nothing
 * left open. From then on the file object owns the descriptor and the lock that goes with it,
 * until it is closed or aborted. Opening reports failure by its result, while reading, writing,
 * closing and removing throw an exception and set the last error as well. The folder probe near
 * the end writes a real file, because permissions alone do not show a full disk.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/last_error.h"

namespace platform {

namespace {

// Bytes fetched per system call, so that many small reads cost few of them. After a first Read of
// 10 bytes from a long file, 4086 stay buffered; a Read of 5000 then takes those, fetches 4096
// more and uses 914.
constexpr size_t kReadAheadSize = 4096;

const char* OperationVerb(CFileException::Operation op) {
    switch (op) {
        case CFileException::Operation::Read: return "reading";
        case CFileException::Operation::Write: return "writing";
        case CFileException::Operation::Close: return "closing";
        case CFileException::Operation::Remove: return "removing";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new operation is not handled.
    return "accessing";
}

// Sets the last error before throwing, so a caller that catches the exception can still ask for
// the code in the usual way.
[[noreturn]] void Raise(CFileException::Operation op, uint32_t nError, const std::string& strPath) {
    SetLastError(nError);
    throw CFileException(op, nError, strPath);
}

// close may overwrite errno, and callers still need the value of the failure that led here.
void CloseQuietly(int nFd) {
    const int nSavedErrno = errno;
    ::close(nFd);
    errno = nSavedErrno;
}

// Fails the open with the code as the last error.
int Refuse(int nFd, uint32_t nError) {
    // A negative descriptor means that the open itself failed and there is nothing to close.
    if (nFd >= 0) {
        CloseQuietly(nFd);
    }
    SetLastError(nError);
    return -1;
}

// errno is read as the argument, before Refuse closes the descriptor.
int RefuseFromErrno(int nFd) { return Refuse(nFd, static_cast<uint32_t>(errno)); }

// Takes the sharing lock; another opener's lock makes the open fail.
bool Lock(int nFd, bool bExclusive) {
    // The lock belongs to this opening of the file, so two opens conflict even within one process,
    // and closing the descriptor releases it. It binds only those who also call flock. LOCK_NB
    // makes a conflict fail at once instead of waiting.
    while (::flock(nFd, (bExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Gives back the same descriptor, or -1 after closing it, so callers must not close it again on
// failure. A conflict is reported as ERROR_SHARING_VIOLATION, anything else as its errno.
int LockOrRefuse(int nFd, bool bExclusive) {
    if (!Lock(nFd, bExclusive)) {
        return errno == EWOULDBLOCK ? Refuse(nFd, ERROR_SHARING_VIOLATION) : RefuseFromErrno(nFd);
    }
    return nFd;
}

// Opened without blocking, so a planted FIFO cannot hang the open; a regular
// file then reads and writes normally.
int MakeBlocking(int nFd) {
    const int nFlags = ::fcntl(nFd, F_GETFL);
    if (nFlags < 0 || ::fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        return RefuseFromErrno(nFd);
    }
    return nFd;
}

// The link count matters because a file with a second name can be reached and changed through that
// other name too. With lstat a symbolic link fails the first test; with fstat the answer is about
// the opened object.
bool Trusted(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Readers share the file with each other; ReadExclusive admits no other holder of a lock. The
// order of the checks decides the error: under OwnOnly a FIFO counts as absent, otherwise it is
// refused with ERROR_ACCESS_DENIED.
int OpenForReading(const std::string& strPath, FileOpenMode mode, FileTrust trust) {
    const int nFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (trust == FileTrust::OwnOnly ? O_NOFOLLOW : 0);
    const int nFd = ::open(strPath.c_str(), nFlags);
    if (nFd < 0) {
        // A symbolic link at the name is not ours to follow: nothing is there.
        return errno == ELOOP && trust == FileTrust::OwnOnly ? Refuse(-1, ERROR_FILE_NOT_FOUND) : RefuseFromErrno(-1);
    }
    // Asked of the descriptor and not of the path, so the object checked is the one that was
    // opened, even if the name has been given to another since.
    struct stat info {};
    if (::fstat(nFd, &info) != 0) {
        return RefuseFromErrno(nFd);
    }
    if (trust == FileTrust::OwnOnly && !Trusted(info)) {
        return Refuse(nFd, ERROR_FILE_NOT_FOUND);
    }
    if (!S_ISREG(info.st_mode)) {
        return Refuse(nFd, ERROR_ACCESS_DENIED);
    }
    if (LockOrRefuse(nFd, mode == FileOpenMode::ReadExclusive) < 0) {
        return -1;
    }
    return MakeBlocking(nFd);
}

// Opens whatever the name leads to, through symbolic links as well, and keeps the existing file
// with its owner and mode. O_TRUNC is left out on purpose: it would empty the file before the lock
// is held. The mode 0666 is only for a new file and is reduced by the process mask.
int CreateAny(const std::string& strPath) {
    const int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (nFd < 0) {
        return RefuseFromErrno(-1);
    }
    struct stat info {};
    if (::fstat(nFd, &info) != 0) {
        return RefuseFromErrno(nFd);
    }
    if (!S_ISREG(info.st_mode)) {
        return Refuse(nFd, ERROR_ACCESS_DENIED);
    }
    // Truncated only once the lock shows that no one else has the file open.
    if (LockOrRefuse(nFd, true) < 0) {
        return -1;
    }
    if (::ftruncate(nFd, 0) != 0) {
        return RefuseFromErrno(nFd);
    }
    return MakeBlocking(nFd);
}

// A leftover of ours is removed and the file made anew, so whatever the old
// name pointed at is never written; anything else at the name makes the
// exclusive creation fail.
int CreateOwnOnly(const std::string& strPath) {
    // lstat describes a link itself, not its target, so a link of ours is what gets removed below.
    struct stat info {};
    if (::lstat(strPath.c_str(), &info) == 0) {
        // Another user's object and any folder are left alone; the O_EXCL open below then fails
        // with EEXIST. Our own links, FIFOs and sockets are removed without a lock, as only a
        // regular file is opened for one.
        if (info.st_uid == ::geteuid() && !S_ISDIR(info.st_mode)) {
            int nOldFd = -1;
            if (S_ISREG(info.st_mode)) {
                // Someone who has the old file open keeps it: the same
                // sharing rule as for a truncation.
                nOldFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
                if (nOldFd < 0) {
                    return RefuseFromErrno(-1);
                }
                if (LockOrRefuse(nOldFd, true) < 0) {
                    return -1;
                }
            }
            // ENOENT means the name vanished after the lstat, which is the wanted state anyway.
            // The lock on the old file is held across the unlink and released only afterwards.
            const bool bRemoved = ::unlink(strPath.c_str()) == 0 || errno == ENOENT;
            if (!bRemoved) {
                return RefuseFromErrno(nOldFd);
            }
            if (nOldFd >= 0) {
                CloseQuietly(nOldFd);
            }
        }
    } else if (errno != ENOENT) {
        return RefuseFromErrno(-1);
    }
    // O_EXCL guarantees a new regular file, so no type check, truncation or return to blocking
    // mode is needed here.
    const int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (nFd < 0) {
        return RefuseFromErrno(-1);
    }
    if (LockOrRefuse(nFd, true) < 0) {
        return -1;
    }
    return nFd;
}

bool SameIgnoringCase(const std::string& strLeft, const std::string& strRight) {
    return strLeft.size() == strRight.size() &&
           std::equal(strLeft.begin(), strLeft.end(), strRight.begin(), [](char a, char b) {
               // tolower is undefined for negative values, which a plain char above 127 can be,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// The entry of the folder spelled like strPart but for case; empty for none.
std::string EntryIgnoringCase(const std::filesystem::path& folder, const std::string& strPart) {
    std::error_code error;
    std::string strFound;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string strEntry = it->path().filename().string();
        // The order of a folder listing is not fixed, so among several matches the smallest by
        // byte value wins: of "Readme" and "README" it is "README".
        if (SameIgnoringCase(strEntry, strPart) && (strFound.empty() || strEntry < strFound)) {
            strFound = strEntry;
        }
    }
    return strFound;
}

}  // namespace

CFileException::CFileException(Operation op, uint32_t nError, const std::string& strPath)
    : std::runtime_error(std::string("Error ") + OperationVerb(op) + " " + strPath + ": " + SystemMessageText(nError)),
      m_operation(op),
      m_nError(nError),
      m_strPath(strPath) {}

// The trust is fixed for the object's life and governs each open: whether links are followed,
// which files are accepted and how one is created.
CFile::CFile(FileTrust trust) : m_trust(trust) {}

// Abort and not Close, because Close can throw. A writer that must learn of a failed close has to
// call Close itself.
CFile::~CFile() { Abort(); }

// Gives up any file still open first, without reporting its close errors. On failure the object
// stays closed, and Read and Write then throw ERROR_INVALID_HANDLE.
bool CFile::Open(const std::string& strPath, FileOpenMode mode) {
    Abort();
    // Named even when it fails to open, so a later read or write names it.
    m_strPath = strPath;
    int nFd;
    if (mode == FileOpenMode::CreateExclusive) {
        nFd = m_trust == FileTrust::OwnOnly ? CreateOwnOnly(strPath) : CreateAny(strPath);
    } else {
        nFd = OpenForReading(strPath, mode, m_trust);
    }
    if (nFd < 0) {
        return false;
    }
    m_nFd = nFd;
    m_strPath = strPath;
    m_nPosition = 0;
    SetLastError(ERROR_SUCCESS);
    return true;
}

void CFile::Close() {
    if (m_nFd < 0) {
        return;
    }
    // The object is marked closed before close is called, so that after a throw the destructor
    // does not close the same number again, which may by then belong to another file.
    const int nFd = m_nFd;
    m_nFd = -1;
    m_nPosition = 0;
    m_vecReadAhead.clear();
    m_nReadAheadPos = 0;
    // After EINTR the descriptor is gone on Linux, and nothing was lost.
    if (::close(nFd) != 0 && errno != EINTR) {
        Raise(CFileException::Operation::Close, static_cast<uint32_t>(errno), m_strPath);
    }
}

void CFile::Abort() {
    if (m_nFd >= 0) {
        CloseQuietly(m_nFd);
        m_nFd = -1;
    }
    m_nPosition = 0;
    m_vecReadAhead.clear();
    m_nReadAheadPos = 0;
}

// Loops until the count is met or the file ends; a result smaller than nCount therefore means the
// end was reached, and 0 that nothing was left. The position counts bytes handed to the caller,
// while the descriptor's own offset may be ahead by what is buffered.
uint32_t CFile::Read(void* pBuffer, uint32_t nCount) {
    if (m_nFd < 0) {
        Raise(CFileException::Operation::Read, ERROR_INVALID_HANDLE, m_strPath);
    }
    auto* pOut = static_cast<uint8_t*>(pBuffer);
    uint32_t nDone = 0;
    while (nDone < nCount) {
        if (m_nReadAheadPos < m_vecReadAhead.size()) {
            const size_t nTake = std::min<size_t>(nCount - nDone, m_vecReadAhead.size() - m_nReadAheadPos);
            std::memcpy(pOut + nDone, m_vecReadAhead.data() + m_nReadAheadPos, nTake);
            m_nReadAheadPos += nTake;
            nDone += static_cast<uint32_t>(nTake);
            continue;
        }
        m_vecReadAhead.resize(kReadAheadSize);
        m_nReadAheadPos = 0;
        const ssize_t nRead = ::read(m_nFd, m_vecReadAhead.data(), m_vecReadAhead.size());
        if (nRead < 0) {
            // The buffer was just enlarged with zeros; left at that size, they would be handed out
            // as file content on the next pass.
            m_vecReadAhead.clear();
            if (errno == EINTR) {
                continue;
            }
            Raise(CFileException::Operation::Read, static_cast<uint32_t>(errno), m_strPath);
        }
        m_vecReadAhead.resize(static_cast<size_t>(nRead));
        if (nRead == 0) {
            break;
        }
    }
    m_nPosition += nDone;
    return nDone;
}

// Continues after partial writes until all bytes are taken. When it throws, the position has still
// advanced by the bytes that did get written.
void CFile::Write(const void* pData, uint32_t nCount) {
    if (m_nFd < 0) {
        Raise(CFileException::Operation::Write, ERROR_INVALID_HANDLE, m_strPath);
    }
    const auto* pIn = static_cast<const uint8_t*>(pData);
    uint32_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t nWritten = ::write(m_nFd, pIn + nDone, nCount - nDone);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_nPosition += nDone;
            Raise(CFileException::Operation::Write, static_cast<uint32_t>(errno), m_strPath);
        }
        // No progress and no errno to report; without this the loop could run for ever.
        if (nWritten == 0) {
            m_nPosition += nDone;
            Raise(CFileException::Operation::Write, ERROR_GEN_FAILURE, m_strPath);
        }
        nDone += static_cast<uint32_t>(nWritten);
    }
    m_nPosition += nDone;
}

// The size on the file system now, independent of the position. A closed file and a failed query
// also give 0, so 0 does not prove that the file is empty.
uint64_t CFile::GetLength() const {
    struct stat info {};
    if (m_nFd < 0 || ::fstat(m_nFd, &info) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}

// A name that does not exist is an error here too, and throws.
void CFile::Remove(const std::string& strPath) {
    if (::unlink(strPath.c_str()) != 0) {
        Raise(CFileException::Operation::Remove, static_cast<uint32_t>(errno), strPath);
    }
}

std::string GetCurrentDirectory() {
    std::vector<char> vecBuffer(256);
    // ERANGE means only that the buffer is too small: a path of 300 characters fails at 256 bytes
    // and fits at 512. Other errors end with an empty result and the last error set.
    while (::getcwd(vecBuffer.data(), vecBuffer.size()) == nullptr) {
        if (errno != ERANGE) {
            SetLastErrorFromErrno();
            return {};
        }
        vecBuffer.resize(vecBuffer.size() * 2);
    }
    return vecBuffer.data();
}

bool SetCurrentDirectory(const std::string& strPath) {
    if (::chdir(strPath.c_str()) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

namespace {
// Built on first use, so it is ready even for a call made during static initialisation.
std::string& TempPathOverride() {
    static std::string strFolder;
    return strFolder;
}
}  // namespace

// An empty folder removes the override again.
void SetTempPath(const std::string& strFolder) { TempPathOverride() = strFolder; }

std::string GetTempPath() {
    const char* pszDir = std::getenv("TMPDIR");
    // The override comes first, then a TMPDIR that is set and not empty, then /tmp. Each choice is
    // non-empty, which back() below requires.
    std::string strPath = !TempPathOverride().empty() ? TempPathOverride() : pszDir && *pszDir ? pszDir : "/tmp";
    if (strPath.back() != '/') {
        strPath += '/';
    }
    return strPath;
}

// Resolves a name part by part, accepting backslashes, and always returns a path, whether or not
// it exists. With "data/setup.ini" under /pkg, the name "Data\Setup.INI" gives
// "/pkg/data/setup.ini". An exact spelling is preferred to one that differs in case.
std::string FindFileIgnoringCase(const std::string& strFolder, const std::string& strName) {
    std::string strRelative = strName;
    std::replace(strRelative.begin(), strRelative.end(), '\\', '/');
    std::filesystem::path path = !strRelative.empty() && strRelative.front() == '/' ? "/" : strFolder;
    bool bMatching = true;
    size_t nFrom = 0;
    while (nFrom <= strRelative.size()) {
        size_t nEnd = strRelative.find('/', nFrom);
        if (nEnd == std::string::npos) {
            nEnd = strRelative.size();
        }
        const std::string strPart = strRelative.substr(nFrom, nEnd - nFrom);
        // After the last part this is one past the size, which ends the loop.
        nFrom = nEnd + 1;
        if (strPart.empty()) {
            continue;
        }
        std::error_code error;
        if (bMatching && !std::filesystem::exists(std::filesystem::symlink_status(path / strPart, error))) {
            const std::string strEntry = EntryIgnoringCase(path, strPart);
            if (!strEntry.empty()) {
                path /= strEntry;
                continue;
            }
            // Nothing below a missing part can exist, so the remaining parts are appended as given
            // without searching folders.
            bMatching = false;
        }
        path /= strPart;
    }
    return path.string();
}

// Any kind of object counts. For a symbolic link the size is that of the link itself; on failure
// nSize is left as it was.
bool ObjectAt(const std::string& strPath, uint64_t& nSize) {
    struct stat info {};
    if (::lstat(strPath.c_str(), &info) != 0) {
        SetLastError(static_cast<uint32_t>(errno));
        return false;
    }
    nSize = static_cast<uint64_t>(info.st_size);
    return true;
}

// Describes why the object would fail the Trusted check. Empty means a file of ours or nothing
// there; an lstat failure other than ENOENT gives the system's message instead.
std::string ForeignObjectAt(const std::string& strPath) {
    struct stat info {};
    if (::lstat(strPath.c_str(), &info) != 0) {
        return errno == ENOENT ? std::string() : SystemMessageText(static_cast<uint32_t>(errno));
    }
    if (Trusted(info)) {
        return {};
    }
    if (S_ISLNK(info.st_mode)) {
        return "a symbolic link";
    }
    // Comes after the link test, so another user's link is called a link; of their other objects,
    // all but folders are called a file.
    if (info.st_uid != ::geteuid()) {
        return "another user's " + std::string(S_ISDIR(info.st_mode) ? "folder" : "file") + " (user " +
               std::to_string(info.st_uid) + ")";
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket";
    }
    if (!S_ISREG(info.st_mode)) {
        return "a device";
    }
    // Only a regular file of our own gets this far, so the link count is what Trusted refused.
    return "a file with more than one name";
}

namespace {

// While not 0, WriteProbe reports this code instead of writing, so tests can act out a full disk.
// Probes of 0 bytes are not affected.
std::atomic<uint32_t> g_nProbeWriteFailure{0};

// Writes nBytes of zeros and flushes them; the error that stopped it, or 0.
uint32_t WriteProbe(int nFd, uint64_t nBytes) {
    if (const uint32_t nFailure = g_nProbeWriteFailure.load(); nFailure != 0 && nBytes > 0) {
        return nFailure;
    }
    // At most 64 KiB of memory whatever the size: 100000 bytes go out as 65536 and then 34464, if
    // each write is taken whole.
    const std::vector<char> vecZeros(static_cast<size_t>(std::min<uint64_t>(nBytes, 64 * 1024)), '\0');
    uint64_t nDone = 0;
    while (nDone < nBytes) {
        const ssize_t nWritten =
            ::write(nFd, vecZeros.data(), static_cast<size_t>(std::min<uint64_t>(nBytes - nDone, vecZeros.size())));
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return static_cast<uint32_t>(errno);
        }
        nDone += static_cast<uint64_t>(nWritten);
    }
    // A file system that allocates late reports a full disk only here.
    return nBytes > 0 && ::fsync(nFd) != 0 ? static_cast<uint32_t>(errno) : 0;
}

}  // namespace

// Returns an empty string when the folder takes a new file of nBytes, otherwise the system's
// reason. With nBytes 0 only the creation is tried. The probe is removed on success and failure
// alike.
std::string DirectoryWriteProblem(const std::string& strDirectory, uint64_t nBytes) {
    std::string strProbe = strDirectory;
    if (strProbe.empty() || strProbe.back() != '/') {
        strProbe += '/';
    }
    strProbe += ".sondrel-probe-XXXXXX";
    // mkstemp replaces the X's in the string itself, so strProbe afterwards holds the real name
    // that unlink needs.
    const int nFd = ::mkstemp(strProbe.data());
    if (nFd < 0) {
        return SystemMessageText(static_cast<uint32_t>(errno));
    }
    const uint32_t nError = WriteProbe(nFd, nBytes);
    ::close(nFd);
    ::unlink(strProbe.c_str());
    return nError == 0 ? std::string() : SystemMessageText(nError);
}

void FailDirectoryProbeWritesForTest(uint32_t nError) { g_nProbeWriteFailure = nError; }

}  // namespace platform
