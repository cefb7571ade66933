#pragma once
// A lock held for a run's whole life on a file of its own beside the files it
// guards, so a second run that would use the same files learns of the first
// before it touches anything. The lock goes with the process, however it
// ends. The holder removes the file when it lets go; a lock taken on a file
// that was removed meanwhile is taken again on the new one, so two runs can
// never both hold it.
#include <string>

namespace platform {

enum class LockResult {
    Held,    // this run holds the lock now
    Busy,    // another run holds it
    Failed,  // the lock file cannot be made or opened (last error set)
};

class CLockFile {
public:
    CLockFile() = default;
    ~CLockFile();
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

    // Creates strPath owner-only when it is missing, never through a symbolic
    // link, and takes its exclusive lock without waiting. Anything at the
    // name that is not a plain file of this user fails (ERROR_ACCESS_DENIED).
    LockResult Acquire(const std::string& strPath);
    bool IsHeld() const { return m_nFd >= 0; }
    // Removes the file and lets go.
    void Release();

private:
    LockResult TryOnce(const std::string& strPath);

    int m_nFd = -1;
    std::string m_strPath;
};

}  // namespace platform
