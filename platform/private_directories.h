#pragma once
// Folders that only their user may enter, for what the program keeps for
// good. Failures are results: false (or empty) with the last error set.
#include <string>
#include <vector>

namespace platform {

// Creates the folders of strPath that are missing, owner-only (0700), and
// flushes each new name to the disk. Below the base folder every folder it
// creates or enters must be a real folder of this user: a symbolic link
// (ELOOP), something else (ENOTDIR) or a folder of another user (EPERM) is
// refused. The base folder and those above it may be links or belong to the
// system. Without strBase the base is the user's data, state or config home
// that holds strPath, else the folder that holds strPath's last folder.
bool MakePrivateDirectories(const std::string& strPath, const std::string& strBase = {});

// Creates a new owner-only folder named strPrefix followed by six characters
// of its own, and returns its path; empty on failure.
std::string MakePrivateTemporaryDirectory(const std::string& strPrefix);

// A folder (not a link to one) that belongs to this user.
bool IsOwnDirectory(const std::string& strPath);

// The names in a folder, without "." and "..", sorted; empty when the folder
// cannot be read or strPath is a symbolic link.
std::vector<std::string> ListDirectory(const std::string& strPath);

// Removes an empty folder.
bool RemoveDirectory(const std::string& strPath);

}  // namespace platform
