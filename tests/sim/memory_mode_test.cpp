// The engineering memory mode over the NVRAM: block dumps, the layout the
// host's tag scan relies on, item reads and writes.
#include "memory_client.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <string>
#include <vector>

#include "sim/item_layout.h"

// Checks the engineering memory mode from the access word to the single bytes in memory. ENGRON
// asks for the word, the right one opens engineering, and from there @E leads to the memory mode
// with its '%' prompt; X and ENGROFF lead back out. Dumps, tag scans and item writes go through
// the host's side in SimMemoryTest, and their results are compared with a Snapshot of the
// instrument. Faults set in the profile make it refuse, hang or fall silent at a chosen item.
TEST_F(SimMemoryTest, WrongAccessWordKeepsMemoryModeClosed) {
    MakeInstrument("stalwart-16.30");
    Command("ENGRON\r", ":");
    EXPECT_NE(Command("seaflow!\r").find("ERR"), std::string::npos);
    // After a refused word the memory commands are refused as well, and the mode stays where it
    // was.
    EXPECT_NE(Command("@F\r").find("ERR"), std::string::npos);
    EXPECT_EQ(Instrument().Snapshot().eMode, SimMode::Firmware);
    EXPECT_FALSE(Instrument().Snapshot().bEngineering);
}

TEST_F(SimMemoryTest, AccessWordIsASettingOfTheUnit) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    profile.strAccessWord = "OPENSEA!";
    MakeInstrument(profile);
    Command("ENGRON\r", ":");
    EXPECT_NE(Command("SEAFLOW!\r").find("ERR"), std::string::npos);
    // The refused word ended the dialog, so it is started afresh before the next try.
    Command("ENGRON\r", ":");
    EXPECT_NE(Command("OPENSEA!\r").find("Engineering mode on"), std::string::npos);
    EXPECT_EQ(Command("@E\r", "%"), "\r\n%");
    EXPECT_EQ(Command("Y", "%").back(), '%');
    // X leaves the memory mode for the firmware prompt but does not end engineering; ENGROFF does
    // that.
    EXPECT_EQ(Command("X"), "\r\n>");
    EXPECT_EQ(Command("ENGROFF\r").back(), '>');
    EXPECT_FALSE(Instrument().Snapshot().bEngineering);
}

TEST_F(SimMemoryTest, BlockDumpShowsTheMemory) {
    MakeInstrument("stalwart-16.30");
    EnterMemoryMode();
    const SimState state = Instrument().Snapshot();
    // Besides two window starts, this takes a block that crosses a 256-byte boundary, 0x01F5 to
    // 0x02F4, and one that would end at 0x100EF, past the last address four hex digits can name.
    for (const uint32_t nAddress : {0x0000u, 0x1000u, 0x01F5u, 0xFFF0u}) {
        EXPECT_EQ(ReadBlock(nAddress), state.nvram.Read(nAddress, 256)) << nAddress;
    }
}

class SimLayoutTest : public SimMemoryTest, public ::testing::WithParamInterface<std::string> {};

