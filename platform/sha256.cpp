/*
 * Computes SHA-256 over data that arrives in pieces. Update compresses each full 64-byte block and
 * holds the remainder in m_block, so between calls m_nBlockBytes stays below 64. Final sends the
 * padding through the same Update, reads the digest out of m_state and resets the object for
 * another message. HashFile drives this over a file, keeping its first bytes on the way.
 */
#include "platform/sha256.h"

#include <algorithm>
#include <cstring>

#include "platform/durable_files.h"

namespace platform {

namespace {

constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// nBits must lie between 1 and 31, since a shift by 32 would be undefined.
constexpr uint32_t RotateRight(uint32_t nValue, int nBits) { return (nValue >> nBits) | (nValue << (32 - nBits)); }

}  // namespace

CSha256::CSha256() : m_state(kInitialState), m_block{} {}

void CSha256::Compress(const uint8_t* pBlock) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Words are read high byte first whatever the machine's own order: the bytes 61 62 63 80
        // become 0x61626380. The casts keep the shift by 24 out of signed arithmetic.
        w[i] = static_cast<uint32_t>(pBlock[4 * i]) << 24 | static_cast<uint32_t>(pBlock[4 * i + 1]) << 16 |
               static_cast<uint32_t>(pBlock[4 * i + 2]) << 8 | static_cast<uint32_t>(pBlock[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + ch + kRoundConstants[i] + w[i];
        const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + maj;
        // The order counts: each variable takes its neighbour's old value before that neighbour is
        // overwritten, and e must use d before d receives c.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<uint32_t, 8> worked = {a, b, c, d, e, f, g, h};
    for (size_t i = 0; i < worked.size(); ++i) {
        // Added to the old state, not stored over it, so each block's result depends on all blocks
        // before it.
        m_state[i] += worked[i];
    }
}

void CSha256::Update(const void* pData, size_t nCount) {
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    m_nTotalBytes += nCount;
    while (nCount > 0) {
        // With nothing pending, whole blocks are compressed straight from the caller's memory.
        // From a fresh object, 100 bytes compress 64 and leave 36 pending; 30 more fill the block
        // with 28 and leave 2.
        if (m_nBlockBytes == 0 && nCount >= m_block.size()) {
            Compress(pBytes);
            pBytes += m_block.size();
            nCount -= m_block.size();
            continue;
        }
        const size_t nTake = std::min(nCount, m_block.size() - m_nBlockBytes);
        std::memcpy(m_block.data() + m_nBlockBytes, pBytes, nTake);
        m_nBlockBytes += nTake;
        pBytes += nTake;
        nCount -= nTake;
        if (m_nBlockBytes == m_block.size()) {
            Compress(m_block.data());
            m_nBlockBytes = 0;
        }
    }
}

Sha256Digest CSha256::Final() {
    // Taken before the padding, because Update counts those bytes as well.
    const uint64_t nBits = m_nTotalBytes * 8;
    const uint8_t nMark = 0x80;
    Update(&nMark, 1);
    const uint8_t nZero = 0;
    // Position 56 leaves exactly the 8 bytes of the length. A 3-byte message gets the mark and 52
    // zeros; a 60-byte one gets the mark and 3 zeros to end its block, then 56 zeros in the next.
    while (m_nBlockBytes != 56) {
        Update(&nZero, 1);
    }
    uint8_t abLength[8];
    for (int i = 0; i < 8; ++i) {
        abLength[i] = static_cast<uint8_t>(nBits >> (56 - 8 * i));
    }
    // Fills the block to 64, so Update compresses it and the state is complete before it is read.
    Update(abLength, sizeof abLength);
    Sha256Digest digest{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<uint8_t>(m_state[i] >> (24 - 8 * j));
        }
    }
    *this = CSha256();
    return digest;
}

std::string Sha256Text(const Sha256Digest& digest) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string strText;
    for (const uint8_t nByte : digest) {
        // High half first, and always two digits: the byte 10 gives "0a".
        strText += kHexDigits[nByte >> 4];
        strText += kHexDigits[nByte & 0x0F];
    }
    return strText;
}

bool HashFile(const std::string& strPath, size_t nHeadBytes, FileHash& hash) {
    hash = FileHash();
    CSha256 sha;
    const bool bRead = ReadFileInParts(strPath, [&](const char* pPart, size_t nSize) {
        sha.Update(pPart, nSize);
        // strHead starts empty and never grows past nHeadBytes, so the subtraction cannot wrap.
        // With a limit of 10, two parts of 8 add 8 and then 2 bytes.
        hash.strHead.append(pPart, std::min(nSize, nHeadBytes - hash.strHead.size()));
        hash.nBytes += nSize;
    });
    if (!bRead) {
        // A read that fails midway leaves no partial head or count behind.
        hash = FileHash();
        return false;
    }
    hash.digest = sha.Final();
    return true;
}

}  // namespace platform
