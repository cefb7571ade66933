// Runs whose backup files name another instrument, or are gone, against the
// simulated instrument: nothing of one instrument reaches another, and the
// archive brings back what the temporary directory lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/archive_restore.h"
#include "support/upgrade_fixture.h"
#include "support/leftover_files.h"
#include "backup/backup_identity.h"
#include "backup/capture_archive.h"
#include "session/pending_capture.h"

namespace e2e {
namespace {

class ArchiveRunTest : public UpgradeFixture {
protected:
    // Backup files as an earlier run left them for the instrument of this
    // serial number.
    void LeaveBackupsOf(const std::string& strSerialNumber) {
        WriteFile(CalFilePath(), SoundCalibrationFile());
        WriteFile(XformFilePath(), SoundMatrixFile());
        BackupIdentity identity;
        identity.strSerialNumber = strSerialNumber;
        identity.strModel = "Stalwart";
        identity.strFirmware = "8.30";
        identity.strCapture = "blocks";
        identity.nTakenUnixSeconds = 1'700'000'000;
        identity.strPackage = "Stalwart 16.30";
        ASSERT_TRUE(WriteIdentityFile(IdentityPathFor(CalFilePath()), identity));
        ASSERT_TRUE(WriteIdentityFile(IdentityPathFor(XformFilePath()), identity));
    }
    // A run that the instrument's fault ends, then a reboot that empties the
    // temporary directory and a power cycle: the ID of the run's capture.
    std::string FailThenReboot() {
        StartRun(ConnectionOfInstrument());
        User().AnswerBox("", platform::BoxAnswer::Ok);
        EXPECT_EQ(RunWizard(), -1);
        const std::string strId = App().m_outcome.strArchiveId;
        EXPECT_FALSE(strId.empty());
        std::filesystem::remove_all(platform::GetTempPath());
        std::filesystem::create_directory(platform::GetTempPath());
        Instrument().Faults() = SimFaults{};
        Instrument().PowerOn();
        return strId;
    }
};

// Whatever the user would answer, another instrument's files are never
// offered: the run stops before anything is written and keeps them.
TEST_F(ArchiveRunTest, AnotherInstrumentsLeftoversChangeNothing) {
    MakeInstrument("stalwart-16.30");
    LeaveBackupsOf("1234");
    const std::string strCal = ReadFile(CalFilePath());
    const std::string strXform = ReadFile(XformFilePath());
    const SimState before = Instrument().Snapshot();
    const std::string strMessage = "Unable to download firmware.\nThe backup files of an incomplete upgrade in " +
                                   platform::GetTempPath() +
                                   "\nare of the instrument with serial number 1234; this one has serial number " +
                                   std::to_string(Instrument().Profile().nSerialNumber) +
                                   ".\nNothing has been changed. Connect instrument 1234 to finish its upgrade.";
    StartRun(ConnectionOfInstrument());
    User().AnswerBox(strMessage, platform::BoxAnswer::Ok);
    User().AnswerBox(kLeftoverMatrix, platform::BoxAnswer::Yes);
    User().AnswerBox(kLeftoverCalibration, platform::BoxAnswer::Yes);

    EXPECT_EQ(RunWizard(), -1);

    ExpectFatalEnd(strMessage);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{strMessage});
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.nvram, before.nvram);
    EXPECT_EQ(after.matrix, before.matrix);
    EXPECT_EQ(after.installed, before.installed);
    EXPECT_TRUE(after.image.nPackets == 0);
    EXPECT_EQ(ReadFile(CalFilePath()), strCal);
    EXPECT_EQ(ReadFile(XformFilePath()), strXform);
}

// An upgrade fails once its download is in; a reboot empties the temporary
// directory. The archive still holds the capture, and writing it back
// brings every item and the matrix home.
TEST_F(ArchiveRunTest, TheArchiveRestoresWhatAClearedTemporaryDirectoryLost) {
    MakeInstrument("stalwart-8.30", {{"power_at", "W"}});
    SetPackageValue("AllowChangeType", "Yes");
    const SimState before = Instrument().Snapshot();
    const std::string strId = FailThenReboot();
    ASSERT_TRUE(App().m_outcome.bFirmwareInstalled);
    ASSERT_NE(Instrument().Snapshot().nvram, before.nvram);
    StartRun(ConnectionOfInstrument());
    std::string strProblem;
    ASSERT_TRUE(PrepareRestore(App(), strId, strProblem)) << strProblem;
    ExpectFinished(RunWizard());

    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.nvram, before.nvram) << DescribeDifference(after, before);
    EXPECT_EQ(after.matrix, before.matrix);
    EXPECT_EQ(after.installed, (SimVersion{16, 30}));
    EXPECT_TRUE(App().m_outcome.IsComplete());
    EXPECT_FALSE(Exists(CalFilePath()));
    EXPECT_FALSE(Exists(XformFilePath()));
    const std::optional<ArchivedSet> set = CCaptureArchive().Find(strId);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->bRestored);
}

// A failed download, then a reboot that empties the temporary directory:
// the instrument is in its boot code and cannot say who it is until the
// download is in; then its pending capture is offered and written back.
TEST_F(ArchiveRunTest, ABootCodeRunWithoutBackupFilesWritesThePendingCaptureBackOnceItKnowsTheInstrument) {
    MakeInstrument("stalwart-8.30", {{"power_after_packets", "100"}});
    SetPackageValue("AllowChangeType", "Yes");
    const SimState before = Instrument().Snapshot();
    const std::string strId = FailThenReboot();
    const Connection connection = ConnectionOfInstrument();
    ASSERT_TRUE(connection.bInBootCode);
    StartRun(connection);
    User().AnswerBox(kArchivedCaptureQuestion, platform::BoxAnswer::Yes);
    ExpectFinished(RunWizard());

    ASSERT_EQ(User().Boxes().size(), 1u);
    const std::string& strQuestion = User().Boxes()[0].request.strText;
    EXPECT_NE(strQuestion.find("    Stalwart S/N " + std::to_string(Instrument().Profile().nSerialNumber) +
                               ", firmware 8.30, taken "),
              std::string::npos)
        << strQuestion;
    EXPECT_NE(strQuestion.find("line settings 9600 baud, parity None, stop bits 1"), std::string::npos);
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.nvram, before.nvram) << DescribeDifference(after, before);
    EXPECT_EQ(after.matrix, before.matrix);
    EXPECT_TRUE(App().m_outcome.IsComplete());
    EXPECT_TRUE(CCaptureArchive().Find(strId)->bRestored);
}

}  // namespace
}  // namespace e2e
