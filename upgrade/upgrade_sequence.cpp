#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "session/upgrade_app.h"
#include "platform/files.h"
#include "platform/toolkit/message_box.h"
#include "protocol/firmware_version.h"
#include "protocol/instrument_commands.h"
#include "protocol/reply_lines.h"
#include "session/question_texts.h"
#include "session/backup_origin.h"
#include "backup/capture_archive.h"
#include "session/pending_capture.h"
#include "upgrade/upgrade_engine.h"

namespace {

// The instrument's wake-up banner after the restore, read line by line.
constexpr size_t kSelfTestLineSize = 512;

// The version line comes within this many lines of "PS0".
constexpr int kVersionLineLimit = 20;
// The whole "PS0" answer, serial number and prompt included.
constexpr int kIdentityLineLimit = 40;
constexpr const char* kMatrixName = "transformation matrix";

// Any answer other than Yes counts as no, which leaves the download or the leftover file alone.
bool AskYesNo(const std::string& strQuestion) {
    return platform::MessageBox(strQuestion, platform::BoxIcon::Question, platform::BoxButtons::YesNo) ==
           platform::BoxAnswer::Yes;
}

}  // namespace

bool CUpgradeEngine::RunUpgrade() {
    const std::string strInstalled = FirmwareVersionText(m_app.m_nFwMajor, m_app.m_nFwMinor);
    UpgradeOutcome& outcome = m_app.m_outcome;

    if (!m_app.m_bRestoreOnly) {
        // A pending capture taken up at identification is what goes back:
        // the instrument holds nothing worth a capture of its own, unless
        // that capture has no calibration to give it.
        if (!m_app.m_bPendingTaken || !m_app.m_bPendingHasCalibration) {
            if (m_app.m_bSaveCalibration && (!CaptureNvram() || !EndIfRequiredItemsMissing())) {
                return false;
            }
            if (m_app.m_bSetupRecovery && !RecoverSetup()) {
                return false;
            }
            if (!ArchiveCapture()) {
                return false;
            }
        }
        // The download is asked about only when the installed version reads
        // exactly as the package's; a unit in its boot code reads 0.00.
        if (m_app.m_strVersion != strInstalled || AskYesNo(kUpToDateQuestion)) {
            if (!DownloadFirmware(m_app.m_strFirmwarePath)) {
                return false;
            }
            outcome.bFirmwareInstalled = true;
            if (m_app.m_bInBootCode && !IdentifyAfterDownload()) {
                return false;
            }
        } else {
            outcome.bDownloadSkipped = true;
        }
    }

    // What is restored after the download depends on the files that are
    // there now, not on whether a download took place.
    const bool bCalibrationFound = m_app.m_calFile.Open(m_app.m_strCalFilePath, platform::FileOpenMode::ReadShared);
    const bool bMatrixFound = m_app.m_xformFile.Open(m_app.m_strXformFilePath, platform::FileOpenMode::ReadShared);
    m_app.m_calFile.Close();
    m_app.m_xformFile.Close();

    m_app.m_bRestoreStarted = m_app.m_bRestoreOnly;
    // An archived set is written back as it is, without a question: its own
    // question was asked, or --restore named it.
    const bool bArchivedSet = m_app.m_bRestoreOnly || m_app.m_bPendingTaken;
    bool bRestoreCalibration = bArchivedSet ? bCalibrationFound : m_app.m_bSaveCalibration || m_app.m_bSetupRecovery;
    if (!bRestoreCalibration && bCalibrationFound) {
        bRestoreCalibration = AskYesNo(kLeftoverCalibrationQuestion + OriginText(m_app.m_strCalFilePath));
        if (!bRestoreCalibration) {
            // Kept for a later run; the rest of the sequence still runs.
            outcome.Keep(m_app.m_strCalFilePath);
        }
    }
    // A unit from its boot code is whole again only if something went back.
    bool bRestoredAny = false;
    if (bRestoreCalibration) {
        bRestoredAny = true;
        m_restoredCalibration = LeftoverIdentity(m_app.m_strCalFilePath);
        if (!RestoreCalibration()) {
            return false;
        }
        if (m_bAllItemsRestored) {
            RemoveBackupFile(m_app.m_strCalFilePath);
        } else {
            outcome.Keep(m_app.m_strCalFilePath);
        }
    }

    if (bMatrixFound && UseLeftoverMatrix(bRestoreCalibration)) {
        bRestoredAny = true;
        m_restoredMatrix = LeftoverIdentity(m_app.m_strXformFilePath);
        switch (RestoreTransformMatrix()) {
            case MatrixRestore::Verified:
                outcome.vecVerified.emplace_back(kMatrixName);
                RemoveBackupFile(m_app.m_strXformFilePath);
                break;
            case MatrixRestore::Differs:
                outcome.vecNotRestored.emplace_back(kMatrixName);
                outcome.Keep(m_app.m_strXformFilePath);
                break;
            case MatrixRestore::NotConfirmed:
                // The file is the only copy of the matrix until the
                // instrument has taken it; a later run restores it from there.
                return EndWithError("The " + m_app.m_strUnit +
                                    " is not responding.  Please\ncycle the power, and restart the program.");
        }
    }

    m_app.m_serial.Close();
    ReturnToLinkRate();

    const bool bTempOffsetFailed = ReadSelfTest();
    if (outcome.bFirmwareInstalled) {
        CheckInstalledFirmware();
    }

    CSerial& serial = m_app.m_serial;
    if (m_app.m_bOrvietaFinish) {
        serial.WriteString(kCmdOrvietaFinish);
        WaitForAnswer(kPromptChar);
    }
    if (bTempOffsetFailed) {
        serial.WriteString(kCmdClearTempOffset);
        WaitForAnswer(kPromptChar);
    }
    serial.WriteString(kCmdBeforeKeepSettings);
    bool bClosingAnswered = WaitForAnswer(kPromptChar);
    serial.WriteString(kCmdKeepSettingsCr);
    bClosingAnswered = WaitForAnswer(kPromptChar) && bClosingAnswered;
    if (!bClosingAnswered) {
        outcome.vecUnconfirmed.emplace_back("the instrument did not answer the closing commands (CR1, CK)");
    }
    m_app.SendClosingCommand();
    if (outcome.AllBack()) {
        MarkArchivedSetRestored();
    }
    // Nothing vouches for its calibration: no capture of it went back.
    outcome.bCalibrationUnchecked = m_app.m_bInBootCode && outcome.bFirmwareInstalled && !bRestoredAny;
    NotePendingCapture(m_app);
    return true;
}

