#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "backup/capture_archive.h"
#include "session/pending_capture.h"
#include "support/upgrade_fixture.h"

namespace e2e {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct InterruptionCase {
    const char* pszName;
    const char* pszProfile;
    bool bAllowChangeType;
    Fields fault;            // where the power goes
    const char* pszMessage;  // what the first run ends with
    bool bCalibrationFileStays;
    bool bBlockCapture;  // else the setup recovery
};

void PrintTo(const InterruptionCase& row, std::ostream* pStream) { *pStream << row.pszName; }

constexpr const char* kResponseTimeout = "Invalid response received from ADCP:\nResponse Timeout\n\nDownload aborted";

// clang-format off
const InterruptionCase kInterruptions[] = {
    {"BlockCaptureDuringDownload",   "stalwart-8.30",  true,  {{"power_after_packets", "200"}},
     kResponseTimeout, true, true},
    {"BlockCaptureDuringRestore",    "stalwart-8.30",  true,  {{"power_at", "W"}, {"power_occurrence", "3"}},
     "An error occured trying to restore Active Fluxgate Data to the NVRAM\nPlease attempt to restore the calibration data\n"
     "again, by re-running this utility.\n", true, true},
    {"BlockCaptureBeforeMatrix",     "stalwart-8.30",  true,  {{"power_at", "&V"}},
     kNotResponding, false, true},
    {"SetupRecoveryDuringDownload",  "stalwart-16.05", false, {{"power_after_packets", "200"}},
     kResponseTimeout, true, false},
    {"SetupRecoveryDuringRestore",   "stalwart-16.05", false, {{"power_at", "W"}},
     "An error occured trying to restore Feature Data to the NVRAM\nPlease attempt to restore the calibration data\n"
     "again, by re-running this utility.\n", true, false},
    {"SetupRecoveryBeforeMatrix",    "stalwart-16.05", false, {{"power_at", "&V"}},
     kNotResponding, false, false},
};
// clang-format on

class InterruptedUpgradeTest : public UpgradeFixture, public ::testing::WithParamInterface<InterruptionCase> {};

// The power fails part-way; the backup files keep what the instrument lost,
// and the next run, started as the user would after a power cycle, puts it
// all back.
TEST_P(InterruptedUpgradeTest, TheNextRunRestoresWhatTheFirstLeftBehind) {
    const InterruptionCase& row = GetParam();
    MakeInstrument(row.pszProfile, row.fault);
    if (row.bAllowChangeType) {
        SetPackageValue("AllowChangeType", "Yes");
    }
    const SimState before = Instrument().Snapshot();

    StartRun(ConnectionOfInstrument());
    User().AnswerBox(row.pszMessage, platform::BoxAnswer::Ok);
    EXPECT_EQ(RunWizard(), -1);
    ExpectFatalEnd(row.pszMessage);
    EXPECT_EQ(Exists(CalFilePath()), row.bCalibrationFileStays);
    EXPECT_TRUE(Exists(XformFilePath()));

    // A power cycle; the connection page then finds the unit where it is.
    Instrument().Faults() = SimFaults{};
    Instrument().PowerOn();
    const Connection connection = ConnectionOfInstrument();
    StartRun(connection);
    std::vector<std::string> vecQuestions;
    if (!connection.bInBootCode && !row.bCalibrationFileStays) {
        // Only part of the capture is left: it is written back whole from
        // the archive, and that one question stands for the file's.
        User().AnswerBox(kArchivedCaptureQuestion, platform::BoxAnswer::Yes);
        User().AnswerBox(kUpToDate, platform::BoxAnswer::No);
        const std::optional<ArchivedSet> pending =
            CCaptureArchive().Pending(std::to_string(Instrument().Profile().nSerialNumber));
        ASSERT_TRUE(pending);
        vecQuestions = {ArchivedCaptureQuestion(*pending), kUpToDate};
    } else if (!connection.bInBootCode) {
        // The firmware of the first run is in: keep the file, skip the download.
        User().AnswerBox(kLeftoverMatrix, platform::BoxAnswer::Yes);
        User().AnswerBox(kUpToDate, platform::BoxAnswer::No);
        // Each question says whose the file is; this unit already runs the
        // package's firmware, so that upgrade's download went in.
        vecQuestions = {kLeftoverMatrix + OriginText(XformFilePath()) +
                            "\nThis instrument already runs the package's firmware 16.30: that upgrade did not "
                            "finish, and the file may be the only copy of its matrix.",
                        kUpToDate};
    }
    if (row.bCalibrationFileStays) {
        User().AnswerBox(kLeftoverCalibration, platform::BoxAnswer::Yes);
        vecQuestions.push_back(kLeftoverCalibration + OriginText(CalFilePath()));
    }
    ExpectFinished(RunWizard());
    EXPECT_EQ(BoxTexts(), vecQuestions);

    const SimState after = Instrument().Snapshot();
    ExpectUpgraded(after, before.settings);
    EXPECT_EQ(after.installed, (SimVersion{16, 30}));
    EXPECT_EQ(after.matrix, before.matrix);
    if (row.bBlockCapture) {
        EXPECT_EQ(after.nvram, before.nvram) << DescribeDifference(after, before);
    } else {
        EXPECT_EQ(after.nvram.Records(), before.nvram.Records());
    }
}

INSTANTIATE_TEST_SUITE_P(Interruptions, InterruptedUpgradeTest, ::testing::ValuesIn(kInterruptions),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace e2e
