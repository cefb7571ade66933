// How far a run that did not complete had changed its instrument decides its
// exit code: a script must tell "try again later" from "recover it now".
#include "app/exit_codes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One row sets the flags of an outcome and the code expected for it. The rows are filled by
// position, so a field added in the middle would silently shift the flags of the rows below; new
// ones belong at the end with a default, as bInBootCode is.
struct EndCase {
    const char* pszName;
    bool bDownloadStarted;
    bool bFirmwareInstalled;
    // This one goes into the outcome, as the write-back that belongs to an upgrade, while
    // bRestoreStarted is handed over as a separate argument.
    bool bRestoreBegun;
    bool bRestoreStarted;  // --restore had begun on the instrument
    int nExpected;
    bool bInBootCode = false;
};

TEST(ExitCodesTest, ARunThatDidNotCompleteSaysHowFarItChangedItsInstrument) {
    // The flags are ranked: a download started but not installed gives kExitLeftChanged, and an
    // installed firmware lowers that to kExitIncomplete. The last row has the firmware in as well,
    // yet bInBootCode brings kExitLeftChanged back, so that flag must be weighed before the
    // installed one.
    const EndCase cases[] = {
        {"refused or failed before the download", false, false, false, false, kExitFailed},
        {"in its boot code, the download cut short", true, false, false, false, kExitLeftChanged},
        {"the firmware in, nothing written back", true, true, false, false, kExitIncomplete},
        {"the firmware in, the restore cut short", true, true, true, false, kExitIncomplete},
        {"no download wanted, the restore cut short", false, false, true, false, kExitIncomplete},
        {"a restore of the archive cut short", false, false, false, true, kExitIncomplete},
        {"the restore cut short on its way through the boot code", true, true, true, false, kExitLeftChanged, true},
    };
    for (const EndCase& c : cases) {
        // A new outcome for each row keeps a flag set by one row from leaking into the next.
        UpgradeOutcome outcome;
        outcome.bDownloadStarted = c.bDownloadStarted;
        outcome.bFirmwareInstalled = c.bFirmwareInstalled;
        outcome.bRestoreBegun = c.bRestoreBegun;
        outcome.bInBootCode = c.bInBootCode;
        EXPECT_EQ(IncompleteExitCode(outcome, c.bRestoreStarted), c.nExpected) << c.pszName;
    }
}

// A window keeps its exit code 0 after a fatal message; its log names the
// code the table gives the wizard's end.
TEST(ExitCodesTest, TheWizardsEndHasTheCodeAnUnattendedRunWouldGive) {
    // The rows have no flag for a started download; the loop derives it from bFirmwareInstalled,
    // as a firmware that is in must have been downloaded.
    struct WizardCase {
        const char* pszName;
        WizardEnd end;
        bool bFirmwareInstalled;
        bool bNotRestored;
        int nExpected;
    };
    const WizardCase cases[] = {
        {"finished, everything back", WizardEnd::Finished, true, false, kExitCompleted},
        {"finished, an item not back", WizardEnd::Finished, true, true, kExitIncomplete},
        {"cancelled before anything changed", WizardEnd::Cancelled, false, false, kExitCancelled},
        {"stopped with the firmware in", WizardEnd::Cancelled, true, false, kExitIncomplete},
        {"refused", WizardEnd::Failed, false, false, kExitFailed},
        {"failed with the firmware in", WizardEnd::Failed, true, true, kExitIncomplete},
    };
    for (const WizardCase& c : cases) {
        UpgradeOutcome outcome;
        outcome.bDownloadStarted = c.bFirmwareInstalled;
        outcome.bFirmwareInstalled = c.bFirmwareInstalled;
        // One name in the list is enough: with it a Finished end gives kExitIncomplete, without it
        // kExitCompleted.
        if (c.bNotRestored) {
            outcome.vecNotRestored = {"Feature Data"};
        }
        EXPECT_EQ(WizardEndCode(outcome, false, c.end), c.nExpected) << c.pszName;
    }
    // A download begun but not finished cannot be written as a row above, where both flags are set
    // together, so it is tried on its own. Even a Failed end must then give kExitLeftChanged and
    // not kExitFailed.
    UpgradeOutcome cut;
    cut.bDownloadStarted = true;
    EXPECT_EQ(WizardEndCode(cut, false, WizardEnd::Failed), kExitLeftChanged);
}

