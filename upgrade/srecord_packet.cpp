#include "upgrade/srecord_packet.h"

#include "backup/backup_file.h"

namespace {

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    return -1;
}

// The byte of the two characters at nPos, or -1.
int HexPair(std::string_view line, size_t nPos) {
    if (nPos + 2 > line.size()) {
        return -1;
    }
    const int nHigh = HexDigit(line[nPos]);
    const int nLow = HexDigit(line[nPos + 1]);
    return nHigh < 0 || nLow < 0 ? -1 : nHigh << 4 | nLow;
}

constexpr size_t kCountPos = 2;
constexpr size_t kBodyPos = 4;

}  // namespace

size_t BuildSRecordPacket(std::string_view line, uint8_t* pPacket, size_t nSize) {
    if (line.size() < kBodyPos || line[0] != 'S') {
        return 0;
    }
    const int nType = HexDigit(line[1]);
    const int nCount = HexPair(line, kCountPos);
    // The count includes the checksum byte, so 0 cannot describe a record.
    if (nType < 0 || nCount <= 0) {
        return 0;
    }
    // Start byte, type and count come on top of the counted bytes. A count of 0xFF needs 258 bytes
    // and is refused for a 256-byte buffer.
    const size_t nLength = static_cast<size_t>(nCount) + 3;
    if (nLength > nSize) {
        return 0;
    }
    pPacket[0] = kPacketStart;
    pPacket[1] = static_cast<uint8_t>(nType);
    pPacket[2] = static_cast<uint8_t>(nCount);
    uint8_t nSum = static_cast<uint8_t>(nCount);
    for (int i = 0; i < nCount - 1; ++i) {
        const int nByte = HexPair(line, kBodyPos + 2 * static_cast<size_t>(i));
        if (nByte < 0) {
            // The packet is partly overwritten by now; only the returned 0 marks it as unusable.
            return 0;
        }
        pPacket[3 + i] = static_cast<uint8_t>(nByte);
        nSum = static_cast<uint8_t>(nSum + nByte);
    }
    // For "S9030000FC" the sum is 3 + 0 + 0, its complement is 0xFC, and the packet is 7F 09 03 00
    // 00 FC.
    pPacket[nLength - 1] = static_cast<uint8_t>(~nSum);
    return nLength;
}

int RecordChecksum(std::string_view line) {
    const int nCount = HexPair(line, kCountPos);
    if (nCount <= 0) {
        return -1;
    }
    // With a count of 3 the pair starts at position 2 + 6 = 8.
    return HexPair(line, kCountPos + 2 * static_cast<size_t>(nCount));
}

bool ReadRecordLine(CBackupFile& file, char* pszLine, size_t nSize) {
    const size_t nRead = file.ReadLine(pszLine, nSize);
    // ReadLine stops at a line feed, at the end of the file, or when the
    // buffer is full: only the last leaves the line unfinished.
    return nRead == 0 || pszLine[nRead - 1] == '\n' || file.AtEnd();
}
