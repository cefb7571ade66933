#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine_sim_fixture.h"

namespace engine_test {
namespace {

constexpr const char* kSetupFailure =
    "An error has occured while trying to setup the Stalwart.\nPlease run program again, after exit.";
constexpr const char* kHardwareMissing =
    "Your Stalwart does not contain the required hardware to be compatible\nFirmware version 16.30.  Please "
    "contact Halvard Customer Service\nfor further help.";

// The required items, in table order, as the scan lists those it lacks.
const std::vector<std::string> kRequiredNames = {
    "Beam Data",          "Tilt Data",       "Active Fluxgate Data", "Factory Fluxgate Data",
    "Temperature Offset", "Pressure Offset", "Feature Data"};

// The names must come in table order, because the result is compared as part of a whole text. No
// names give an empty text.
std::string NotFoundLines(const std::vector<std::string>& vecNames) {
    std::string strText;
    for (const std::string& strName : vecNames) {
        strText += strName + " not found.\n";
    }
    return strText;
}

struct CaptureCase {
    const char* pszName;
    const char* pszProfile;
    Fields overrides;
};

class CaptureTest : public EngineSimTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureTest, WritesEveryBlockItemAsTheUnitHoldsIt) {
    Connect(GetParam().pszProfile, GetParam().overrides);
    const uint32_t nLinkRate = static_cast<uint32_t>(App().m_nBaudRate);
    // A file of an earlier run is replaced without a question.
    WriteCalRecords({{6, {1, 2, 3}}});
    // Read before the capture and in the order of writing, so the comparison below covers the
    // order of the records as well as their bytes.
    const std::vector<CalRecord> vecExpected = ItemRecords(kCaptureOrder);

    ASSERT_TRUE(Engine().CaptureNvram());

    EXPECT_FALSE(Exit().Exited());
    EXPECT_TRUE(User().Boxes().empty());
    const std::vector<CalRecord> vecRecords = CalRecords();
    EXPECT_EQ(vecRecords, vecExpected);
    // No two items share a length, so data filed under a wrong id shows here.
    const std::map<uint8_t, size_t> mapLengths = {{1, 92},   {2, 125},  {3, 124},  {4, 122},  {6, 119},  {10, 118},
                                                  {11, 117}, {12, 123}, {13, 121}, {14, 120}, {15, 116}, {16, 115}};
    for (const CalRecord& record : vecRecords) {
        EXPECT_EQ(record.vecData.size(), mapLengths.at(record.nId)) << "item " << int(record.nId);
    }

    // Each block's text lists the required items no block has shown so far.
    const std::string strMissingEarly =
        NotFoundLines({"Factory Fluxgate Data", "Temperature Offset", "Pressure Offset", "Feature Data"});
    // Two texts for each of the four blocks, one before its scan and one after. The list shrinks
    // as blocks are searched: four names after each of the first two, Feature Data alone after the
    // third, none after the fourth.
    EXPECT_EQ(
        m_view.m_vecStepTexts,
        (std::vector<std::string>{
            "Searching Parameter Block.\n", "Searching Parameter Block.\n" + strMissingEarly,
            "Searching Critical Parameter Block.\n", "Searching Critical Parameter Block.\n" + strMissingEarly,
            "Searching Alternate Parameter Block.\n", "Searching Alternate Parameter Block.\nFeature Data not found.\n",
            "Searching Alternate Critical Parameter Block.\n", "Searching Alternate Critical Parameter Block.\n"}));

