#pragma once
// SHA-256 (FIPS 180-4), so a record can name a file's exact content without
// holding it: a file of any size is hashed through a fixed buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

class CSha256 {
public:
    CSha256();
    void Update(const void* pData, size_t nCount);
    // The digest of everything given; the object then starts anew.
    Sha256Digest Final();

private:
    void Compress(const uint8_t* pBlock);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_block;
    size_t m_nBlockBytes = 0;
    uint64_t m_nTotalBytes = 0;
};

// Lower-case hexadecimal, 64 characters.
std::string Sha256Text(const Sha256Digest& digest);

struct FileHash {
    Sha256Digest digest{};
    uint64_t nBytes = 0;  // every byte read, to the end of the file
    std::string strHead;  // the first bytes, as many as asked for
};

// Reads the plain file at strPath to its end, never through a symbolic link
// and never waiting on a FIFO; memory stays bounded by nHeadBytes and one
// buffer whatever the file's size, and head and digest come from one read of
// one file. False with the last error set (ERROR_ACCESS_DENIED for anything
// that is not a plain file).
bool HashFile(const std::string& strPath, size_t nHeadBytes, FileHash& hash);

}  // namespace platform
