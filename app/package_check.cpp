#include "app/package_check.h"

#include "app/command_line.h"
#include "app/program_settings.h"
#include "app/upgrade_app.h"
#include "platform/last_error.h"
#include "platform/terminal_output.h"
#include "protocol/rate_list.h"
#include "backup/backup_file.h"
#include "upgrade/firmware_check.h"

namespace {

std::string FileName(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

std::string SetupProblem(const CUpgradeApp& app) {
    if (!app.m_strSetupPath.empty()) {
        return {};
    }
    return "There is no setup.ini in the package folder " + app.m_strPackageDir +
           ", so nothing tells which firmware to install.  Start the program in the folder of an upgrade "
           "package (sondrel --dir FOLDER).";
}

std::string FirmwareProblem(const CUpgradeApp& app) {
    CBackupFile firmware;
    if (!firmware.Open(app.m_strFirmwarePath, platform::FileOpenMode::ReadShared)) {
        return FirmwareOpenErrorText(app.m_strFirmwarePath, app.m_strPackageDir);
    }
    switch (CheckFirmwareFile(firmware)) {
        case FirmwareCheck::Sound: return {};
        case FirmwareCheck::NotSRecords:
            return app.m_strFirmwarePath + " does not appear to contain valid Motorola SRecords.";
        case FirmwareCheck::InvalidData: return "Invalid data found in firmware file " + app.m_strFirmwarePath + ".";
    }
    return {};
}

}  // namespace

std::string AccessWordProblem(const CUpgradeApp& app) {
    if (!app.m_strAccessWord.empty()) {
        return {};
    }
    return std::string(
               "No access word is set for the instrument's engineering mode, where its calibration is "
               "read.  Set it as \"Access Word=...\" in section [") +
           kProgramSettingsSection + "] of " + UserSettingsFile() + " (or in the package's setup.ini).";
}

std::string FindPackageProblems(const CUpgradeApp& app) {
    std::string strProblems;
    for (const std::string& strProblem : {SetupProblem(app), FirmwareProblem(app), AccessWordProblem(app)}) {
        if (!strProblem.empty()) {
            strProblems += (strProblems.empty() ? "" : "\n\n") + strProblem;
        }
    }
    return strProblems;
}

std::string FirmwareOpenErrorText(const std::string& strPath, const std::string& strPackageDir) {
    return "There was an error opening " + strPath + " (" + platform::SystemMessageText(platform::GetLastError()) +
           ").  Please confirm that the firmware file " + FileName(strPath) + " is in the package folder " +
           strPackageDir + ".";
}

std::string UnofferedRateText(const CUpgradeApp& app, const std::string& strInstead) {
    if (app.m_bDefaultRateOffered) {
        return {};
    }
    return "setup.ini's Default Rate \"" + app.m_strDefaultRate + "\" is not one of the offered rates (" +
           OfferedRatesText() + "); " + strInstead;
}

std::string UnofferedRateNote(const CUpgradeApp& app) {
    if (app.m_bDefaultRateOffered) {
        return {};
    }
    return "Default Rate \"" + app.m_strDefaultRate + "\" is not offered:\n" + std::to_string(app.m_nBaudRate) +
           " baud is set. Click Connect";
}

bool ReportPackageAtStart(const CUpgradeApp& app, const ProgramOptions& options, std::FILE* pErr) {
    const std::string strWarning = UnofferedRateText(
        app, options.bAutoDetect
                 ? "the settings are searched for"
                 : "the connection uses " + std::to_string(options.nBaudRate.value_or(app.m_nBaudRate)) + " baud");
    if (!strWarning.empty()) {
        platform::WriteTerminal(pErr, "sondrel: warning: " + strWarning + "\n");
    }
    const std::string strProblems = FindPackageProblems(app);
    if (!strProblems.empty()) {
        platform::WriteTerminal(pErr, "sondrel: " + strProblems + "\n");
    }
    return strProblems.empty();
}