bool CUpgradeEngine::UseLeftoverMatrix(bool bCalibrationTaken) {
    // A running instrument was asked about the file when its matrix was
    // read, and a restore writes back what was asked for.
    if (!m_app.m_bInBootCode || m_app.m_bRestoreOnly || m_app.m_bPendingTaken) {
        return true;
    }
    // The calibration file the user took was left by the same upgrade.
    // Its record was noted before the restore removed the file.
    const std::optional<BackupIdentity> matrix = LeftoverIdentity(m_app.m_strXformFilePath);
    const bool bSameInstrument = bCalibrationTaken && matrix && !matrix->strSerialNumber.empty() &&
                                 m_restoredCalibration &&
                                 m_restoredCalibration->strSerialNumber == matrix->strSerialNumber;
    if (bSameInstrument || AskYesNo(kLeftoverMatrixQuestion + OriginText(m_app.m_strXformFilePath))) {
        return true;
    }
    m_app.m_outcome.Keep(m_app.m_strXformFilePath);
    return false;
}

void CUpgradeEngine::CheckInstalledFirmware() {
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdShowConfig);
    char szLine[kSelfTestLineSize] = {};
    const bool bFound = ReadLinesUntilMark(serial, szLine, sizeof szLine, kFirmwareVersionMark, kVersionLineLimit);
    int nMajor = 0;
    int nMinor = 0;
    const bool bRead = bFound && ParseFirmwareVersionLine(szLine, nMajor, nMinor);
    WaitForAnswer(kPromptChar);
    if (bRead) {
        m_app.m_outcome.strFirmwareAfter = FirmwareVersionText(nMajor, nMinor);
    }
    int nPackageMajor = 0;
    int nPackageMinor = 0;
    if (!bRead) {
        m_app.m_outcome.vecUnconfirmed.emplace_back("the firmware version could not be read after the download");
    } else if (!ParsePackageVersion(m_app.m_strVersion.c_str(), nPackageMajor, nPackageMinor) ||
               nMajor != nPackageMajor || nMinor != nPackageMinor) {
        char szText[128];
        std::snprintf(szText, sizeof szText, "the instrument reports firmware %s, not the package's %s",
                      FirmwareVersionText(nMajor, nMinor).c_str(), m_app.m_strVersion.c_str());
        m_app.m_outcome.vecUnconfirmed.emplace_back(szText);
    }
}