    // Out of the memory mode, at the link rate with no parity and one stop
    // bit, as the memory-mode entry told it; the application knows.
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.eMode, SimMode::Firmware);
    EXPECT_EQ(after.settings, (SimLineSettings{nLinkRate, 8, platform::NOPARITY, platform::ONESTOPBIT}));
    EXPECT_EQ(App().m_nParity, platform::NOPARITY);
    EXPECT_EQ(App().m_nStopBits, platform::ONESTOPBIT);
    EXPECT_FALSE(Instrument().IsHostOpen());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Units, CaptureTest, ::testing::Values(
    CaptureCase{"At9600", "stalwart-16.30", {}},
    CaptureCase{"At57600", "stalwart-16.30", {{"baud", "57600"}}},
    CaptureCase{"At19200EvenParity", "even-19200", {}},
    CaptureCase{"TwoStopBits", "stalwart-8.30", {{"baud", "38400"}, {"stop", "2"}}}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

TEST_F(EngineSimTest, UnitWithoutEepromIsRefusedAndLeavesNoFile) {
    Connect("no-eeprom");

    EXPECT_FALSE(Engine().CaptureNvram());

    ExpectFatalEnd(kHardwareMissing);
    EXPECT_FALSE(Exists(CalFilePath()));
    EXPECT_FALSE(Received("ENGRON"));
}

TEST_F(EngineSimTest, TemperatureOffsetLocatedNowhereIsListedAfterEveryBlock) {
    Connect("stalwart-16.30", {{"missing", "13"}});

    ASSERT_TRUE(Engine().CaptureNvram());

    const std::vector<std::string>& vecTexts = m_view.m_vecStepTexts;
    ASSERT_EQ(vecTexts.size(), 8u);
    // The odd entries are the texts after a scan; the even ones come before it and carry no list.
    for (size_t i = 1; i < vecTexts.size(); i += 2) {
        EXPECT_NE(vecTexts[i].find("\nTemperature Offset not found.\n"), std::string::npos) << vecTexts[i];
    }
    // The block's own line directly before this one shows that no other item is missing.
    EXPECT_TRUE(vecTexts.back().ends_with("Block.\nTemperature Offset not found.\n")) << vecTexts.back();
    for (const CalRecord& record : CalRecords()) {
        EXPECT_NE(record.nId, 13);
    }
}

// A memory line that does not come whole ends the capture before anything is
// downloaded, and no file of made-up calibration stays behind.
TEST_F(EngineSimTest, SilentMemoryLineEndsTheUpgradeBeforeTheDownload) {
    // The first round fails at the first G, the second only at the fourth, after three have gone
    // through. Connect builds a new unit and engine each time, so the rounds do not affect each
    // other.
    for (const int nOccurrence : {1, 4}) {
        SCOPED_TRACE(nOccurrence);
        Connect("stalwart-8.30", {{"power_at", "G"}, {"power_occurrence", std::to_string(nOccurrence)}});
        App().m_bSaveCalibration = true;
        App().m_nFwMajor = 8;
        App().m_nFwMinor = 30;

        // The whole upgrade runs here, not just the capture, to show that a failed capture stops
        // it: the boot-code command @N is never sent.
        EXPECT_FALSE(Engine().RunUpgrade());

        ExpectFatalEnd(kSetupFailure);
        EXPECT_FALSE(Exists(CalFilePath()));
        EXPECT_FALSE(Received("@N"));
        EXPECT_TRUE(Instrument().Snapshot().bFirmwareValid);
    }
}

// ---- the scan's rules, on blocks that hold nothing but the bytes of a case

struct ScanCase {
    const char* pszName;
    // Address and value of each byte set in the cleared memory. A tag is not simply the item's id:
    // 0x82 marks item 2, but 0x8B marks item 15.
    std::vector<std::pair<uint16_t, uint8_t>> vecBytes;
    struct Expected {
        uint8_t nId;
        size_t nLength;
        // Shows where the data was taken from. Tilt Data begins right after its tag, as with
        // 0x0001 and 0x0002; Beam Data begins 35 bytes after it, as with 0x0010 and 0x0033.
        uint8_t nFirstByte;
    };
    std::vector<Expected> vecRecords;
    // The required items that count as found, which is not the same as captured: a tag at position
    // 0, or twice in one block, yields no record, yet its item is not listed as missing.
    std::vector<std::string> vecFoundRequired;
};

class ScanTest : public EngineSimTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTest, CapturesWhatTheRulesLocate) {
    const ScanCase& row = GetParam();
    Connect("stalwart-16.30");
    // A reference to the live memory, so that the pokes below reach what the engine will read.
    CSimNvram& nvram = Instrument().State().nvram;
    // Clears 0x0000 to 0x02FF and 0x1000 to 0x12FF, so that none of the unit's own tags there is
    // found. This has to come before the bytes of the case are set.
    for (const uint32_t nRegion : {0x0000u, 0x1000u}) {
        for (uint32_t nAddress = nRegion; nAddress < nRegion + 0x300; ++nAddress) {
            nvram.Poke(nAddress, 0x00);
        }
    }
    for (const auto& [nAddress, nByte] : row.vecBytes) {
        nvram.Poke(nAddress, nByte);
    }