// Every firmware unit's blocks are laid out so the host's scan finds each of
// its block items, at the item's own length, and nothing else.
TEST_P(SimLayoutTest, ScanFindsEveryBlockItem) {
    MakeInstrument(GetParam());
    EnterMemoryMode();
    const Records records = Capture();
    const SimState state = Instrument().Snapshot();
    // With an empty layout the count below would match zero records and the loop would check
    // nothing.
    ASSERT_FALSE(state.nvram.Layout().empty());
    // Equal counts, together with each layout item being found below, leave no room for a record
    // the scan made up.
    EXPECT_EQ(records.size(), state.nvram.Layout().size());
    for (const SimBlockItem& item : state.nvram.Layout()) {
        const auto it = records.find(item.nId);
        ASSERT_NE(it, records.end()) << "item " << int(item.nId);
        EXPECT_EQ(it->second, state.nvram.ItemData(item.nId)) << "item " << int(item.nId);
    }
    // Inside the windows only the tags look like tags.
    for (const uint32_t nBase : {0x0000u, 0x1000u, 0x0100u, 0x1100u}) {
        for (uint32_t nPos = 0; nPos < 256; ++nPos) {
            const uint8_t nByte = state.nvram.Memory()[nBase + nPos];
            const bool bTag = std::any_of(state.nvram.Layout().begin(), state.nvram.Layout().end(),
                                          [&](const SimBlockItem& item) { return item.nAddress == nBase + nPos; });
            if (!bTag) {
                // The scan in Capture stops at the first 0xFF, so a stray one would hide the tags
                // behind it, and a stray 0x85 would be taken for an item. 0x80 and 0x92 lie just
                // outside the range and are allowed.
                EXPECT_TRUE(nByte != 0xFF && (nByte < 0x81 || nByte > 0x91)) << std::hex << nBase + nPos;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SimLayoutTest,
                         ::testing::Values("stalwart-8.30", "corvane-9.10", "orvieta-10.05", "stalwart-16.30",
                                           "no-serial-number"),
                         [](const auto& row) {
                             std::string str = row.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "stalwart-8.30" becomes "stalwart_8_30".
                             std::replace_if(
                                 str.begin(), str.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return str;
                         });

TEST_F(SimMemoryTest, FeatureDataLengthFollowsTheFamily) {
    MakeInstrument("stalwart-16.30");
    // Both units have major version 16, so the length can't be told from that alone: 116 bytes at
    // 16.30 but 16 at 16.05.
    EXPECT_EQ(Instrument().Snapshot().nvram.ItemLength(kItemFeatureData), 116u);
    MakeInstrument("stalwart-16.05");
    EXPECT_EQ(Instrument().Snapshot().nvram.ItemLength(kItemFeatureData), 16u);
}

TEST_F(SimMemoryTest, ItemReadGivesHexDataOrError) {
    MakeInstrument("no-serial-number");
    EnterMemoryMode('E');
    EXPECT_EQ(Command("R", ":"), ":");
    const std::string strFeature = Command("F\r", "%");
    const auto feature = Instrument().Snapshot().nvram.ItemData(kItemFeatureData);
    ASSERT_TRUE(feature);
    std::string strHex;
    for (const uint8_t nByte : *feature) {
        char sz[4];
        std::snprintf(sz, sizeof sz, "%02X", nByte);
        strHex += sz;
    }
    // Two lines, then the data line.
    EXPECT_EQ(strFeature, "F\r\nITEM 16 BYTES\r\n" + strHex + "\r\n%");
    Command("R", ":");
    const std::string strSerial = Command("11\r", "%");
    const size_t nSecond = strSerial.find('\n');
    ASSERT_NE(nSecond, std::string::npos);
    // The piece runs from the first line feed to the next carriage return, which is the second
    // line; the error has to stand there, not just somewhere in the answer.
    EXPECT_NE(strSerial.substr(nSecond, strSerial.find('\r', nSecond) - nSecond).find("ERROR"), std::string::npos);

    MakeInstrument("golden");
    EnterMemoryMode('E');
    Command("R", ":");
    // The length line counts bytes, so six bytes make twelve hex digits.
    EXPECT_EQ(Command("11\r", "%"), "11\r\nITEM 6 BYTES\r\n303032303133\r\n%");
}

TEST_F(SimMemoryTest, WriteIsAcknowledgedOnlyWithTheRightSum) {
    MakeInstrument("stalwart-16.30");
    EnterMemoryMode('E');
    const SimState before = Instrument().Snapshot();
    const std::vector<uint8_t> vecTilt(125, 0x42);
    // 125 bytes of 0x42 add up to 0x203A; the adjustment makes the client send 0x203B, and the
    // write must be refused.
    EXPECT_FALSE(WriteItem(2, vecTilt, 1));
    // The whole state is compared, so a refused write may not leave part of its data behind.
    EXPECT_EQ(Instrument().Snapshot(), before);
    EXPECT_FALSE(WriteItem(99, vecTilt));
    EXPECT_EQ(Instrument().Snapshot(), before);
    EXPECT_TRUE(WriteItem(2, vecTilt));
    EXPECT_EQ(Instrument().Snapshot().nvram.ItemData(2), vecTilt);
    // The tag that marks the item is not part of what is written.
    EXPECT_EQ(Instrument().Snapshot().nvram.Memory()[0x0065], 0x82);
}

TEST_F(SimMemoryTest, RefusedItemIsRefusedTheGivenTimes) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    // The key is the item and the value the number of refusals, so the third try goes through.
    profile.faults.mapRefuseItem[2] = 2;
    MakeInstrument(profile);
    EnterMemoryMode('E');
    const std::vector<uint8_t> vecTilt(125, 0x11);
    EXPECT_FALSE(WriteItem(2, vecTilt));
    EXPECT_FALSE(WriteItem(2, vecTilt));
    EXPECT_TRUE(WriteItem(2, vecTilt));
    EXPECT_EQ(Instrument().Snapshot().nvram.ItemData(2), vecTilt);
}

// The power goes half-way through storing an item: what had reached the
// NVRAM stays, the rest is as it was, and the unit falls silent.
TEST_F(SimMemoryTest, ATornWriteLeavesHalfTheItemNew) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    profile.faults.nTornWrite = 2;
    MakeInstrument(profile);
    EnterMemoryMode('E');
    const std::vector<uint8_t> vecOld = *Instrument().Snapshot().nvram.ItemData(2);
    const std::vector<uint8_t> vecTilt(125, 0x42);
    EXPECT_TRUE(WriteItem(2, vecTilt));
    Write("W");
    ReadUntil("\n");
    Write("\x02");
    EXPECT_EQ(ReadUntil("\x06"), "\x06");
    Write(std::string(125, '\x24'));
    EXPECT_EQ(ReadFor(1000), "");
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.eMode, SimMode::PoweredOff);
    std::vector<uint8_t> vecTorn = vecTilt;
    std::fill(vecTorn.begin(), vecTorn.begin() + 63, 0x24);
    EXPECT_EQ(after.nvram.ItemData(2), vecTorn);
    EXPECT_NE(vecOld, vecTorn);
}

TEST_F(SimMemoryTest, HungInstrumentAnswersOnlyABreak) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    profile.faults.nHangAfterItem = 10;
    profile.faults.nHangTimes = 1;
    MakeInstrument(profile);
    EnterMemoryMode('E');
    Write("W");
    ReadUntil("\n");
    // This is the item number 10 as one raw byte, not a line end.
    Write("\x0A");
    EXPECT_EQ(ReadUntil("\x06"), "\x06");
    // Written out by hand because WriteItem expects the '%' prompt after the data, and here the
    // instrument hangs instead. 118 times 0x21 is 0x0F36, so 0x0F and 0x36 follow the data, high
    // byte first.
    std::vector<uint8_t> vecData(118, 0x21);
    uint16_t nSum = 0;
    for (const uint8_t nByte : vecData) nSum = static_cast<uint16_t>(nSum + nByte);
    vecData.push_back(static_cast<uint8_t>(nSum >> 8));
    vecData.push_back(static_cast<uint8_t>(nSum));
    Write(std::string(vecData.begin(), vecData.end()));
    EXPECT_EQ(ReadUntil("\x06"), "\x06");
    EXPECT_EQ(Command("\r", "%"), "");
    EXPECT_NE(Wake().find("Halvard Sonics"), std::string::npos);
    // The break led back to the firmware, so the memory mode has to be entered again.
    EnterMemoryMode('E');
    EXPECT_EQ(Command("\r", "%"), "\r\n%");
}