// Sends a break and reads the banner until a line begins with the prompt or ReadLine returns null.
// The result tells RunUpgrade whether to send the command that clears the temperature offset.
bool CUpgradeEngine::ReadSelfTest() {
    m_app.m_serial.SendBreak(kBreakMillis);
    bool bTempOffsetFailed = false;
    char szLine[kSelfTestLineSize];
    while (m_app.m_serial.ReadLine(szLine, sizeof szLine) != nullptr) {
        // All three texts have to be on the same line; a failure of another test does not count.
        // Reading goes on after a match so that the rest of the banner is consumed.
        if (std::strstr(szLine, "ERR") && std::strstr(szLine, "Failed") && std::strstr(szLine, "Temp. Offset")) {
            bTempOffsetFailed = true;
        }
        if (szLine[0] == kPromptChar) {
            break;
        }
    }
    return bTempOffsetFailed;
}

bool CUpgradeEngine::ArchiveCapture() {
    const bool bCalibration = m_app.m_bSaveCalibration || m_app.m_bSetupRecovery;
    const std::string strMatrix = m_app.m_bMatrixCaptured ? m_app.m_strXformFilePath : std::string();
    if (!bCalibration && strMatrix.empty()) {
        return true;
    }
    BackupIdentity identity = LeftoverIdentity(bCalibration ? m_app.m_strCalFilePath : m_app.m_strXformFilePath)
                                  .value_or(CurrentIdentity(m_app, ""));
    // Never in the place of the capture that is still to go back.
    identity.strTakenWhilePending = m_app.m_strPendingId;
    std::string strError;
    CCaptureArchive archive = RunArchive(m_app);
    m_app.m_outcome.strArchiveId =
        archive.Store(identity, bCalibration ? m_app.m_strCalFilePath : "", strMatrix, strError);
    if (const std::optional<ArchivedSet> set = archive.Find(m_app.m_outcome.strArchiveId)) {
        for (const uint8_t nId : set->vecItemIds) {
            if (const NvramItem* pItem = m_items.FindById(nId)) {
                m_app.m_outcome.vecCaptured.emplace_back(pItem->name);
            }
        }
        if (set->bHasMatrix) {
            m_app.m_outcome.vecCaptured.emplace_back(kMatrixName);
        }
        // The files beside the temporary backups say which entry they are the
        // working copies of, so a later run takes them for that one.
        for (const std::string& strPath : {bCalibration ? m_app.m_strCalFilePath : std::string(), strMatrix}) {
            if (!strPath.empty() && !WriteIdentityFile(IdentityPathFor(strPath), set->identity)) {
                return EndWithError("The calibration could not be kept in the archive:\nCannot write " +
                                    IdentityPathFor(strPath) + "\nNothing has been downloaded.");
            }
        }
    }
    if (m_app.m_outcome.strArchiveId.empty()) {
        // The temporary directory is no place to keep the only copy.
        return EndWithError("The calibration could not be kept in the archive:\n" + strError +
                            "\nNothing has been downloaded.");
    }
    return true;
}

