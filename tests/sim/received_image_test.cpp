// What the instrument keeps of a download: the image as it sits in flash
// (records over the same addresses overwrite, neighbours join into one run)
// and a log of bounded length, so a larger firmware file costs the image's
// own size and nothing per packet.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sim/exchange_log.h"
#include "sim/received_image.h"

namespace {

// One data record to send. The test packs the address into two bytes, so a value above 0xFFFF
// would lose its upper bits.
struct Write {
    uint32_t nAddress;  // a two-byte address (S1)
    std::vector<uint8_t> vecData;
};

// The records go in order, and mapRuns is the whole flash expected afterwards, keyed by each run's
// first address.
struct FlashCase {
    const char* pszName;
    std::vector<Write> vecWrites;
    std::map<uint32_t, std::vector<uint8_t>> mapRuns;
};

void PrintTo(const FlashCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// In BridgingTwoRuns the runs cover 0x100-0x101 and 0x104-0x105. Four bytes from 0x101 fill the
// gap and overwrite 2 and 5, so one run is left, with the old 1 in front and the old 6 behind.
const FlashCase kFlash[] = {
    {"OneAfterAnother", {{0x100, {1, 2}}, {0x102, {3}}, {0x103, {4, 5}}}, {{0x100, {1, 2, 3, 4, 5}}}},
    {"WithAGap", {{0x100, {1, 2}}, {0x200, {3}}}, {{0x100, {1, 2}}, {0x200, {3}}}},
    {"InFrontOfARun", {{0x102, {3, 4}}, {0x100, {1, 2}}}, {{0x100, {1, 2, 3, 4}}}},
    {"OverTheMiddleOfARun", {{0x100, {1, 2, 3, 4}}, {0x101, {9, 9}}}, {{0x100, {1, 9, 9, 4}}}},
    {"BridgingTwoRuns", {{0x100, {1, 2}}, {0x104, {5, 6}}, {0x101, {7, 8, 9, 10}}}, {{0x100, {1, 7, 8, 9, 10, 6}}}},
    {"OverWholeRuns", {{0x101, {1}}, {0x103, {2}}, {0x100, {3, 3, 3, 3, 3}}}, {{0x100, {3, 3, 3, 3, 3}}}},
    {"EmptyRecord", {{0x100, {}}}, {}},
};

class ReceivedImageTest : public ::testing::TestWithParam<FlashCase> {};

TEST_P(ReceivedImageTest, DataRecordsLandInFlash) {
    SimFirmwareImage image;
    uint32_t nSum = 0;
    for (const Write& write : GetParam().vecWrites) {
        // The record's address, then its data.
        std::vector<uint8_t> vecBody(2 + write.vecData.size());
        // High byte first: 0x102 goes in as 01 02.
        vecBody[0] = static_cast<uint8_t>(write.nAddress >> 8);
        vecBody[1] = static_cast<uint8_t>(write.nAddress);
        std::copy(write.vecData.begin(), write.vecData.end(), vecBody.begin() + 2);
        image.Add(1, vecBody);
        for (const uint8_t nByte : write.vecData) {
            nSum += nByte;
        }
    }
    EXPECT_EQ(image.mapFlash, GetParam().mapRuns);
    // A record without data counts as a packet too: EmptyRecord expects one packet and no run.
    EXPECT_EQ(image.nPackets, GetParam().vecWrites.size());
    // OverTheMiddleOfARun sums to 1+2+3+4+9+9 = 28, although the bytes left in flash make 23. The
    // address bytes are not in the sum.
    EXPECT_EQ(image.nChecksum, nSum) << "every record's bytes count, also those written over";
}

INSTANTIATE_TEST_SUITE_P(Sim, ReceivedImageTest, ::testing::ValuesIn(kFlash),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST(ReceivedImageFactsTest, HeaderAndEndRecordAreKeptAsFactsAndFlashIsReadBack) {
    SimFirmwareImage image;
    const std::string strHeader = "CPU 16.30";
    // A header record: address 0, then the text.
    std::vector<uint8_t> vecHeader(2 + strHeader.size(), 0);
    std::copy(strHeader.begin(), strHeader.end(), vecHeader.begin() + 2);
    image.Add(0, vecHeader);
    // Type 2 carries a three-byte address, so the data starts at 0x010000 and ends at 0x010002.
    image.Add(2, {0x01, 0x00, 0x00, 0xAA, 0xBB, 0xCC});
    image.Add(8, {0x01, 0x04, 0x00});
    EXPECT_EQ(image.strHeader, strHeader);
    EXPECT_EQ(image.nLastType, 8);
    EXPECT_EQ(image.nLastAddress, 0x010400u) << "the end record's entry point";
    EXPECT_TRUE(image.bComplete);
    EXPECT_EQ(image.FlashSize(), 3u) << "only data records are in flash";
    // Eight bytes are asked for but the run ends after two, so the read comes back short.
    EXPECT_EQ(image.FlashAt(0x010001, 8), (std::vector<uint8_t>{0xBB, 0xCC}));
    EXPECT_TRUE(image.FlashAt(0x010003, 8).empty());
    // One address before the run: the read does not skip ahead to the data, though eight bytes
    // from here would reach it.
    EXPECT_TRUE(image.FlashAt(0x00FFFF, 8).empty());
}

TEST(ExchangeLogTest, KeepsTheNewestEntriesAndSaysHowManyWentBefore) {
    CSimLog log;
    const size_t nMore = 10;
    for (size_t i = 0; i < CSimLog::kMaxEntries + nMore; ++i) {
        log.Add(i, CSimLog::Kind::Received, "<packet " + std::to_string(i) + ">");
    }
    ASSERT_EQ(log.Entries().size(), CSimLog::kMaxEntries);
    EXPECT_EQ(log.Dropped(), nMore);
    // Entries 0 to 9 have made room, so the oldest one left is number 10.
    EXPECT_EQ(log.Entries().front().strText, "<packet " + std::to_string(nMore) + ">");
    EXPECT_EQ(log.Texts(CSimLog::Kind::Received).back(),
              "<packet " + std::to_string(CSimLog::kMaxEntries + nMore - 1) + ">");
    // rfind from position 0 tests for a prefix. The 10 in the text is nMore written out, so change
    // both together.
    EXPECT_EQ(log.Transcript().rfind("(10 earlier entries not kept)\n", 0), 0u);
    log.Clear();
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(log.Dropped(), 0u);
}

}  // namespace
