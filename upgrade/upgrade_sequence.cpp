#include <cstdio>
#include <cstring>

#include "app/upgrade_app.h"
#include "platform/files.h"
#include "platform/toolkit/message_box.h"
#include "protocol/firmware_version.h"
#include "protocol/instrument_commands.h"
#include "ui/question_texts.h"
#include "upgrade/upgrade_engine.h"

namespace {

// The instrument's wake-up banner after the restore, read line by line.
constexpr size_t kSelfTestLineSize = 512;

// The version line comes within this many lines of "PS0".
constexpr int kVersionLineLimit = 20;
constexpr const char* kMatrixName = "transformation matrix";

bool AskYesNo(const char* pszQuestion) {
    return platform::MessageBox(pszQuestion, platform::BoxIcon::Question, platform::BoxButtons::YesNo) ==
           platform::BoxAnswer::Yes;
}

}  // namespace

bool CUpgradeEngine::RunUpgrade() {
    char szInstalled[16];
    std::snprintf(szInstalled, sizeof szInstalled, "%d.%02d", m_app.m_nFwMajor, m_app.m_nFwMinor);
    UpgradeOutcome& outcome = m_app.m_outcome;

    if (!m_app.m_bRestoreOnly) {
        if (m_app.m_bSaveCalibration && (!CaptureNvram() || !EndIfRequiredItemsMissing())) {
            return false;
        }
        if (m_app.m_bSetupRecovery && !RecoverSetup()) {
            return false;
        }
        // The download is asked about only when the installed version reads
        // exactly as the package's; a unit in its boot code reads 0.00.
        if (m_app.m_strVersion != szInstalled || AskYesNo(kUpToDateQuestion)) {
            if (!DownloadFirmware(m_app.m_strFirmwarePath)) {
                return false;
            }
            outcome.bFirmwareInstalled = true;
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

    bool bRestoreCalibration = m_app.m_bSaveCalibration || m_app.m_bSetupRecovery || m_app.m_bRestoreOnly;
    if (!bRestoreCalibration && bCalibrationFound) {
        bRestoreCalibration = AskYesNo(kLeftoverCalibrationQuestion);
        if (!bRestoreCalibration) {
            // Kept for a later run; the rest of the sequence still runs.
            outcome.Keep(m_app.m_strCalFilePath);
        }
    }
    if (bRestoreCalibration) {
        if (!RestoreCalibration()) {
            return false;
        }
        if (m_bAllItemsRestored) {
            platform::CFile::Remove(m_app.m_strCalFilePath);
        } else {
            outcome.Keep(m_app.m_strCalFilePath);
        }
    }

    if (bMatrixFound && UseLeftoverMatrix(bRestoreCalibration)) {
        switch (RestoreTransformMatrix()) {
            case MatrixRestore::Verified:
                outcome.vecVerified.emplace_back(kMatrixName);
                platform::CFile::Remove(m_app.m_strXformFilePath);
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
    serial.WriteString(kCmdCR1);
    bool bClosingAnswered = WaitForAnswer(kPromptChar);
    serial.WriteString(kCmdKeepSettingsCr);
    bClosingAnswered = WaitForAnswer(kPromptChar) && bClosingAnswered;
    if (!bClosingAnswered) {
        outcome.vecUnconfirmed.emplace_back("the instrument did not answer the closing commands (CR1, CK)");
    }
    m_app.SendClosingCommand();
    return true;
}

bool CUpgradeEngine::UseLeftoverMatrix(bool bCalibrationTaken) {
    // A running instrument was asked about the file when its matrix was
    // read, and a restore writes back what was asked for.
    if (!m_app.m_bInBootCode || m_app.m_bRestoreOnly) {
        return true;
    }
    // The calibration file the user took was left by the same upgrade.
    if (bCalibrationTaken || AskYesNo(kLeftoverMatrixQuestion)) {
        return true;
    }
    m_app.m_outcome.Keep(m_app.m_strXformFilePath);
    return false;
}

void CUpgradeEngine::CheckInstalledFirmware() {
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdShowConfig);
    char szLine[kSelfTestLineSize] = {};
    bool bFound = false;
    for (int nLine = 0; nLine < kVersionLineLimit && !bFound; ++nLine) {
        serial.ReadLine(szLine, sizeof szLine);
        bFound = std::strstr(szLine, kFirmwareVersionMark) != nullptr;
    }
    int nMajor = 0;
    int nMinor = 0;
    const bool bRead = bFound && ParseFirmwareVersionLine(szLine, nMajor, nMinor);
    WaitForAnswer(kPromptChar);
    int nPackageMajor = 0;
    int nPackageMinor = 0;
    if (!bRead) {
        m_app.m_outcome.vecUnconfirmed.emplace_back("the firmware version could not be read after the download");
    } else if (!ParsePackageVersion(m_app.m_strVersion.c_str(), nPackageMajor, nPackageMinor) ||
               nMajor != nPackageMajor || nMinor != nPackageMinor) {
        char szText[128];
        std::snprintf(szText, sizeof szText, "the instrument reports firmware %d.%02d, not the package's %s", nMajor,
                      nMinor, m_app.m_strVersion.c_str());
        m_app.m_outcome.vecUnconfirmed.emplace_back(szText);
    }
}

bool CUpgradeEngine::ReadSelfTest() {
    m_app.m_serial.SendBreak(kBreakMillis);
    bool bTempOffsetFailed = false;
    char szLine[kSelfTestLineSize];
    while (m_app.m_serial.ReadLine(szLine, sizeof szLine) != nullptr) {
        if (std::strstr(szLine, "ERR") && std::strstr(szLine, "Failed") && std::strstr(szLine, "Temp. Offset")) {
            bTempOffsetFailed = true;
        }
        if (szLine[0] == kPromptChar) {
            break;
        }
    }
    return bTempOffsetFailed;
}
