// The archive as the instruments' memory, through the days a field engineer
// has: an upgrade cut short, then the run after it answered yes or no, with
// the temporary directory kept or emptied by a restart, with another unit on
// the bench. A run says "completed" only when every capture of its
// instrument is back and read back equal.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "session/archive_restore.h"
#include "backup/capture_archive.h"
#include "session/pending_capture.h"
#include "session/run_files.h"
#include "support/upgrade_fixture.h"
#include "support/leftover_files.h"

namespace e2e {
namespace {

using platform::BoxAnswer;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kCompleted = "Firmware installation completed";

class PendingCaptureTest : public UpgradeFixture {
protected:
    // An upgrade the instrument's fault ends part-way, then a power cycle:
    // the run's capture in the archive.
    std::string FailedUpgrade(const std::string& strProfile, const Fields& fault) {
        MakeInstrument(strProfile, fault);
        m_before = Instrument().Snapshot();
        StartRun(ConnectionOfInstrument());
        User().AnswerBox("", BoxAnswer::Ok);
        EXPECT_EQ(RunWizard(), -1);
        const std::string strId = App().m_outcome.strArchiveId;
        EXPECT_FALSE(strId.empty());
        PowerCycle();
        return strId;
    }
    void PowerCycle() {
        Instrument().Faults() = SimFaults{};
        Instrument().PowerOn();
    }
    // A while after the last run, as a person starts the next: what the
    // instrument was still saying to a closed port has been said.
    void StartNextRun() {
        platform::Sleep(5000);
        StartRun(ConnectionOfInstrument());
    }
    // The PC restarted: its temporary directory is empty.
    static void EmptyTemporaryDirectory() {
        std::filesystem::remove_all(platform::GetTempPath());
        std::filesystem::create_directory(platform::GetTempPath());
    }
    // The next run, every question about the instrument's data answered
    // alike, no download wanted where the firmware is up to date already.
    intptr_t RunAnswering(BoxAnswer answer) {
        StartNextRun();
        for (const char* pszQuestion : {kLeftoverCalibration, kLeftoverMatrix, kArchivedCaptureQuestion}) {
            User().AnswerBox(pszQuestion, answer);
        }
        User().AnswerBox(kUpToDate, BoxAnswer::No);
        User().AnswerBox("", BoxAnswer::Ok);
        return RunWizard();
    }
    // What a run must bring home: the matrix, and what its family's capture
    // holds (the parameter blocks, or the records the setup recovery reads).
    void ExpectDataAsBefore(bool bBlocks = true) {
        const SimState after = Instrument().Snapshot();
        if (bBlocks) {
            EXPECT_EQ(after.nvram, m_before.nvram) << DescribeDifference(after, m_before);
        } else {
            EXPECT_EQ(after.nvram.Records(), m_before.nvram.Records());
        }
        EXPECT_EQ(after.matrix, m_before.matrix);
    }
    // A run that did not bring everything home says so and names the capture.
    void ExpectPending(const std::string& strId) {
        const UpgradeOutcome& outcome = App().m_outcome;
        EXPECT_FALSE(outcome.IsComplete());
        EXPECT_EQ(outcome.strPendingId, strId);
        EXPECT_NE(OutcomeHeadline(outcome, false), kCompleted);
        EXPECT_NE(OutcomeHeadline(outcome, false), "Firmware already up to date; nothing was downloaded");
        EXPECT_NE(OutcomeDetails(outcome).find("sondrel --restore " + strId), std::string::npos)
            << OutcomeDetails(outcome);
    }
    bool Asked(const std::string& strPrefix) const {
        for (const std::string& strText : BoxTexts()) {
            if (strText.rfind(strPrefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    static std::optional<ArchivedSet> Capture(const std::string& strId) { return CCaptureArchive().Find(strId); }

    SimState m_before;
};

struct FollowUp {
    const char* pszName;
    bool bEmptyTemporaryDirectory;
    BoxAnswer answer;
};

struct InterruptionRow {
    const char* pszName;
    const char* pszProfile;
    bool bAllowChangeType;  // the parameter-block family, upgraded across its type
    Fields fault;
};

void PrintTo(const InterruptionRow& row, std::ostream* pStream) { *pStream << row.pszName; }

// clang-format off
const InterruptionRow kInterruptions[] = {
    // A failed download: the unit waits in its boot code.
    {"BlocksDownload",         "stalwart-8.30",  true,  {{"power_after_packets", "100"}}},
    {"RecoveryDownload",       "stalwart-16.05", false, {{"power_after_packets", "100"}}},
    // The download went in, the restore did not.
    {"BlocksBeforeRestore",    "stalwart-8.30",  true,  {{"power_at", "W"}}},
    {"RecoveryBeforeRestore",  "stalwart-16.05", false, {{"power_at", "W"}}},
    // Power fails half-way through writing an item back.
    {"BlocksTornWrite",        "stalwart-8.30",  true,  {{"torn_write", "3"}}},
    {"RecoveryTornWrite",      "stalwart-16.05", false, {{"torn_write", "1"}}},
};
// clang-format on

class InterruptionFollowUpTest : public PendingCaptureTest, public ::testing::WithParamInterface<InterruptionRow> {};

// Whatever follows an interruption, the instrument's data comes home in the
// end, and no run says "completed" before it has. A "no" leaves the capture
// pending and says so; a later "yes" (or the restore it names) brings it home.
TEST_P(InterruptionFollowUpTest, NoRunSaysCompletedBeforeTheCaptureIsBack) {
    const InterruptionRow& row = GetParam();
    const FollowUp followUps[] = {
        {"yes", false, BoxAnswer::Yes},
        {"no, then yes", false, BoxAnswer::No},
        {"restart, yes", true, BoxAnswer::Yes},
        {"restart, no, then yes", true, BoxAnswer::No},
    };
    for (const FollowUp& followUp : followUps) {
        SCOPED_TRACE(followUp.pszName);
        ForgetArchive();
        EmptyTemporaryDirectory();
        if (row.bAllowChangeType) {
            SetPackageValue("AllowChangeType", "Yes");
        }
        const std::string strId = FailedUpgrade(row.pszProfile, row.fault);
        ASSERT_TRUE(Capture(strId) && Capture(strId)->IsPending());
        if (followUp.bEmptyTemporaryDirectory) {
            EmptyTemporaryDirectory();
        }

        intptr_t nResult = RunAnswering(followUp.answer);
        if (followUp.answer == BoxAnswer::No) {
            ExpectFinished(nResult);
            ExpectPending(strId);
            EXPECT_TRUE(Capture(strId)->IsPending());
            // Nothing the "no" run captured stands in for the pending one.
            for (const ArchivedSet& set : CCaptureArchive().List()) {
                EXPECT_TRUE(set.strId == strId || !set.IsPending()) << set.strId;
            }
            nResult = RunAnswering(BoxAnswer::Yes);
        }
        ExpectFinished(nResult);
        EXPECT_TRUE(App().m_outcome.IsComplete()) << OutcomeDetails(App().m_outcome);
        EXPECT_FALSE(Capture(strId)->IsPending());
        EXPECT_TRUE(Capture(strId)->bRestored);
        ExpectDataAsBefore(row.bAllowChangeType);
    }
}

INSTANTIATE_TEST_SUITE_P(Pending, InterruptionFollowUpTest, ::testing::ValuesIn(kInterruptions),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Unit 5150 loses power in its download; unit 6001, in its boot code, is
// connected next and every question answered yes. Once the download is in,
// 6001 says who it is: nothing of 5150 is written into it, and 5150's files
// stay for it.
TEST_F(PendingCaptureTest, AnotherUnitsLeftoversAreNeverWrittenIntoAUnitFromItsBootCode) {
    SetPackageValue("AllowChangeType", "Yes");
    FailedUpgrade("stalwart-8.30", {{"serial", "5150"}, {"power_after_packets", "100"}});
    const std::string strCal = ReadFile(CalFilePath());
    const std::string strXform = ReadFile(XformFilePath());
    MakeInstrument("boot-code", {{"serial", "6001"}});

    EXPECT_EQ(RunAnswering(BoxAnswer::Yes), -1);

    ASSERT_TRUE(Exit().Exited());
    const std::string strMessage = BoxTexts().back();
    EXPECT_NE(strMessage.find("serial number 5150; this one has serial number 6001"), std::string::npos) << strMessage;
    EXPECT_NE(strMessage.find("Nothing has been written back"), std::string::npos);
    EXPECT_FALSE(Asked(kLeftoverCalibration));
    EXPECT_FALSE(Instrument().Log().Contains(CSimLog::Kind::Event, "written"));
    EXPECT_FALSE(Instrument().Log().Contains(CSimLog::Kind::Received, "&V"));
    EXPECT_EQ(ReadFile(CalFilePath()), strCal);
    EXPECT_EQ(ReadFile(XformFilePath()), strXform);
    EXPECT_TRUE(App().m_outcome.bFirmwareInstalled);
    EXPECT_FALSE(App().m_outcome.IsComplete());
}

// The files a cut-short run kept are known as its capture's working copies,
// so one answer stands for both; once the temporary directory lost one, they
// are not the whole of it.
TEST_F(PendingCaptureTest, TheKeptFilesAreKnownAsThePendingCapturesCopies) {
    SetPackageValue("AllowChangeType", "Yes");
    FailedUpgrade("stalwart-8.30", {{"power_at", "W"}});
    for (const std::string& strPath : {CalFilePath(), XformFilePath()}) {
        EXPECT_TRUE(IsCopyOfPendingCapture(strPath, CCaptureArchive())) << strPath;
        EXPECT_FALSE(IsCopyOfPendingCapture(strPath, CCaptureArchive::For(true))) << strPath;
    }
    StartNextRun();
    MakeBackupFileNames(App());
    const std::optional<ArchivedSet> pending = CCaptureArchive().Pending("1388");
    ASSERT_TRUE(pending);
    EXPECT_TRUE(LeftoversAreCopiesOf(App(), *pending));
    std::filesystem::remove(XformFilePath());
    EXPECT_FALSE(LeftoversAreCopiesOf(App(), *pending));
}

// Unattended without --answer archived-capture: a unit from its boot code
// stops once it is identified, writes nothing and names the restore; a
// running unit refuses before anything changes.
TEST_F(PendingCaptureTest, WithoutAnAnswerThePendingCaptureStopsTheRunAndIsNamed) {
    SetPackageValue("AllowChangeType", "Yes");
    const std::string strId = FailedUpgrade("stalwart-8.30", {{"power_after_packets", "100"}});
    EmptyTemporaryDirectory();
    StartRun(ConnectionOfInstrument());
    App().m_bArchivedCaptureUnanswered = true;
    User().AnswerBox("", BoxAnswer::Ok);
    EXPECT_EQ(RunWizard(), -1);
    ASSERT_TRUE(Exit().Exited());
    EXPECT_NE(BoxTexts().back().find("sondrel --restore " + strId), std::string::npos) << BoxTexts().back();
    EXPECT_TRUE(App().m_outcome.bFirmwareInstalled);
    EXPECT_FALSE(App().m_outcome.bRestoreBegun);
    EXPECT_TRUE(Capture(strId)->IsPending());

    // Now running its firmware: refused at identification, nothing sent after.
    const uint64_t nTraffic = Traffic().Total();
    StartNextRun();
    App().m_bArchivedCaptureUnanswered = true;
    User().AnswerBox("", BoxAnswer::Ok);
    EXPECT_EQ(RunWizard(), -1);
    ExpectFatalEnd(BoxTexts().back());
    EXPECT_NE(BoxTexts().back().find("Nothing has been changed."), std::string::npos);
    EXPECT_NE(BoxTexts().back().find("--answer archived-capture=yes"), std::string::npos);
    EXPECT_GT(Traffic().Total(), nTraffic);
    EXPECT_FALSE(Exists(XformFilePath()));

    // With the restore it names, everything comes home.
    StartNextRun();
    std::string strProblem;
    ASSERT_TRUE(PrepareRestore(App(), strId, strProblem)) << strProblem;
    ExpectFinished(RunWizard());
    EXPECT_TRUE(App().m_outcome.IsComplete());
    ExpectDataAsBefore();
}

// An optional item the instrument refuses three times: the run names it and
// its capture stays pending. The restore it names is taken although the run
// kept its backup file: that file is the capture's own copy.
TEST_F(PendingCaptureTest, ARestoreOfTheCaptureARunNamedUsesTheFilesThatRunKept) {
    SetPackageValue("AllowChangeType", "Yes");
    MakeInstrument("stalwart-8.30", {{"refuse", "10:3"}});
    m_before = Instrument().Snapshot();
    StartRun(ConnectionOfInstrument());
    ExpectFinished(RunWizard());
    const std::string strId = App().m_outcome.strArchiveId;
    ExpectPending(strId);
    ASSERT_TRUE(Exists(CalFilePath()));

    // A rerun answered "no" does not call it done.
    RunAnswering(BoxAnswer::No);
    ExpectPending(strId);

    StartNextRun();
    std::string strProblem;
    ASSERT_TRUE(PrepareRestore(App(), strId, strProblem)) << strProblem;
    ExpectFinished(RunWizard());
    EXPECT_TRUE(App().m_outcome.IsComplete()) << OutcomeDetails(App().m_outcome);
    EXPECT_TRUE(Capture(strId)->bRestored);
    ExpectDataAsBefore();
}

// Recovered from its boot code, the unit goes back to the line settings it
// was captured at, not to those of its boot code.
TEST_F(PendingCaptureTest, ARecoveryAimsAtTheCapturesLineSettings) {
    SetPackageValue("AllowChangeType", "Yes");
    const std::string strId =
        FailedUpgrade("stalwart-8.30", {{"baud", "19200"}, {"parity", "2"}, {"power_after_packets", "100"}});
    EXPECT_EQ(Capture(strId)->identity.nBaudRate, 19200);
    EXPECT_EQ(Capture(strId)->identity.nParity, 2);
    ASSERT_TRUE(ConnectionOfInstrument().bInBootCode);
    RunAnswering(BoxAnswer::Yes);
    EXPECT_TRUE(App().m_outcome.IsComplete());
    EXPECT_EQ(App().m_nReturnBaudRate, 19200);
    EXPECT_EQ(App().m_nReturnParity, 2);
    EXPECT_EQ(App().m_nReturnStopBits, 0);
}

// A unit from its boot code with no capture of it anywhere: the firmware
// goes in, but nothing can tell whether its calibration survived.
TEST_F(PendingCaptureTest, ABootCodeUnitWithNoCaptureAnywhereIsNotCalledComplete) {
    MakeInstrument("boot-code");
    StartRun(ConnectionOfInstrument());
    ExpectFinished(RunWizard());
    EXPECT_TRUE(App().m_outcome.bCalibrationUnchecked);
    EXPECT_FALSE(App().m_outcome.IsComplete());
    EXPECT_EQ(OutcomeHeadline(App().m_outcome, false),
              "Firmware installed, but the instrument's calibration could not be checked");
}

// A unit from its boot code whose leftover file is declined: nothing vouches
// for its calibration, so the run does not call it complete, and the file
// stays.
TEST_F(PendingCaptureTest, ABootCodeUnitWhoseLeftoverIsDeclinedIsNotCalledComplete) {
    MakeInstrument("boot-code");
    WriteFile(CalFilePath(), SoundCalibrationFile());
    RunAnswering(BoxAnswer::No);
    EXPECT_TRUE(Asked(kLeftoverCalibration));
    EXPECT_TRUE(App().m_outcome.bCalibrationUnchecked);
    EXPECT_FALSE(App().m_outcome.IsComplete());
    EXPECT_TRUE(Exists(CalFilePath()));
}

// A leftover whose run ended before it reached the archive: replaced by a
// fresh capture only once the archive keeps it, retired, so that nothing
// offers it later as an upgrade's that did not finish.
TEST_F(PendingCaptureTest, ALeftoverTheArchiveDidNotHoldIsKeptBeforeItIsReplaced) {
    MakeInstrument("stalwart-16.30");
    WriteFile(XformFilePath(), SoundMatrixFile());
    BackupIdentity identity;
    identity.strSerialNumber = std::to_string(Instrument().Profile().nSerialNumber);
    identity.strModel = "Stalwart";
    identity.nTakenUnixSeconds = 1'700'000'000;
    ASSERT_TRUE(WriteIdentityFile(IdentityPathFor(XformFilePath()), identity));

    RunAnswering(BoxAnswer::No);
    EXPECT_TRUE(Asked(kLeftoverMatrix));
    EXPECT_FALSE(Asked(kArchivedCaptureQuestion));
    bool bKept = false;
    for (const ArchivedSet& set : CCaptureArchive().ForSerial(identity.strSerialNumber)) {
        if (set.identity.nTakenUnixSeconds == identity.nTakenUnixSeconds) {
            bKept = set.bHasMatrix && set.bRetired && !set.IsPending() &&
                    ReadFile(set.strFolder + "/halvard_xform.tmp") == SoundMatrixFile();
        }
    }
    EXPECT_TRUE(bKept);
    EXPECT_TRUE(App().m_outcome.strPendingId.empty());
}

// A retired capture is never offered again; its pending state ended
// without a write, for the reason given.
TEST_F(PendingCaptureTest, ARetiredCaptureIsNoLongerOffered) {
    SetPackageValue("AllowChangeType", "Yes");
    const std::string strId = FailedUpgrade("stalwart-8.30", {{"power_at", "W"}});
    EmptyTemporaryDirectory();
    std::string strError;
    ASSERT_TRUE(CCaptureArchive().Retire(*Capture(strId), "recalibrated at the factory", strError)) << strError;
    EXPECT_FALSE(CCaptureArchive().Retire(*Capture(strId), "again", strError));
    EXPECT_EQ(Capture(strId)->strRetiredReason, "recalibrated at the factory");

    RunAnswering(BoxAnswer::Yes);
    EXPECT_FALSE(Asked(kArchivedCaptureQuestion));
    EXPECT_TRUE(App().m_outcome.strPendingId.empty());
}

// Leftover files that are not what they claim, at the size of a real one or
// far larger: set aside under a name of their own, recorded in the archive,
// named to the user; the matrix is read afresh and the upgrade completes.
TEST_F(PendingCaptureTest, ALeftoverThatIsNotWhatItClaimsIsSetAsideAndNamed) {
    MakeInstrument("stalwart-16.30");
    m_before = Instrument().Snapshot();
    WriteFile(XformFilePath(), std::string("\x93\x11\xfe random bytes\n\x01", 19));
    {
        // Far larger than any capture, and holding nothing: sparse, so it
        // costs no disk.
        std::ofstream(CalFilePath()).close();
        std::filesystem::resize_file(CalFilePath(), 64ull << 20);
    }
    StartRun(ConnectionOfInstrument());
    User().AnswerBox(kUpToDate, BoxAnswer::Yes);
    User().AnswerBox("", BoxAnswer::Ok);
    ExpectFinished(RunWizard());

    EXPECT_FALSE(Asked(kLeftoverMatrix));
    EXPECT_FALSE(Asked(kLeftoverCalibration));
    for (const std::string& strPath : {XformFilePath(), CalFilePath()}) {
        EXPECT_TRUE(Exists(strPath + ".rejected")) << strPath;
        bool bNamed = false;
        for (const std::string& strText : BoxTexts()) {
            bNamed |= strText.find(strPath + ".rejected") != std::string::npos;
        }
        EXPECT_TRUE(bNamed) << strPath;
    }
    EXPECT_EQ(std::filesystem::file_size(CalFilePath() + ".rejected"), 64ull << 20);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(CCaptureArchive().Root()) / "rejected"));
    EXPECT_TRUE(App().m_outcome.IsComplete()) << OutcomeDetails(App().m_outcome);
    EXPECT_EQ(Instrument().Snapshot().matrix, m_before.matrix);
}

// The built-in simulator's captures live apart: a real unit of the same
// serial number is never offered one, nor can one be restored into it.
TEST_F(PendingCaptureTest, ASimulatedCaptureIsNeverOfferedToARealInstrument) {
    SetPackageValue("AllowChangeType", "Yes");
    MakeInstrument("stalwart-8.30", {{"power_at", "W"}});
    StartRun(ConnectionOfInstrument());
    App().m_bSimulatedInstrument = true;
    User().AnswerBox("", BoxAnswer::Ok);
    EXPECT_EQ(RunWizard(), -1);
    const std::string strId = App().m_outcome.strArchiveId;
    EXPECT_TRUE(CCaptureArchive::For(true).Find(strId));
    EXPECT_FALSE(CCaptureArchive().Find(strId));
    PowerCycle();
    EmptyTemporaryDirectory();

    RunAnswering(BoxAnswer::Yes);
    EXPECT_FALSE(Asked(kArchivedCaptureQuestion));

    StartNextRun();
    std::string strProblem;
    ASSERT_TRUE(PrepareRestore(App(), strId, strProblem)) << strProblem;
    User().AnswerBox("", BoxAnswer::Ok);
    EXPECT_EQ(RunWizard(), -1);
    EXPECT_NE(BoxTexts().back().find("a simulated instrument's; it is never written into a real one"),
              std::string::npos)
        << BoxTexts().back();
    EXPECT_FALSE(App().m_outcome.bRestoreBegun);
}

}  // namespace
}  // namespace e2e
