#include <cstdio>
#include <cstring>

#include "app/upgrade_app.h"
#include "platform/files.h"
#include "platform/toolkit/message_box.h"
#include "protocol/instrument_commands.h"
#include "upgrade/upgrade_engine.h"

namespace {

// The instrument's wake-up banner after the restore, read line by line.
constexpr size_t kSelfTestLineSize = 512;

constexpr const char* kUpToDateQuestion = "The firmware is up to date. \n\nDownload anyway?";
constexpr const char* kLeftoverCalibrationQuestion =
    "A temporary calibration data file from an incomplete upgrade was found.\n\nUse this data?\n"
    "    Yes if an upgrade just failed.\n    No  for a file with old data.\n";

bool AskYesNo(const char* pszQuestion) {
    return platform::MessageBox(pszQuestion, platform::BoxIcon::Question, platform::BoxButtons::YesNo) ==
           platform::BoxAnswer::Yes;
}

}  // namespace

bool CUpgradeEngine::RunUpgrade() {
    char szInstalled[16];
    std::snprintf(szInstalled, sizeof szInstalled, "%d.%02d", m_app.m_nFwMajor, m_app.m_nFwMinor);

    if (m_app.m_bSaveCalibration && !CaptureNvram()) {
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
    }

    // What is restored after the download depends on the files that are
    // there now, not on whether a download took place.
    const bool bCalibrationFound = m_app.m_calFile.Open(m_app.m_strCalFilePath, platform::FileOpenMode::ReadShared);
    const bool bMatrixFound = m_app.m_xformFile.Open(m_app.m_strXformFilePath, platform::FileOpenMode::ReadShared);

    bool bRestoreCalibration = m_app.m_bSaveCalibration || m_app.m_bSetupRecovery;
    if (!bRestoreCalibration && bCalibrationFound) {
        if (!AskYesNo(kLeftoverCalibrationQuestion)) {
            // The file is kept for a later run; nothing more is sent.
            m_app.m_calFile.Close();
            m_app.m_xformFile.Close();
            return true;
        }
        bRestoreCalibration = true;
    }
    if (bRestoreCalibration) {
        m_app.m_calFile.Close();
        if (!RestoreCalibration()) {
            return false;
        }
        platform::CFile::Remove(m_app.m_strCalFilePath);
    }

    if (bMatrixFound) {
        m_app.m_xformFile.Close();
        // The file is the only copy of the matrix until the instrument has
        // taken it; a later run restores it from there.
        if (!RestoreTransformMatrix()) {
            return EndWithError("The " + m_app.m_strUnit +
                                " is not responding.  Please\ncycle the power, and restart the program.");
        }
        platform::CFile::Remove(m_app.m_strXformFilePath);
    }

    m_app.m_serial.Close();
    ReturnToLinkRate();

    const bool bTempOffsetFailed = ReadSelfTest();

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
    WaitForAnswer(kPromptChar);
    serial.WriteString(kCmdKeepSettingsCr);
    WaitForAnswer(kPromptChar);
    m_app.SendClosingCommand();
    return true;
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
