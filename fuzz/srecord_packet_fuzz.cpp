// The packet builder over any line and any buffer size: it writes inside the
// buffer it is given (a heap block of exactly that size), and a packet it
// builds carries the line's type, count and bytes with the sum's complement.
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "upgrade/srecord_packet.h"

namespace {

int HexValue(char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; }

}  // namespace

// The first byte is the buffer's size; the rest is the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    const size_t nBuffer = pData[0] + 1u;
    const std::string_view line(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    const auto pPacket = std::make_unique<uint8_t[]>(nBuffer);
    const size_t nLength = BuildSRecordPacket(line, pPacket.get(), nBuffer);
    const int nChecksum = RecordChecksum(line);
    fuzz::Require(nChecksum >= -1 && nChecksum <= 0xFF);
    if (nLength == 0) {
        return 0;
    }
    fuzz::Require(nLength <= nBuffer && nLength >= 4);
    fuzz::Require(pPacket[0] == kPacketStart && pPacket[1] == HexValue(line[1]) && pPacket[2] + 3u == nLength);
    uint8_t nSum = pPacket[2];
    for (size_t i = 3; i + 1 < nLength; ++i) {
        const size_t nPos = 4 + 2 * (i - 3);
        fuzz::Require(pPacket[i] == (HexValue(line[nPos]) << 4 | HexValue(line[nPos + 1])));
        nSum = static_cast<uint8_t>(nSum + pPacket[i]);
    }
    fuzz::Require(pPacket[nLength - 1] == static_cast<uint8_t>(~nSum));
    return 0;
}
