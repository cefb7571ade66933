/*
 * Creates, checks, lists and removes folders. MakePrivateDirectories splits a path into
 * components, lets BaseLength say how many of them belong to the base, and walks down with
 * EnterFolder, which applies the strict rules to the rest. Each step opens a name relative to the
 * descriptor of the folder just entered, so a folder already checked cannot be exchanged for
 * another during the walk. The remaining functions work on one path each and share the link
 * handling and error helpers.
 */
#include "platform/private_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/last_error.h"
#include "platform/user_dirs.h"

namespace platform {

namespace {

// "a/b/" -> "a/b": a trailing separator would have a link at the last name
// followed.
std::string WithoutTrailingSeparators(std::string strPath) {
    // The size test keeps the root: "///" becomes "/" and not an empty string.
    while (strPath.size() > 1 && strPath.back() == '/') {
        strPath.pop_back();
    }
    return strPath;
}

bool Fail(uint32_t nError) {
    SetLastError(nError);
    return false;
}

// A folder open that refused a link at the name fails with ENOTDIR; the last
// error then says it was a link.
void SetOpenFailure(int nParentFd, const std::string& strName) {
    // Copied first, because the fstatat below may overwrite errno.
    const uint32_t nError = static_cast<uint32_t>(errno);
    struct stat info {};
    const bool bLink = nError == ENOTDIR && ::fstatat(nParentFd, strName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(info.st_mode);
    SetLastError(bLink ? ELOOP : nError);
}

// "/a//./b/" gives a and b. The leading slash leaves no trace, so the caller must look at the path
// itself to learn where it starts; ".." is kept so that the caller can refuse it.
std::vector<std::string> Components(const std::string& strPath) {
    std::vector<std::string> vecParts;
    size_t nStart = 0;
    // When nStart equals the size, substr still returns an empty part, which is dropped, and nEnd
    // + 1 then ends the loop.
    while (nStart <= strPath.size()) {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strPath.size();
        }
        std::string strPart = strPath.substr(nStart, nEnd - nStart);
        if (!strPart.empty() && strPart != ".") {
            vecParts.push_back(std::move(strPart));
        }
        nStart = nEnd + 1;
    }
    return vecParts;
}

// Compares whole components, so /home/ab does not count as lying in /home/a, as it would in a
// comparison of the text.
bool StartsWith(const std::vector<std::string>& vecPath, const std::vector<std::string>& vecPrefix) {
    return vecPrefix.size() <= vecPath.size() && std::equal(vecPrefix.begin(), vecPrefix.end(), vecPath.begin());
}

// The number of leading components of strPath that belong to its base.
size_t BaseLength(const std::vector<std::string>& vecPath, const std::string& strBase) {
    // With a given base, npos tells the caller that the path lies outside it.
    if (!strBase.empty()) {
        const std::vector<std::string> vecBase = Components(strBase);
        return StartsWith(vecPath, vecBase) ? vecBase.size() : std::string::npos;
    }
    // The homes may lie inside one another, so the deepest match wins. A home without components
    // matches with length 0 and changes nothing.
    size_t nLongest = 0;
    for (const std::string& strHome : {GetDataHome(), GetStateHome(), GetConfigHome()}) {
        const std::vector<std::string> vecHome = Components(strHome);
        if (StartsWith(vecPath, vecHome)) {
            nLongest = std::max(nLongest, vecHome.size());
        }
    }
    if (nLongest > 0) {
        return nLongest;
    }
    // For /srv/a/b this gives 2, so only b is checked. The test for an empty path keeps 0 - 1 from
    // wrapping round.
    return vecPath.empty() ? 0 : vecPath.size() - 1;
}

// Enters (and first creates, when missing) one folder below nParentFd: its
// descriptor, or -1 with the last error set. Below the base only a real folder
// of this user is entered.
int EnterFolder(int nParentFd, const std::string& strName, bool bChecked) {
    const int nFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (bChecked ? O_NOFOLLOW : 0);
    bool bCreated = false;
    int nFd = ::openat(nParentFd, strName.c_str(), nFlags);
    if (nFd < 0 && errno == ENOENT) {
        // EEXIST means that the name appeared since the first open, or is a link to nothing. The
        // second open decides, and bCreated stays false, so the mode of a folder made by someone
        // else is left alone.
        if (::mkdirat(nParentFd, strName.c_str(), 0700) == 0) {
            bCreated = true;
        } else if (errno != EEXIST) {
            SetLastErrorFromErrno();
            return -1;
        }
        nFd = ::openat(nParentFd, strName.c_str(), nFlags);
    }
    if (nFd < 0) {
        SetOpenFailure(nParentFd, strName);
        return -1;
    }
    struct stat info {};
    uint32_t nError = ERROR_SUCCESS;
    // Asks the open descriptor, not the name, so the owner checked is that of the folder really
    // entered.
    if (::fstat(nFd, &info) != 0) {
        nError = static_cast<uint32_t>(errno);
    } else if (bChecked && info.st_uid != ::geteuid()) {
        nError = EPERM;
    } else if (bCreated && (::fchmod(nFd, 0700) != 0 || ::fsync(nParentFd) != 0)) {
        // The mask may have taken bits away; the new name must reach the disk.
        nError = static_cast<uint32_t>(errno);
    }
    if (nError != ERROR_SUCCESS) {
        ::close(nFd);
        SetLastError(nError);
        return -1;
    }
    return nFd;
}

}  // namespace

// With base /home/u and path /home/u/a/b, nBase is 2: home and u are entered as they are, a and b
// with the checks. Folders that already exist keep their mode, and those created before a failure
// stay.
bool MakePrivateDirectories(const std::string& strPath, const std::string& strBase) {
    const std::vector<std::string> vecParts = Components(strPath);
    const size_t nBase = BaseLength(vecParts, strBase);
    if (nBase == std::string::npos) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // A step back up below the base could leave it.
    if (std::find(vecParts.begin() + static_cast<std::ptrdiff_t>(std::min(nBase, vecParts.size())), vecParts.end(),
                  "..") != vecParts.end()) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Relative paths start at the working directory. An empty path without a base has no
    // components and succeeds without creating anything.
    int nFd = ::open(!strPath.empty() && strPath[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) {
        return Fail(static_cast<uint32_t>(errno));
    }
    for (size_t i = 0; i < vecParts.size(); ++i) {
        // The child is opened before its parent is closed, since openat needs the parent; after
        // that only the child's descriptor is carried on.
        const int nNext = EnterFolder(nFd, vecParts[i], i >= nBase);
        ::close(nFd);
        if (nNext < 0) {
            return false;
        }
        nFd = nNext;
    }
    ::close(nFd);
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::string MakePrivateTemporaryDirectory(const std::string& strPrefix) {
    std::string strTemplate = strPrefix + "XXXXXX";
    // mkdtemp writes the chosen characters over the six X in place, so the template itself becomes
    // the result. The folder above must already exist.
    if (::mkdtemp(strTemplate.data()) == nullptr) {
        SetLastErrorFromErrno();
        return {};
    }
    return strTemplate;
}

bool IsOwnDirectory(const std::string& strPath) {
    struct stat info {};
    return ::lstat(WithoutTrailingSeparators(strPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

std::vector<std::string> ListDirectory(const std::string& strPath) {
    std::vector<std::string> vecNames;
    const std::string strFolder = WithoutTrailingSeparators(strPath);
    const int nFd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd < 0) {
        SetOpenFailure(AT_FDCWD, strFolder);
        return vecNames;
    }
    // On success the stream owns nFd and closedir closes it; only on failure is it closed
    // directly.
    DIR* pDir = ::fdopendir(nFd);
    if (pDir == nullptr) {
        SetLastErrorFromErrno();
        ::close(nFd);
        return vecNames;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because work in the loop may have set it.
    errno = 0;
    while (const struct dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (strName != "." && strName != "..") {
            vecNames.push_back(strName);
        }
        errno = 0;
    }
    const uint32_t nError = static_cast<uint32_t>(errno);
    ::closedir(pDir);
    SetLastError(nError);
    if (nError != ERROR_SUCCESS) {
        // A listing that broke off is dropped whole, so a caller cannot take a part for
        // everything. The last error tells an empty folder from a failure.
        vecNames.clear();
    }
    std::sort(vecNames.begin(), vecNames.end());
    return vecNames;
}

bool RemoveDirectory(const std::string& strPath) {
    return ::rmdir(strPath.c_str()) == 0 || Fail(static_cast<uint32_t>(errno));
}

}  // namespace platform
