#pragma once
// What a test asks of a path on the disk, without following a link at it.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// The permission bits, nullopt when nothing is at the path.
inline std::optional<unsigned> ModeOf(const std::string& strPath) {
    struct stat info {};
    if (::lstat(strPath.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(info.st_mode & 07777);
}

inline bool IsLink(const std::string& strPath) {
    struct stat info {};
    return ::lstat(strPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

inline void PutFile(const std::string& strPath, const std::string& strBytes) {
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strBytes;
}

inline std::string GetFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Sets the process's file mode mask for a scope.
class CUmaskScope {
public:
    explicit CUmaskScope(mode_t nMask) : m_nPrevious(::umask(nMask)) {}
    ~CUmaskScope() { ::umask(m_nPrevious); }
    CUmaskScope(const CUmaskScope&) = delete;
    CUmaskScope& operator=(const CUmaskScope&) = delete;

private:
    mode_t m_nPrevious;
};

// Runs as root, so files can be given to another user.
inline bool CanChangeOwners() { return ::geteuid() == 0; }
constexpr uid_t kForeignUid = 65534;
