#pragma once
// Binary files with the open modes the program uses, removal by path, the
// current and the temporary directory.
//
// Sharing: while a file is open with exclusive access no one else opens it,
// and it cannot be opened exclusively while anyone else has it open.
// Failures to open are results (false and the last error); failures of
// reading, writing, closing and removal raise CFileException, so a lost write
// can never pass unnoticed.
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t ERROR_SHARING_VIOLATION = EWOULDBLOCK;

enum class FileOpenMode {
    ReadShared,       // read beside other readers; no exclusive opener (a writer) meanwhile
    ReadExclusive,    // read, no one else may have the file open meanwhile
    CreateExclusive,  // create or truncate for writing, exclusive as above
};

enum class FileTrust {
    // A file of the package beside the program.
    Any,
    // A file of ours at a fixed name in a directory that others can write
    // to: created owner-only, never reached through a symbolic link, and
    // anything at the name that is not a plain file of ours with a single
    // name counts as absent (and blocks creation).
    OwnOnly,
};

class CFileException : public std::runtime_error {
public:
    enum class Operation { Read, Write, Close, Remove };

    CFileException(Operation op, uint32_t nError, const std::string& strPath);

    Operation GetOperation() const { return m_operation; }
    uint32_t GetError() const { return m_nError; }
    const std::string& GetPath() const { return m_strPath; }

private:
    Operation m_operation;
    uint32_t m_nError;
    std::string m_strPath;
};

class CFile {
public:
    explicit CFile(FileTrust trust = FileTrust::Any);
    // Closes without raising.
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // False with the last error set when the file does not open: a missing
    // (or, under OwnOnly, untrusted) file gives ERROR_FILE_NOT_FOUND, a file
    // that another opener holds ERROR_SHARING_VIOLATION. A file that is open
    // is closed first. The position starts at 0.
    virtual bool Open(const std::string& strPath, FileOpenMode mode);
    // Harmless when not open; raises when the system reports that the close
    // failed (data written may be lost).
    void Close();
    // Closes, never raises.
    void Abort();

    // The bytes read, 0 at the end of the file; raises on a failure and when
    // the file is not open for reading.
    uint32_t Read(void* pBuffer, uint32_t nCount);
    // Writes all bytes at the position or raises (a short write, a full disk,
    // a file that is not open for writing).
    void Write(const void* pData, uint32_t nCount);

    // 0 when not open.
    uint64_t GetPosition() const { return m_nPosition; }
    // The file's current size; 0 when not open.
    virtual uint64_t GetLength() const;
    bool IsOpen() const { return m_nFd >= 0; }
    const std::string& GetFilePath() const { return m_strPath; }
    FileTrust GetTrust() const { return m_trust; }

    // Raises when the file cannot be removed (missing, read-only directory).
    static void Remove(const std::string& strPath);

private:
    FileTrust m_trust;
    int m_nFd = -1;
    std::string m_strPath;
    uint64_t m_nPosition = 0;
    // Read-ahead, so reading a text file line by line costs few system calls.
    std::vector<uint8_t> m_vecReadAhead;
    size_t m_nReadAheadPos = 0;
};

// Empty, with the last error set, when the system cannot tell.
std::string GetCurrentDirectory();
// False, with the last error set, when the directory cannot be made current.
bool SetCurrentDirectory(const std::string& strPath);
// $TMPDIR, else /tmp, always with a trailing separator; or the folder that
// SetTempPath gave this process.
std::string GetTempPath();
// The folder where this process keeps its temporary files from now on (a
// run of a fleet, in its port's own folder); empty: $TMPDIR again.
void SetTempPath(const std::string& strFolder);

// Upgrade packages come from a system whose file names ignore case: the path
// of what strName names in the folder, each part matched exactly when an
// entry has that spelling, else without regard to case (the first such
// entry in byte order). A backslash separates folders as a slash does. When
// a part matches nothing, the rest is kept as spelled, so the path still
// names what is missing.
std::string FindFileIgnoringCase(const std::string& strFolder, const std::string& strName);

// For checks before anything is written: what stands at strPath when it is
// not a plain file of ours with a single name ("a symbolic link", "another
// user's file", ...); empty when the name is free or holds one of ours.
std::string ForeignObjectAt(const std::string& strPath);
// Whether anything is at the name, a link not followed: true with its size;
// false with the last error set (ERROR_FILE_NOT_FOUND when nothing is).
bool ObjectAt(const std::string& strPath, uint64_t& nSize);
// Whether new files of nBytes in all can be made in the directory: empty when
// they can, else the system's reason. A probe file of that size is written,
// flushed and removed, so a full disk is found as well as a read-only one.
std::string DirectoryWriteProblem(const std::string& strDirectory, uint64_t nBytes = 0);
// A test seam: from now on the probe's writes fail with nError, as on a full
// disk; 0 lets them through again.
void FailDirectoryProbeWritesForTest(uint32_t nError);

}  // namespace platform
