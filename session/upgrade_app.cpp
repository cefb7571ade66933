/*
 * Holds the run's shared state and fills it at start-up from setup.ini, the program's settings
 * files and the version resource. ReadConfiguration comes first: it sets the version and time-out
 * that SendClosingCommand depends on, and builds the title from what ReadVersionResource finds.
 * Missing values turn into defaults, while a problem with a file is kept as text in the object.
 */
#include "session/upgrade_app.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/version_info.h"
#include "protocol/instrument_commands.h"
#include "protocol/rate_list.h"

namespace {

// Every setup.ini value is read into a buffer of this size.
constexpr uint32_t kValueBufferSize = 80;
constexpr const char* kSection = "Setup";
constexpr const char* kSetupFile = "setup.ini";
constexpr int32_t kDefaultCommTimeout = 2000;
// What the connection page starts at instead of a rate it does not offer.
constexpr int32_t kRateForUnoffered = 9600;

CUpgradeApp* g_pInstance = nullptr;

std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// The first vsnprintf only measures and the second writes. The first uses up args, so the second
// needs the copy. A formatting error or an empty result gives an empty string.
std::string Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int nLength = std::vsnprintf(nullptr, 0, pszFormat, args);
    va_end(args);
    std::string strText(nLength > 0 ? static_cast<size_t>(nLength) : 0, '\0');
    if (nLength > 0) {
        // The size passed counts the terminating zero, for which std::string keeps room after its
        // last character.
        std::vsnprintf(strText.data(), strText.size() + 1, pszFormat, argsCopy);
    }
    va_end(argsCopy);
    return strText;
}

std::string ReadSetting(const char* pszKey, const char* pszDefault, const std::string& strIniPath) {
    char szValue[kValueBufferSize];
    platform::GetPrivateProfileString(kSection, pszKey, pszDefault, szValue, sizeof szValue, strIniPath);
    return szValue;
}

// The text's leading decimal integer, 0 when it has none (as atoi reads it,
// but without overflow).
int32_t LeadingInteger(const std::string& strText) {
    // strtol stops at the limits of long, and clamp then at those of int32_t. "115200" gives
    // 115200, "30.05" gives 30 and "xx.xx" gives 0.
    const long nValue = std::strtol(strText.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(nValue, INT32_MIN, INT32_MAX));
}

std::string UpperCase(std::string strText) {
    for (char& c : strText) {
        // toupper is undefined for negative values other than EOF, which a plain char above 127
        // can be; hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return strText;
}

}  // namespace

CUpgradeApp::CUpgradeApp() { g_pInstance = this; }

CUpgradeApp::~CUpgradeApp() {
    // An object that is no longer the registered one must not clear the pointer to a newer one.
    if (g_pInstance == this) {
        g_pInstance = nullptr;
    }
}

CUpgradeApp* CUpgradeApp::Instance() { return g_pInstance; }

