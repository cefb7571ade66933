#pragma once
// The things that can stand at a name where the program expects a small
// plain file, each made by the test: what a run must refuse by itself,
// quickly and with bounded memory, naming what it found.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

enum class FileKind { Fifo, Directory, LinkToZero, HugeSparse };

struct FileKindCase {
    FileKind kind;
    const char* pszName;
    const char* pszWhat;  // as the refusal names it, after "PATH is "
};

inline const std::vector<FileKindCase>& NonFileKinds() {
    static const std::vector<FileKindCase> s_vecKinds = {
        {FileKind::Fifo, "a FIFO", "a FIFO"},
        {FileKind::Directory, "a directory", "a directory"},
        {FileKind::LinkToZero, "a link to /dev/zero", "a symbolic link to a device"},
        {FileKind::HugeSparse, "a huge sparse file", "larger than 1 MiB"},
    };
    return s_vecKinds;
}

// Replaces whatever is at strPath with the kind; false when it cannot be made.
inline bool MakeFileKind(const std::string& strPath, FileKind kind) {
    std::error_code error;
    std::filesystem::remove_all(strPath, error);
    switch (kind) {
        case FileKind::Fifo: return ::mkfifo(strPath.c_str(), 0600) == 0;
        case FileKind::Directory: return std::filesystem::create_directory(strPath, error);
        case FileKind::LinkToZero: return ::symlink("/dev/zero", strPath.c_str()) == 0;
        case FileKind::HugeSparse:
            // 8 GiB on paper, no block on the disk.
            std::ofstream(strPath, std::ios::binary).put('x');
            return ::truncate(strPath.c_str(), off_t{8} << 30) == 0;
    }
    return false;
}

// The most memory this process and its waited-for children have held, in MiB.
inline long PeakMemoryMiB() {
    struct rusage self {};
    struct rusage children {};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return std::max(self.ru_maxrss, children.ru_maxrss) / 1024;
}