    ASSERT_TRUE(Engine().CaptureNvram());

    const std::vector<CalRecord> vecRecords = CalRecords();
    // A wrong count must stop the test here, since the loop uses one index for both lists.
    ASSERT_EQ(vecRecords.size(), row.vecRecords.size());
    for (size_t i = 0; i < vecRecords.size(); ++i) {
        EXPECT_EQ(vecRecords[i].nId, row.vecRecords[i].nId);
        ASSERT_EQ(vecRecords[i].vecData.size(), row.vecRecords[i].nLength);
        EXPECT_EQ(vecRecords[i].vecData[0], row.vecRecords[i].nFirstByte);
    }
    // The required names less the found ones, kept in table order as the text lists them. The last
    // text is enough, because its list takes in all four blocks.
    std::vector<std::string> vecMissing;
    for (const std::string& strName : kRequiredNames) {
        if (std::find(row.vecFoundRequired.begin(), row.vecFoundRequired.end(), strName) ==
            row.vecFoundRequired.end()) {
            vecMissing.push_back(strName);
        }
    }
    EXPECT_EQ(m_view.GetStepText(), "Searching Alternate Critical Parameter Block.\n" + NotFoundLines(vecMissing));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Blocks, ScanTest, ::testing::Values(
    ScanCase{"EndByteFirstYieldsNothing", {{0x0000, 0xFF}, {0x0010, 0x82}}, {}, {}},
    ScanCase{"NothingAfterTheEndByte", {{0x0010, 0x81}, {0x0020, 0xFF}, {0x0030, 0x82}}, {{1, 92, 0x00}}, {"Beam Data"}},
    ScanCase{"SameTagTwiceInABlockDropsBoth", {{0x0010, 0x82}, {0x0040, 0x82}}, {}, {"Tilt Data"}},
    ScanCase{"TagAtPositionZeroIsFoundNotCaptured", {{0x0000, 0x82}}, {}, {"Tilt Data"}},
    ScanCase{"UserConfigurationIsNeverCaptured", {{0x0010, 0x91}, {0x0011, 0x05}}, {}, {}},
    ScanCase{"TagInTwoBlocksTakenFromTheFirst", {{0x0010, 0x81}, {0x0033, 0x01}, {0x1010, 0x81}, {0x1033, 0x02}},
             {{1, 92, 0x01}}, {"Beam Data"}},
    ScanCase{"MarkerIsPassedOver", {{0x0000, 0xAA}, {0x0001, 0x82}, {0x0002, 0x2A}}, {{2, 125, 0x2A}}, {"Tilt Data"}},
    ScanCase{"SlotOrderNotBlockOrder", {{0x0010, 0x83}, {0x0011, 0x33}, {0x0050, 0x82}, {0x0051, 0x22}},
             {{2, 125, 0x22}, {3, 124, 0x33}}, {"Tilt Data", "Active Fluxgate Data"}},
    ScanCase{"CriticalBlockItemsByTheirTags", {{0x1010, 0x8B}, {0x1011, 0x0B}, {0x1020, 0x8C}, {0x1021, 0x0C}},
             {{15, 116, 0x0B}, {16, 115, 0x0C}}, {"Feature Data"}}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

}  // namespace
}  // namespace engine_test
