/*
 * Finds the program's ini files and reads single keys from them. ProgramSettingsFiles fixes the
 * order of precedence and ReadProgramSetting follows it separately for each key, so one file can
 * supply a value that an earlier one lacks.
 */
#include "session/program_settings.h"

#include <cstdint>

#include "platform/profile.h"
#include "platform/user_dirs.h"
#include "platform/version_info.h"

namespace {

constexpr const char* kFileName = "sondrel.ini";
// Each value is read into a buffer of this size, as setup.ini's are.
constexpr uint32_t kValueBufferSize = 80;

}  // namespace

std::string UserSettingsFile() { return platform::GetConfigHome() + "sondrel/" + kFileName; }

std::vector<std::string> ProgramSettingsFiles() {
    std::vector<std::string> vecFiles{UserSettingsFile()};
    const std::string strSystem = SONDREL_SYSTEM_SETTINGS;
    if (strSystem.starts_with('/')) {
        vecFiles.push_back(strSystem);
    }
    const std::string strProgram = platform::GetModuleFileName();
    const size_t nSlash = strProgram.rfind('/');
    if (nSlash != std::string::npos) {
        const std::string strFolder = strProgram.substr(0, nSlash + 1);
        // A relative system path is joined to the program's folder: ../etc/sondrel/sondrel.ini for
        // /opt/bin/sondrel gives /opt/bin/../etc/sondrel/sondrel.ini.
        if (!strSystem.starts_with('/')) {
            vecFiles.push_back(strFolder + strSystem);
        }
        vecFiles.push_back(strFolder + kFileName);
    }
    return vecFiles;
}

std::string ReadProgramSetting(const std::vector<std::string>& vecFiles, const std::string& strKey) {
    for (const std::string& strFile : vecFiles) {
        char szValue[kValueBufferSize];
        // An empty value counts as missing, so the next file is tried.
        if (platform::GetPrivateProfileString(kProgramSettingsSection, strKey, "", szValue, sizeof szValue, strFile) >
            0) {
            return szValue;
        }
    }
    return {};
}