void CUpgradeEngine::MarkArchivedSetRestored() {
    CCaptureArchive archive = RunArchive(m_app);
    std::string strError;
    if (!m_app.m_outcome.strArchiveId.empty()) {
        if (const std::optional<ArchivedSet> set = archive.Find(m_app.m_outcome.strArchiveId)) {
            archive.MarkRestored(*set, strError);
        }
    }
    // A leftover or restored set: the one its records name, and only when
    // every file it holds went back in this run.
    const auto fnSame = [](const std::optional<BackupIdentity>& restored, const ArchivedSet& set) {
        return restored && restored->strSerialNumber == set.identity.strSerialNumber &&
               restored->nTakenUnixSeconds == set.identity.nTakenUnixSeconds;
    };
    for (const std::optional<BackupIdentity>& restored : {m_restoredCalibration, m_restoredMatrix}) {
        if (!restored || restored->strSerialNumber.empty()) {
            continue;
        }
        for (const ArchivedSet& set : archive.ForSerial(restored->strSerialNumber)) {
            const bool bCalibrationBack = !set.bHasCalibration || fnSame(m_restoredCalibration, set);
            const bool bMatrixBack = !set.bHasMatrix || fnSame(m_restoredMatrix, set);
            if (fnSame(restored, set) && bCalibrationBack && bMatrixBack) {
                archive.MarkRestored(set, strError);
            }
        }
    }
}

bool CUpgradeEngine::IdentifyAfterDownload() {
    // The boot code cannot say who the instrument is; its new firmware can,
    // and nothing of a backup goes in before it has.
    ReturnToLinkRate();
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdShowConfig);
    char szLine[kSelfTestLineSize] = {};
    int nSerialNumber = -1;
    // The wake-up banner may still be on its way ahead of the answer.
    for (int nLine = 0; nLine < kIdentityLineLimit && serial.ReadLine(szLine, sizeof szLine) != nullptr; ++nLine) {
        ParseSerialNumberLine(szLine, nSerialNumber);
        if (szLine[0] == kPromptChar && nSerialNumber >= 0) {
            break;
        }
    }
    ParseSerialNumberLine(szLine, nSerialNumber);
    serial.FlushInput();
    const std::string strFolder = platform::GetTempPath();
    if (nSerialNumber < 0) {
        return EndWithError("The firmware is installed, but the " + m_app.m_strUnit +
                            " did not report its serial number,\nso nothing has been written back into it. The "
                            "backup files stay in " +
                            strFolder + ".\nRun the program again to restore them.");
    }
    m_app.m_nSerialNumber = nSerialNumber;
    const std::optional<ArchivedSet> pending = FindPendingCapture(m_app);
    for (const std::string& strPath : {m_app.m_strCalFilePath, m_app.m_strXformFilePath}) {
        const std::string strOther = ForeignSerialNumber(m_app, strPath);
        if (!strOther.empty()) {
            return EndWithError(
                "The firmware is installed, but the backup files of an incomplete upgrade in " + strFolder +
                "\nare of the instrument with serial number " + strOther + "; this one has serial number " +
                std::to_string(nSerialNumber) + ".\nNothing has been written back. Connect instrument " + strOther +
                " to finish its upgrade." +
                (pending ? "\nThis instrument's own capture is pending: " + DescribeArchivedSet(*pending) +
                               "\nWrite it back with\n    sondrel --restore " + pending->strId
                         : std::string()));
        }
    }
    if (!pending) {
        return true;
    }
    m_app.m_strPendingId = pending->strId;
    if (LeftoversAreCopiesOf(m_app, *pending)) {
        ReturnToCaptureSettings(m_app, pending->identity);
        return true;
    }
    if (m_app.m_bArchivedCaptureUnanswered) {
        return EndWithError(ArchivedCaptureUnanswered(*pending, true));
    }
    if (!AskYesNo(ArchivedCaptureQuestion(*pending))) {
        return true;
    }
    std::string strError;
    if (!TakePendingCapture(m_app, *pending, strError)) {
        return EndWithError("The firmware is installed, but the capture " + pending->strId +
                            " could not be taken out of the archive:\n" + strError);
    }
    return true;
}
