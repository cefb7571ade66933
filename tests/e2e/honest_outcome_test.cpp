#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/upgrade_fixture.h"

namespace e2e {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kCompleted = "Firmware installation completed";
constexpr const char* kIncomplete = "Firmware installed, but not everything was restored";

class HonestOutcomeTest : public UpgradeFixture {
protected:
    // A Stalwart 8.30 upgraded to the package's 16.30, its items captured
    // from the parameter blocks.
    SimState UpgradeBlockCaptureUnit(const Fields& faults) {
        // A run before lets go of its port first.
        EndRun();
        MakeInstrument("stalwart-8.30", faults);
        SetPackageValue("AllowChangeType", "Yes");
        const SimState before = Instrument().Snapshot();
        StartRun(ConnectionOfInstrument());
        m_nResult = RunWizard();
        return before;
    }
    std::string FinishText(int nId) {
        const platform::ScreenView* pFinish = User().LastScreen(kDialogFinish);
        return pFinish ? pFinish->Text(nId) : std::string("<no finish page>");
    }
    // The progress page showed this text at some time.
    bool ProgressShowed(const std::string& strText) {
        for (const std::string& strShown :
             User().ValuesOf(kDialogProgress, kProgressStepText, platform::Change::Text)) {
            if (strShown.find(strText) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    intptr_t m_nResult = 0;
};

// An item the instrument stores wrongly once is caught by its read-back,
// written again and then verified: nothing is lost and the run is complete.
TEST_F(HonestOutcomeTest, AnItemStoredWronglyOnceIsWrittenAgainAndVerified) {
    const SimState before = UpgradeBlockCaptureUnit({{"corrupt", "2:1"}});

    ExpectFinished(m_nResult);
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.nvram, before.nvram) << DescribeDifference(after, before);
    EXPECT_TRUE(App().m_outcome.IsComplete());
    EXPECT_EQ(FinishText(kFinishText), kCompleted);
    EXPECT_NE(FinishText(kFinishDetails).find("Tilt Data"), std::string::npos);
    EXPECT_FALSE(Exists(CalFilePath()));
    // The quiet steps show on the bar: the four parameter blocks read, then
    // twelve items written and twelve read back, whatever was written again.
    const std::vector<std::string> vecRanges = User().ValuesOf(kDialogProgress, kProgressBar, platform::Change::Range);
    ASSERT_EQ(vecRanges.size(), 3u);
    EXPECT_EQ(vecRanges[0], "0..4");
    EXPECT_EQ(vecRanges[2], "0..24");
    EXPECT_EQ(User().ValuesOf(kDialogProgress, kProgressBar, platform::Change::Position).back(), "24");
}

// An item that is not required and never reads back right is named on the
// progress and finish pages, its backup file is kept, and the run does not
// say "completed".
TEST_F(HonestOutcomeTest, AnOptionalItemThatIsNotRestoredIsNamedAndItsBackupKept) {
    struct Case {
        const char* pszFault;
        const char* pszValue;
        std::string strName;
    };
    // Frequency Data is the first item of its region: no other item's bytes
    // cover its own.
    for (const Case& c : {Case{"refuse", "10:3", "System Mode"}, Case{"corrupt", "12:3", "Frequency Data"}}) {
        SCOPED_TRACE(c.pszFault);
        // The case before left its capture pending, as it should.
        ForgetArchive();
        UpgradeBlockCaptureUnit({{c.pszFault, c.pszValue}});

        ExpectFinished(m_nResult);
        EXPECT_EQ(App().m_outcome.vecNotRestored, std::vector<std::string>{c.strName});
        EXPECT_TRUE(ProgressShowed("    " + c.strName + " not restored.\n"));
        EXPECT_EQ(FinishText(kFinishText), kIncomplete);
        const std::string strDetails = FinishText(kFinishDetails);
        EXPECT_NE(strDetails.find("Not restored: " + c.strName + "."), std::string::npos) << strDetails;
        EXPECT_NE(strDetails.find(CalFilePath()), std::string::npos) << strDetails;
        EXPECT_TRUE(Exists(CalFilePath()));
    }
}

// A required item that never reads back right ends the program with its
// message, and its backup stays for the next run.
TEST_F(HonestOutcomeTest, ARequiredItemThatNeverReadsBackRightEndsTheRunWithItsBackupKept) {
    const std::string strMessage =
        "An error occured trying to restore Beam Data to the NVRAM\nPlease attempt to restore the calibration data\n"
        "again, by re-running this utility.\n";
    MakeInstrument("stalwart-8.30", {{"corrupt", "1:3"}});
    SetPackageValue("AllowChangeType", "Yes");
    StartRun(ConnectionOfInstrument());
    User().AnswerBox(strMessage, platform::BoxAnswer::Ok);

    EXPECT_EQ(RunWizard(), -1);
    ExpectFatalEnd(strMessage);
    EXPECT_TRUE(Exists(CalFilePath()));
    // Nothing the run says of itself afterwards may read as completed.
    const UpgradeOutcome& outcome = App().m_outcome;
    EXPECT_TRUE(outcome.bFirmwareInstalled);
    EXPECT_FALSE(outcome.IsComplete());
    EXPECT_EQ(outcome.vecNotRestored, std::vector<std::string>{"Beam Data"});
    EXPECT_EQ(OutcomeHeadline(outcome, false),
              "Firmware installed, but the upgrade ended before everything was restored");
    EXPECT_NE(std::find(outcome.vecKeptBackups.begin(), outcome.vecKeptBackups.end(), CalFilePath()),
              outcome.vecKeptBackups.end());
}

// The capture found no Tilt Data: the download would destroy what could not
// be saved, so nothing is downloaded and the instrument is as it was.
TEST_F(HonestOutcomeTest, ARequiredItemTheCaptureDidNotFindStopsBeforeTheDownload) {
    const std::string strMessage =
        "Unable to download firmware.\nNot found in the Stalwart's NVRAM: Tilt Data.\nNothing has been changed. "
        "Please contact Halvard Customer Service\nfor further help.";
    MakeInstrument("stalwart-8.30", {{"missing", "2"}});
    SetPackageValue("AllowChangeType", "Yes");
    const SimState before = Instrument().Snapshot();
    StartRun(ConnectionOfInstrument());
    User().AnswerBox(strMessage, platform::BoxAnswer::Ok);

    EXPECT_EQ(RunWizard(), -1);
    ExpectFatalEnd(strMessage);
    const SimState after = Instrument().Snapshot();
    EXPECT_TRUE(after.image.nPackets == 0);
    EXPECT_TRUE(after.bFirmwareValid);
    EXPECT_EQ(after.nvram, before.nvram);
    EXPECT_EQ(after.matrix, before.matrix);
    // Nothing has changed: no file is left for a later run to offer.
    EXPECT_FALSE(Exists(CalFilePath()));
    EXPECT_FALSE(Exists(XformFilePath()));
}

// Closing commands without an answer, and a matrix the instrument never
// keeps, are named; the run is not complete.
TEST_F(HonestOutcomeTest, UnansweredClosingCommandsAndAMatrixNotKeptAreNamed) {
    struct Case {
        const char* pszName;
        Fields faults;
        std::vector<std::string> vecNotRestored;
        std::vector<std::string> vecUnconfirmed;
        bool bMatrixFileKept;
    };
    const Case cases[] = {
        // CR1 comes in the restore's own closing steps first, then at the end.
        {"ClosingUnanswered",
         {{"power_at", "CR"}, {"power_occurrence", "2"}},
         {},
         {"the instrument did not answer the closing commands (CR1, CK)"},
         false},
        {"MatrixNotKept", {{"matrix_not_taken", "3"}}, {"transformation matrix"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ForgetArchive();
        UpgradeBlockCaptureUnit(c.faults);

        ExpectFinished(m_nResult);
        EXPECT_EQ(App().m_outcome.vecNotRestored, c.vecNotRestored);
        EXPECT_EQ(App().m_outcome.vecUnconfirmed, c.vecUnconfirmed);
        EXPECT_EQ(FinishText(kFinishText), kIncomplete);
        EXPECT_EQ(Exists(XformFilePath()), c.bMatrixFileKept);
    }
}

}  // namespace
}  // namespace e2e