void CUpgradeApp::ReadConfiguration(const std::vector<std::string>& vecSettingsFiles) {
    const std::string strDirectory = platform::GetCurrentDirectory();
    const std::string strIniPath = platform::FindFileIgnoringCase(strDirectory, kSetupFile);
    m_strPackageDir = strDirectory;
    m_strSetupPath.clear();
    m_strSetupProblem = platform::ProfileFileProblem(strIniPath);
    if (platform::CFile setup;
        m_strSetupProblem.empty() && setup.Open(strIniPath, platform::FileOpenMode::ReadShared)) {
        m_strSetupPath = strIniPath;
    }
    m_strSettingsProblem.clear();
    for (const std::string& strFile : vecSettingsFiles) {
        // The first problem found is kept; those of later files do not replace it.
        if (m_strSettingsProblem.empty()) {
            m_strSettingsProblem = platform::ProfileFileProblem(strFile);
        }
    }

    m_strUnit = ReadSetting("Unit", "Stalwart", strIniPath);
    m_strVersion = ReadSetting("Version", "xx.xx", strIniPath);
    m_strFirmwarePath = platform::FindFileIgnoringCase(strDirectory, ReadSetting("File", "os.a0", strIniPath));
    m_bAllowChangeType = UpperCase(ReadSetting("AllowChangeType", "No", strIniPath)) == "YES";
    m_bSimulatorOnly = UpperCase(ReadSetting("Simulator Only", "No", strIniPath)) == "YES";
    m_strDefaultRate = ReadSetting("Default Rate", "115200", strIniPath);
    m_nBaudRate = LeadingInteger(m_strDefaultRate);
    m_bDefaultRateOffered = IsOfferedRate(m_nBaudRate);
    if (!m_bDefaultRateOffered) {
        m_nBaudRate = kRateForUnoffered;
    }
    // 0 would let every read wait for ever, and less time out at once.
    m_nCommTimeout = platform::GetPrivateProfileInt(kSection, "Comm Timeout", kDefaultCommTimeout, strIniPath);
    if (m_nCommTimeout <= 0) {
        m_nCommTimeout = kDefaultCommTimeout;
    }
    m_strAccessWord = ReadSetting("Access Word", "", strIniPath);
    if (m_strAccessWord.empty()) {
        m_strAccessWord = ReadProgramSetting(vecSettingsFiles, "Access Word");
    }

    // Must come before the title is built, which would otherwise lack the name and version.
    ReadVersionResource();
    m_strTitle =
        Format("Halvard ADCP Firmware Upgrade Utility - %s v%s", m_strProductName.c_str(), m_strProductVersion.c_str());
}

void CUpgradeApp::ReadVersionResource() {
    platform::VersionResource resource;
    if (!platform::GetFileVersionInfo(platform::GetModuleFileName(), resource)) {
        return;
    }

    const void* pValue = nullptr;
    uint32_t nLength = 0;
    // The length is checked before the cast, so that a shorter block is not read as a whole
    // FixedFileInfo.
    if (platform::VerQueryValue(resource, "\\", pValue, nLength) && nLength >= sizeof(platform::FixedFileInfo)) {
        m_strProductVersion = platform::FormatProductVersion(*static_cast<const platform::FixedFileInfo*>(pValue));
    }

    if (platform::VerQueryValue(resource, "\\VarFileInfo\\Translation", pValue, nLength) &&
        nLength >= sizeof(uint32_t)) {
        uint32_t nTranslation;
        // Copied rather than read through a cast pointer, which would need pValue to be aligned
        // for a uint32_t.
        std::memcpy(&nTranslation, pValue, sizeof nTranslation);
        // The low half is the language and the high half the code page: 0x04B00409 asks for the
        // ProductName under 040904b0.
        const unsigned nLanguage = nTranslation & 0xFFFF;
        const unsigned nCodePage = nTranslation >> 16;
        const std::string strQuery = Format("\\StringFileInfo\\%04x%04x\\", nLanguage, nCodePage) + "ProductName";
        if (platform::VerQueryValue(resource, strQuery, pValue, nLength)) {
            m_strProductName = static_cast<const char*>(pValue);
        }
    }
}

void CUpgradeApp::SendClosingCommand() {
    // Chosen by the whole number that starts m_strVersion: "11.10" sends nothing, "30.05" writes a
    // command without waiting, and other versions write a different one and wait for two
    // characters. The default "xx.xx" reads as 0 and so takes the last way.
    switch (LeadingInteger(m_strVersion)) {
        case 11: break;
        case 30: m_serial.WriteString(kCmdClosingUnanswered); break;
        default: {
            const auto nTimeout = static_cast<uint32_t>(m_nCommTimeout);
            m_serial.WriteString(kCmdClosingAnswered);
            // The results are not used, so a missing answer does not change what follows. Each
            // wait gets the full time-out, 2000 ms by default.
            m_serial.WaitForChar(kClosingAnswerFirst, nTimeout);
            m_serial.WaitForChar(kClosingAnswerSecond, nTimeout);
            break;
        }
    }
}
