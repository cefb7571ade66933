#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_firmware.h"
#include "upgrade/firmware_check.h"
#include "upgrade/srecord_packet.h"

namespace {

std::vector<uint8_t> Packet(const std::string& strLine, size_t nSize = kPacketBufferSize) {
    std::vector<uint8_t> vecPacket(nSize);
    vecPacket.resize(BuildSRecordPacket(strLine, vecPacket.data(), vecPacket.size()));
    return vecPacket;
}

// A record of type 2 with the data bytes 0, 1, 2 ...
std::string DataRecord(size_t nDataBytes) {
    std::vector<uint8_t> vecData(nDataBytes);
    for (size_t i = 0; i < nDataBytes; ++i) {
        vecData[i] = static_cast<uint8_t>(i);
    }
    return sample_firmware::Record(2, 0x010000, 3, vecData.data(), vecData.size());
}

TEST(SRecordPacketTest, TheExampleRecordBecomesItsElevenBytes) {
    const std::vector<uint8_t> vecExpected{0x7F, 0x02, 0x08, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x4D};
    EXPECT_EQ(Packet("S20800000011223344"
                     "4D\r\n"),
              vecExpected);
    EXPECT_EQ(RecordChecksum("S20800000011223344"
                             "4D\r\n"),
              0x4D);
    // The packet's checksum is computed: a wrong pair in the file does not
    // reach the packet, and lower-case digits read alike.
    EXPECT_EQ(Packet("S20800000011223344"
                     "00\n"),
              vecExpected);
    const std::vector<uint8_t> vecLower = Packet("S2080000001122aabb\r\n");
    EXPECT_EQ(vecLower.size(), 11u);
    EXPECT_EQ(vecLower, Packet("S2080000001122AABB\r\n"));
}

TEST(SRecordPacketTest, TypeAndCountComeFromTheirCharacters) {
    const std::vector<uint8_t> vecHeader = Packet("S00600004844521B\r\n");
    ASSERT_EQ(vecHeader.size(), 9u);
    EXPECT_EQ(vecHeader[1], 0);
    EXPECT_EQ(vecHeader[2], 6);
    // The type digit is read as hexadecimal.
    const std::vector<uint8_t> vecOdd = Packet("SA0300FC\r\n");
    ASSERT_EQ(vecOdd.size(), 6u);
    EXPECT_EQ(vecOdd[1], 0x0A);
}

TEST(SRecordPacketTest, LinesThatAreNoRecordGiveNoPacket) {
    const char* const kLines[] = {
        "",                      // the end of the file
        "\r\n",                  // a blank line
        "X2080000001122334D",    // no S
        "s20800000011223344",    // no capital S
        "S",                     // nothing after it
        "S2",                    // no count
        "SZ0800000011223344",    // type not hexadecimal
        "S200\r\n",              // count 0
        "S2G800000011223344",    // count not hexadecimal
        "S208000000112233\r\n",  // fewer pairs than the count asks for
        "S20800000011223G44",    // a pair not hexadecimal
    };
    for (const char* pszLine : kLines) {
        EXPECT_TRUE(Packet(pszLine).empty()) << pszLine;
    }
    // A packet that would not fit its buffer is not built.
    const std::string strRecord = DataRecord(40);
    EXPECT_EQ(Packet(strRecord, 47).size(), 47u);
    EXPECT_TRUE(Packet(strRecord, 46).empty());
}

TEST(SRecordPacketTest, ASendableRecordHasItsChecksumAndFitsOneWrite) {
    EXPECT_TRUE(
        IsSendableRecord("S20800000011223344"
                         "4D\r\n"));
    EXPECT_FALSE(
        IsSendableRecord("S20800000011223344"
                         "4E\r\n"));
    EXPECT_FALSE(IsSendableRecord("S20800000011223344\r\n"));
    // Motorola types are 0 to 9.
    EXPECT_FALSE(IsSendableRecord("SA0300FC\r\n"));
    // 3 address bytes + 120 data bytes: count 124, packet 127 bytes.
    EXPECT_TRUE(IsSendableRecord(DataRecord(120)));
    EXPECT_FALSE(IsSendableRecord(DataRecord(121)));
}

}  // namespace
