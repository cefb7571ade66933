#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "engine_sim_fixture.h"

namespace engine_test {
namespace {

// Each item's line as it is written, then each item's line as it reads back
// equal.
std::string RestoredLines(const std::vector<std::string>& vecNames) {
    // The engine writes all items first and verifies them in a second pass, so the two kinds of
    // line do not alternate. The order of the names matters, as the whole text is compared.
    std::string strText = "Restoring Calibration Information to Stalwart\n";
    for (const std::string& strName : vecNames) {
        strText += "    " + strName + " restored to NVRAM.\n";
    }
    for (const std::string& strName : vecNames) {
        strText += "    " + strName + " verified.\n";
    }
    return strText;
}

// One row of the round trip: a name for the test, the simulator profile to connect with and the
// fields that replace some of the profile's own.
struct RoundTripCase {
    const char* pszName;
    const char* pszProfile;
    Fields overrides;
};

class RoundTripTest : public EngineSimTest, public ::testing::WithParamInterface<RoundTripCase> {};

// What the capture saved, a download destroyed and the restore put back.
TEST_P(RoundTripTest, NvramIsByteForByteAsBefore) {
    // The snapshot has to come before the reset, as it is the only record of what the NVRAM held.
    Connect(GetParam().pszProfile, GetParam().overrides);
    const SimState before = Instrument().Snapshot();
    ASSERT_TRUE(Engine().CaptureNvram());
    FactoryReset();
    // Shows that the reset really changed the NVRAM. Without this a restore that does nothing
    // would pass.
    ASSERT_FALSE(Instrument().Snapshot().nvram == before.nvram);

    ASSERT_TRUE(Engine().RestoreCalibration());

    EXPECT_FALSE(Exit().Exited());
    const SimState after = Instrument().Snapshot();
    EXPECT_TRUE(after.nvram == before.nvram) << DescribeDifference(after, before);
    // The rate is the instrument's own from before, but the framing is 8 data bits, no parity and
    // one stop bit whatever it was. The row that starts at 19200 with even parity therefore ends
    // at 19200 without parity.
    const SimLineSettings link{before.settings.nBaudRate, 8, platform::NOPARITY, platform::ONESTOPBIT};
    EXPECT_EQ(after.settings, link);
    EXPECT_EQ(after.kept, link);
    EXPECT_EQ(App().m_nParity, platform::NOPARITY);
    EXPECT_TRUE(after.bCalibrationAccepted);
    EXPECT_EQ(m_view.GetStepText(),
              RestoredLines({"Beam Data", "Tilt Data", "Active Fluxgate Data", "Serial Parameters", "System Mode",
                             "Frequency Data", "Factory Fluxgate Data", "Temperature Offset", "Pressure Offset",
                             "First Ping Time", "Feature Data", "ExpertMode"}));
    // The sequence deletes the file once the restore is done.
    EXPECT_TRUE(Exists(CalFilePath()));
    // The configuration commands, then the closing command of a 16.x package.
    const std::vector<std::string> vecReceived = Received();
    // Has to be an ASSERT, because end() - 5 below is only valid with at least five entries.
    ASSERT_GE(vecReceived.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(vecReceived.end() - 5, vecReceived.end()),
              (std::vector<std::string>{"CR1", "CK", "AR", "Y", "CZ"}));
    std::cerr << "\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Units, RoundTripTest, ::testing::Values(
    RoundTripCase{"At115200", "stalwart-16.30", {{"baud", "115200"}}},
    RoundTripCase{"At19200EvenParity", "even-19200", {}}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

// ---- items that do not go in

struct RestoreFaultCase {
    // Together with the faults this decides how the simulator misbehaves. In "refuse" the first
    // number is the item and the second how often it is refused: "2:3" turns Tilt Data away three
    // times.
    const char* pszName;
    Fields faults;
    const char* pszMessage;  // null: the restore completes
    std::vector<uint8_t> vecRestored;
    // Beam Data's bytes reach into Tilt Data's, so only items apart from it
    // can show they were not written.
    std::vector<uint8_t> vecUntouched;
    // How often the instrument is sent ENGRON. It is 1 in a straight run and 2 where the engine
    // has to go in again after a hang.
    size_t nMemoryModeEntries;
};

class RestoreFaultTest : public EngineSimTest, public ::testing::WithParamInterface<RestoreFaultCase> {};

// Tilt Data refused twice still goes in on the third try, but a third refusal ends the run with a
// message. System Mode refused three times is left out, and the restore goes on to item 12 and
// succeeds.
TEST_P(RestoreFaultTest, RequiredItemsMustGoInOthersMayFail) {
    const RestoreFaultCase& row = GetParam();
    Connect("stalwart-16.30", row.faults);
    const SimState before = Instrument().Snapshot();
    // The file is written directly instead of captured, which limits the restore to four known
    // items.
    WriteCalRecords(ItemRecords({1, 2, 10, 12}));
    FactoryReset();
    // The baseline for items that must not have been written: they have to look as the reset left
    // them.
    const SimState factory = Instrument().Snapshot();

    // The restore returns true just in the rows without a message.
    EXPECT_EQ(Engine().RestoreCalibration(), row.pszMessage == nullptr);

    if (row.pszMessage) {
        ExpectFatalEnd(row.pszMessage);
        // Kept for a later run that offers to use it.
        EXPECT_TRUE(Exists(CalFilePath()));
    } else {
        EXPECT_FALSE(Exit().Exited());
        EXPECT_TRUE(User().Boxes().empty());
    }
    const SimState after = Instrument().Snapshot();
    for (const uint8_t nId : row.vecRestored) {
        // The cast to int makes a failure print the item's number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(after.nvram.ItemData(nId), before.nvram.ItemData(nId)) << "item " << int(nId);
    }
    for (const uint8_t nId : row.vecUntouched) {
        EXPECT_EQ(after.nvram.ItemData(nId), factory.nvram.ItemData(nId)) << "item " << int(nId);
    }
    const std::vector<std::string> vecReceived = Received();
    EXPECT_EQ(static_cast<size_t>(std::count(vecReceived.begin(), vecReceived.end(), "ENGRON")),
              row.nMemoryModeEntries);
}

// Expected text of the engine's fatal message. It has to follow the engine's wording exactly, line
// breaks included.
constexpr const char* kTiltDataFailed =
    "An error occured trying to restore Tilt Data to the NVRAM\nPlease attempt to restore the calibration data\n"
    "again, by re-running this utility.\n";
// Expected when the instrument stays silent after Beam Data, so that item 1 is in and items 10 and
// 12 are still as the reset left them.
constexpr const char* kNotResponding =
    "The Stalwart is not responding.  Please\ncycle the power, and restart the program.";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, RestoreFaultTest, ::testing::Values(
    RestoreFaultCase{"TiltDataRefusedThreeTimes", {{"refuse", "2:3"}}, kTiltDataFailed, {1}, {10, 12}, 1},
    RestoreFaultCase{"TiltDataRefusedTwice", {{"refuse", "2:2"}}, nullptr, {1, 2, 10, 12}, {}, 1},
    RestoreFaultCase{"SystemModeRefusedThreeTimes", {{"refuse", "10:3"}}, nullptr, {1, 2, 12}, {10}, 1},
    // No prompt after Beam Data, but the break is answered: in again.
    RestoreFaultCase{"HungAfterBeamData", {{"hang_item", "1"}, {"hang_times", "1"}}, nullptr, {1, 2, 10, 12}, {}, 2},
    RestoreFaultCase{"SilentAfterBeamData", {{"power_at", "empty"}}, kNotResponding, {1}, {10, 12}, 1}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

TEST_F(EngineSimTest, RestoreWithoutItsFileEndsBeforeAnyItem) {
    // No capture is made and no file is written here, so the restore finds nothing to open.
    Connect("stalwart-16.30");
    FactoryReset();

    EXPECT_FALSE(Engine().RestoreCalibration());

    ExpectFatalEnd("Error opening " + CalFilePath() + ". Aborting Restoration.\nPlease run utility again.");
    // The run has to end before a W command reaches the instrument, or it could stop with the
    // NVRAM half written.
    EXPECT_FALSE(Received("W"));
}

TEST_F(EngineSimTest, StrayBytesAndACutOffRecordInTheFile) {
    Connect("stalwart-16.30");
    const std::vector<CalRecord> vecRecords = ItemRecords({2, 12});
    WriteCalRecords(vecRecords);
    // A stray byte before the first record, the second record cut short.
    std::string strFile = ReadFile(CalFilePath());
    // The parser has to step over this byte and still find the record of item 2 behind it.
    strFile.insert(strFile.begin(), '\x55');
    // Takes the last ten bytes off the record of item 12, the last in the file. The record of item
    // 2 stays whole.
    strFile.resize(strFile.size() - 10);
    WriteFile(CalFilePath(), strFile);
    const SimState before = Instrument().Snapshot();
    FactoryReset();
    const SimState factory = Instrument().Snapshot();

    // A damaged file is no failure as such: the restore succeeds with the records that are
    // complete.
    ASSERT_TRUE(Engine().RestoreCalibration());

    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.nvram.ItemData(2), before.nvram.ItemData(2));
    // Equal to the factory state, so no part of the shortened record was written.
    EXPECT_EQ(after.nvram.ItemData(12), factory.nvram.ItemData(12));
}

// ---- from the boot code's rate to the link rate

struct LinkRateCase {
    const char* pszName;
    const char* pszProfile;
    Fields overrides;
    bool bAfterDownload;  // at the factory's 9600 baud 8N1
    // What the instrument is expected to receive from the engine alone; the test adds its own CR1
    // at the end.
    std::vector<std::string> vecReceived;
    // The line settings expected at the end, for the instrument as well as for the application's
    // port.
    SimLineSettings settings;
};

class LinkRateTest : public EngineSimTest, public ::testing::WithParamInterface<LinkRateCase> {};

// After a download the instrument answers the first break, is given a new rate with a CB command,
// keeps it with CK and is sent a break again: CB811 for 115200, CB511 for 19200. The CB command is
// sent even where the rate stays 9600. An instrument that is silent at 9600 gets two breaks and no
// command, so its settings stay as they were, even parity included.
TEST_P(LinkRateTest, LeavesThePortTalkingAtTheLinkRate) {
    const LinkRateCase& row = GetParam();
    Connect(row.pszProfile, row.overrides);
    if (row.bAfterDownload) {
        FactoryReset();
    }
    // Removes the traffic of connecting and resetting, so that the comparison below sees only what
    // follows.
    Instrument().Log().Clear();

    Engine().ReturnToLinkRate();

    // The port left open speaks the instrument's framing.
    App().m_serial.WriteString("CR1\r");
    // Waits for the prompt so that CR1 has been received before the list of commands is compared.
    App().m_serial.WaitForChar('>', 2000);
    std::vector<std::string> vecExpected = row.vecReceived;
    vecExpected.push_back("CR1");
    EXPECT_EQ(Received(), vecExpected);
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.settings, row.settings);
    // After a download the kept settings are the new ones, stored with CK. In the silent rows no
    // CK is sent, and the profile's own have to be there still.
    EXPECT_EQ(after.kept, row.bAfterDownload ? row.settings : Instrument().Profile().settings);
    EXPECT_EQ(App().m_nParity, row.settings.nParity);
    EXPECT_EQ(App().m_nStopBits, row.settings.nStopBits);
}

constexpr SimLineSettings k115200{115200, 8, platform::NOPARITY, platform::ONESTOPBIT};
constexpr SimLineSettings k19200{19200, 8, platform::NOPARITY, platform::ONESTOPBIT};
constexpr SimLineSettings k19200Even{19200, 8, platform::EVENPARITY, platform::ONESTOPBIT};
constexpr SimLineSettings k9600{9600, 8, platform::NOPARITY, platform::ONESTOPBIT};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Units, LinkRateTest, ::testing::Values(
    LinkRateCase{"To115200", "stalwart-16.30", {{"baud", "115200"}}, true, {"<break>", "CB811", "CK", "<break>"}, k115200},
    LinkRateCase{"SilentAt9600", "stalwart-16.30", {{"baud", "115200"}}, false, {"<break>", "<break>"}, k115200},
    LinkRateCase{"To19200WithoutParity", "even-19200", {}, true, {"<break>", "CB511", "CK", "<break>"}, k19200},
    LinkRateCase{"SilentAt9600StaysEven", "even-19200", {}, false, {"<break>", "<break>"}, k19200Even},
    LinkRateCase{"At9600", "stalwart-16.30", {}, true, {"<break>", "CB411", "CK", "<break>"}, k9600}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

}  // namespace
}  // namespace engine_test
