/*
 * Holds an exclusive flock on a file that is removed on release. Because of that removal a rival
 * can lock a file whose name is already gone, so Acquire compares the locked descriptor with the
 * name and starts over when they differ.
 */
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/last_error.h"

namespace platform {

CLockFile::~CLockFile() { Release(); }

namespace {

// The name still leads to the file that was locked.
bool StillNamed(int nFd, const std::string& strPath) {
    struct stat opened {};
    struct stat named {};
    // Device and inode together identify a file. A missing name, or a link put in its place,
    // counts as no longer named.
    return ::fstat(nFd, &opened) == 0 && ::lstat(strPath.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

LockResult CLockFile::Acquire(const std::string& strPath) {
    Release();
    for (;;) {
        const LockResult result = TryOnce(strPath);
        if (result != LockResult::Held || StillNamed(m_nFd, strPath)) {
            return result;
        }
        // Its holder removed it between our open and our lock.
        ::close(m_nFd);
        m_nFd = -1;
    }
}

LockResult CLockFile::TryOnce(const std::string& strPath) {
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO stands at the name.
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, reported below as access denied.
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (nFd < 0) {
        SetLastError(errno == ELOOP ? ERROR_ACCESS_DENIED : static_cast<uint32_t>(errno));
        return LockResult::Failed;
    }
    struct stat info {};
    // Checked on the descriptor rather than the path, so what is examined is the very file that
    // gets locked.
    if (::fstat(nFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        ::close(nFd);
        SetLastError(ERROR_ACCESS_DENIED);
        return LockResult::Failed;
    }
    int nResult;
    while ((nResult = ::flock(nFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (nResult != 0) {
        // Saved first, since close may change errno.
        const int nError = errno;
        ::close(nFd);
        if (nError == EWOULDBLOCK) {
            SetLastError(static_cast<uint32_t>(EWOULDBLOCK));
            return LockResult::Busy;
        }
        SetLastError(static_cast<uint32_t>(nError));
        return LockResult::Failed;
    }
    // Set only once the lock is taken, so a descriptor of 0 or more means it is held.
    m_nFd = nFd;
    m_strPath = strPath;
    return LockResult::Held;
}

void CLockFile::Release() {
    if (m_nFd >= 0) {
        // Removed while held, so no one can lock the old file after us.
        if (StillNamed(m_nFd, m_strPath)) {
            ::unlink(m_strPath.c_str());
        }
        ::close(m_nFd);
        m_nFd = -1;
    }
}

}  // namespace platform