TEST_F(SimMemoryTest, WriteWhoseBytesStopIsGivenUp) {
    MakeInstrument("stalwart-16.30");
    EnterMemoryMode('E');
    Write("W");
    ReadUntil("\n");
    Write("\x02");
    EXPECT_EQ(ReadUntil("\x06"), "\x06");
    Write("abc");
    // Three bytes are far short of the item, so the instrument stops waiting and sends a single
    // NAK; the prompt after it shows that it takes commands again.
    EXPECT_EQ(ReadFor(4000), "\x15");
    EXPECT_EQ(Command("\r", "%"), "\r\n%");
}

TEST(SimStateDifference, NamesTheFirstDifferingPlaces) {
    SimState a;
    a.nvram.Build(*FindSimProfile("stalwart-16.30"));
    SimState b = a;
    EXPECT_EQ(DescribeDifference(a, b), "");
    b.nvram.Poke(0x0123, 0x55);
    b.settings.nBaudRate = 19200;
    // The first argument is the state found and the second the one wanted: 0x55 and 19200 come
    // from b, and the 9600 after "instead of" from a.
    const std::string strDiff = DescribeDifference(b, a);
    EXPECT_NE(strDiff.find("nvram at 0x0123: 0x55"), std::string::npos) << strDiff;
    EXPECT_NE(strDiff.find("settings 19200 8N1 instead of 9600 8N1"), std::string::npos) << strDiff;
}
