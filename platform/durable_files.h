#pragma once
// Files that hold an instrument's data for good: written whole under a
// temporary name, flushed to the disk and renamed into place, created
// owner-only and never reached through a symbolic link. A crash or a full disk
// leaves either the old file or the new one at the name, never a part of one.
//
// Failures are results: false (or empty) with the last error set.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace platform {

// Writes the bytes to a new owner-only (0600) file beside strPath, flushes it,
// renames it over strPath and flushes the folder. Whatever was at the name
// (a file, a link) is replaced, never written through; in a sticky folder
// such as /tmp another user's file at the name stays and the write fails. On
// failure no temporary file is left behind and the old file is untouched.
bool WriteFileDurably(const std::string& strPath, const std::string& strBytes);

// The same, but the file must be new: when anything is at strPath already,
// nothing changes and the last error is EEXIST.
bool WriteNewFileDurably(const std::string& strPath, const std::string& strBytes);

// Renames a file or a folder only when nothing is at strTo (EEXIST otherwise).
// Where the file system refuses the kernel's no-replace flag, the fallback
// below does it.
bool RenameNoReplace(const std::string& strFrom, const std::string& strTo);
// The fallback without the flag, open to tests: a file is linked to its new
// name (which fails when the name is taken) and its old name removed; a folder
// first claims the name with an empty folder of its own, which only its
// rename may replace.
bool RenameNoReplaceWithoutFlag(const std::string& strFrom, const std::string& strTo);

// Flushes a folder's entries (new names, renames) to the disk.
bool SyncDirectory(const std::string& strPath);

// The whole content of a small regular file, never through a symbolic link;
// a file longer than nMaxBytes is refused (EFBIG). Under FileTrust::OwnOnly
// anything that is not a plain file of ours with a single name counts as
// absent (ERROR_FILE_NOT_FOUND), as for the backup files.
bool ReadSmallFile(const std::string& strPath, size_t nMaxBytes, std::string& strBytes,
                   FileTrust trust = FileTrust::Any);

// For a file that comes from outside (a package's setup.ini, the program's
// settings, a fleet table): its whole content when it is a plain file of at
// most nMaxBytes, reached directly or through symbolic links. Nothing else is
// opened, so a FIFO never holds the read up and a device is never touched.
// False otherwise, with strProblem naming the path and what stands there
// ("PATH is a FIFO", "... a directory", "... a symbolic link to a device",
// "... larger than 1 MiB") or the system's reason; when nothing is at the
// name the last error is ERROR_FILE_NOT_FOUND.
bool ReadInputFile(const std::string& strPath, size_t nMaxBytes, std::string& strBytes, std::string& strProblem);

// What kind of object stands at strPath when it is not a plain file, a link
// followed ("a FIFO", "a directory", "a device", "a socket", "a symbolic link
// to a directory", ...); empty for a plain file, or when nothing is there.
std::string NonFileObjectAt(const std::string& strPath);

// A limit for messages: "1 MiB", "4 KiB", "100 bytes".
std::string ByteCountText(uint64_t nBytes);

// The plain file at strPath handed to fnPart a part at a time to its end,
// for a file of any size with memory bounded: never through a symbolic link,
// never waiting on a FIFO. False with the last error set when it cannot be
// read (ERROR_ACCESS_DENIED for anything that is not a plain file).
bool ReadFileInParts(const std::string& strPath, const std::function<void(const char* pPart, size_t nSize)>& fnPart);

// Adds the bytes at the end of a regular file that is there (with bCreate
// one is made owner-only when none is), never through a symbolic link, and
// flushes them; false with the last error. Writers that share the file each
// add whole records: the system puts one write after another, never one
// into another.
bool AppendFileDurably(const std::string& strPath, const std::string& strBytes, bool bCreate = false);
// A second name for a file, on the same file system; a file whose system
// has no such names is copied in parts. False with the last error, nothing
// left at the new name.
bool LinkOrCopyFile(const std::string& strFrom, const std::string& strTo);

// Removes a file's name; false with the last error when that fails.
bool RemoveFile(const std::string& strPath);

}  // namespace platform