TEST(ExitCodesTest, CompleteMeansNothingOfTheInstrumentPending) {
    UpgradeOutcome outcome;
    outcome.bFirmwareInstalled = true;
    EXPECT_TRUE(outcome.IsComplete());
    EXPECT_EQ(OutcomeHeadline(outcome, false), "Firmware installation completed");
    // A pending capture leaves vecNotRestored empty, so AllBack() still holds while IsComplete()
    // does not. Code that asks whether the run is done must use IsComplete().
    outcome.strPendingId = "1234-20261224T214005Z";
    outcome.strPendingText = "1234-20261224T214005Z (Stalwart S/N 1234, firmware 16.05)";
    EXPECT_TRUE(outcome.AllBack());
    EXPECT_FALSE(outcome.IsComplete());
    EXPECT_EQ(OutcomeHeadline(outcome, false), "Firmware installed, but a capture of this instrument is still pending");
    // The command is built from the bare id; the longer text with model and serial number is for
    // reading and would not work as an argument.
    EXPECT_NE(OutcomeDetails(outcome).find("Write it back with: sondrel --restore 1234-20261224T214005Z"),
              std::string::npos);
    // With the capture gone, a skipped download alone might earn the up-to-date headline. The
    // unchecked calibration must keep it away.
    outcome.strPendingId.clear();
    outcome.bDownloadSkipped = true;
    outcome.bCalibrationUnchecked = true;
    EXPECT_NE(OutcomeHeadline(outcome, false), "Firmware already up to date; nothing was downloaded");
}

// The table --help ends with, and the manual page's EXIT STATUS is made of:
// every code once, in order, each meaning whole however it is wrapped, no
// line wider than a terminal.
TEST(ExitCodesTest, TheUsageTableHoldsEveryCodeWithItsWholeMeaningWithinEightyColumns) {
    std::istringstream lines(ExitCodesUsage());
    std::string strLine;
    ASSERT_TRUE(std::getline(lines, strLine));
    EXPECT_EQ(strLine, "Exit codes (a run in the window or --batch, --verify):");
    std::vector<std::string> vecEntries;
    while (std::getline(lines, strLine)) {
        EXPECT_LT(strLine.size(), 80u) << strLine;
        // An entry starts with two spaces, its digit and two more spaces, so its meaning begins at
        // column five and wrapped lines are indented by five. Dropping those five and joining with
        // one space gives back the unwrapped sentence.
        if (strLine.starts_with("     ") && !vecEntries.empty()) {
            vecEntries.back() += " " + strLine.substr(5);
        } else {
            vecEntries.push_back(strLine);
        }
    }
    const auto meanings = ExitCodeMeanings();
    // The two extra entries are the closing note on fleets: its two lines are not indented by five
    // spaces, so each is taken as an entry of its own.
    ASSERT_EQ(vecEntries.size(), meanings.size() + 2) << ExitCodesUsage();
    for (size_t n = 0; n < meanings.size(); ++n) {
        // The codes must run from 0 without a gap, because the table's position is used as the
        // code here.
        EXPECT_EQ(meanings[n].nCode, static_cast<int>(n));
        EXPECT_EQ(vecEntries[n], "  " + std::to_string(n) + "  " + meanings[n].pszMeaning);
    }
    EXPECT_EQ(meanings.back().nCode, kExitLeftChanged);
    EXPECT_EQ(vecEntries[meanings.size()] + " " + vecEntries.back(),
              "A fleet exits 0 when every instrument completed, else with the highest code of its runs, or the code of the "
              "run that stopped it (--canary, --stop-on-failure).");
}

}  // namespace
