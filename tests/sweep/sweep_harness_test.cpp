// The sweep's own parts, so that a chain that passes does so because the
// program kept its promise: each fault strikes where it should and leaves
// the instrument as it would, the comparison sees what the upgrade must
// carry, and a run's pointer to the archive is followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/profiles.h"
#include "sweep_harness.h"

namespace sweep {
namespace {

struct FaultCase {
    const char* pszName;
    Fault eFault;
    SimMode eModeAfter;      // once the faulted run has ended
    uint32_t nPacketsTaken;  // of the image, by then
};

class FaultStrikeTest : public ::testing::TestWithParam<FaultCase> {};

// At a packet point the count of packets the instrument took tells whether
// the fault struck right after that write, and whether the write itself
// reached the instrument.
TEST_P(FaultStrikeTest, LeavesTheInstrumentAsTheFaultWould) {
    const FaultCase& row = GetParam();
    const CSweepPackage package(kSetupRecovery);
    std::vector<std::string> vecProblems;
    const std::vector<FaultPoint> vecPoints = CleanUpgradePoints(kSetupRecovery, package, vecProblems);
    ASSERT_EQ(vecProblems, std::vector<std::string>{});
    const auto itPoint = std::find_if(vecPoints.begin(), vecPoints.end(),
                                      [](const FaultPoint& point) { return point.strWhat == "packet 129"; });
    ASSERT_NE(itPoint, vecPoints.end());

    CSweepChain chain(kSetupRecovery, package.Path());
    const ChainResult result = chain.Run(*itPoint, row.eFault, FollowUp::Unanswered);

    ASSERT_FALSE(result.vecRuns.empty());
    const RunRecord& faulted = result.vecRuns.front();
    EXPECT_EQ(SimModeName(faulted.after.eMode), std::string(SimModeName(row.eModeAfter)));
    EXPECT_EQ(faulted.after.image.nPackets, row.nPacketsTaken);
    EXPECT_FALSE(faulted.after.bFirmwareValid);
    EXPECT_EQ(faulted.nExitCode == CSweepChain::kStoppedDeadExitCode, row.eFault == Fault::StoppedDead);
    for (const std::string& strProblem : result.vecProblems) {
        EXPECT_EQ(strProblem.find("fault never struck"), std::string::npos) << strProblem;
        EXPECT_EQ(strProblem.find("another way"), std::string::npos) << strProblem;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultStrikeTest,
                         ::testing::Values(
                             // Its bytes die with the power.
                             FaultCase{"PowerCut", Fault::PowerCut, SimMode::PoweredOff, 128},
                             // A dead program's last write still goes out; the unit waits for more.
                             FaultCase{"StoppedDead", Fault::StoppedDead, SimMode::Receiving, 129},
                             FaultCase{"LinkDropped", Fault::LinkDropped, SimMode::Receiving, 129}),
                         [](const auto& row) { return std::string(row.param.pszName); });

struct ChangeCase {
    const char* pszName;
    void (*fnChange)(SimState& state);
    bool bSeenWithBlocksCarried;
    bool bSeenWithRecordsOnly;
};

class CalibrationDifferenceTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(CalibrationDifferenceTest, SeesWhatTheUpgradeMustCarry) {
    const ChangeCase& row = GetParam();
    platform::CVirtualClock clock;
    CSimInstrument instrument(*FindSimProfile("stalwart-16.05"), clock);
    const SimState start = instrument.Snapshot();
    SimState changed = start;
    row.fnChange(changed);

    EXPECT_EQ(!CalibrationDifference(changed, start, kBlockCapture).empty(), row.bSeenWithBlocksCarried);
    EXPECT_EQ(!CalibrationDifference(changed, start, kSetupRecovery).empty(), row.bSeenWithRecordsOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CalibrationDifferenceTest,
    ::testing::Values(ChangeCase{"ABlockItem",
                                 [](SimState& state) {
                                     const uint32_t nAddress = state.nvram.Layout()[1].WritableAddress();
                                     state.nvram.Poke(nAddress, state.nvram.Memory()[nAddress] ^ 0x40);
                                 },
                                 true, false},
                      ChangeCase{"FeatureData",
                                 [](SimState& state) { state.nvram.WriteItem(15, std::vector<uint8_t>(16, 0)); }, true,
                                 true},
                      ChangeCase{"SerialNumber",
                                 [](SimState& state) {
                                     state.nvram.WriteItem(17, {'0', '0', '0', '0', '0', '0'});
                                 },
                                 true, true},
                      ChangeCase{"Matrix", [](SimState& state) { state.matrix[2][3] += 1; }, true, true},
                      ChangeCase{"KeptSettings", [](SimState& state) { state.kept.nBaudRate = 115200; }, true, true},
                      // What an upgrade changes by design.
                      ChangeCase{"FirmwareAndLine",
                                 [](SimState& state) {
                                     state.installed = {16, 30};
                                     state.settings.nBaudRate = 115200;
                                     state.eMode = SimMode::Asleep;
                                     state.image.nPackets = 3;
                                 },
                                 false, false}),
    [](const auto& row) { return std::string(row.param.pszName); });

struct NamedRestoreCase {
    const char* pszName;
    const char* pszErr;
    std::optional<std::string> strId;
};

class RestoreIdNamedTest : public ::testing::TestWithParam<NamedRestoreCase> {};

TEST_P(RestoreIdNamedTest, FindsTheIdAUserWouldGive) { EXPECT_EQ(RestoreIdNamed(GetParam().pszErr), GetParam().strId); }

INSTANTIATE_TEST_SUITE_P(
    Texts, RestoreIdNamedTest,
    ::testing::Values(
        NamedRestoreCase{"Named", "sondrel: write it back with sondrel --restore 1388-20231114T221320Z.\n",
                         "1388-20231114T221320Z"},
        NamedRestoreCase{"NamedUnattended", "run `sondrel --batch --restore 1388-20231114T221320Z-2`\n",
                         "1388-20231114T221320Z-2"},
        // A placeholder under the list of captures never written back: the newest, listed first.
        NamedRestoreCase{"ListedFirst",
                         "information: No backup files of an incomplete upgrade are in /tmp/x/.\n"
                         "The archive keeps captures that were never written back:\n"
                         "    1388-20231114T221320Z-2: Stalwart S/N 1388\n"
                         "    1388-20231114T221000Z: Stalwart S/N 1388\n"
                         "If one is this instrument's, write it back after the download with\n"
                         "    sondrel --restore ID\n",
                         "1388-20231114T221320Z-2"},
        NamedRestoreCase{"ArchivedOnly", "Archived as 1388-20231114T221320Z (sondrel --archive lists it).\n",
                         std::nullopt},
        NamedRestoreCase{"PlaceholderWithoutAList", "write it back with sondrel --restore ID\n", std::nullopt}),
    [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace sweep
