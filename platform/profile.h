#pragma once
// Reading of INI-style profile files: section and key names match without
// regard to case, blanks around names and values do not count, a value in
// matching quotes loses them, and a value is cut to the caller's buffer less
// one character. A missing file, section or key gives the default, and so
// does a file that is refused: anything but a plain file, or one larger than
// kMaxProfileBytes (ProfileFileProblem tells why).
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr size_t kMaxProfileBytes = 1024 * 1024;

// Why the profile file is refused ("PATH is a FIFO", "PATH is larger than
// 1 MiB", ...); empty when it reads or when nothing is at its name.
std::string ProfileFileProblem(const std::string& strFileName);

// Copies the value (or the default, without its trailing blanks) into the
// buffer, cut to nSize - 1 characters and ended by a NUL. Returns the number
// of characters copied, without the NUL.
uint32_t GetPrivateProfileString(const std::string& strSection, const std::string& strKey,
                                 const std::string& strDefault, char* pszBuffer, uint32_t nSize,
                                 const std::string& strFileName);

// The value's leading integer (an optional sign, then decimal digits, or hex
// digits after 0x); 0 when the value starts with neither. The default when the
// key is missing or its value is empty.
int32_t GetPrivateProfileInt(const std::string& strSection, const std::string& strKey, int32_t nDefault,
                             const std::string& strFileName);

}  // namespace platform
