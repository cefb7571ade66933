/*
 * Checks the upgrade package and the program's settings before a run, and words what it finds for
 * the user. The checks return text, where an empty string means that nothing was found.
 * FindPackageProblems joins the separate checks into one text, and ReportPackageAtStart prints it
 * after any warning about the default rate. For a package meant for simulated instruments only,
 * HoldToSimulatorsForPackage sets the limits in the port layer, and SimulatorOnlyProblem explains
 * why a given port will not do.
 */
#include "app/package_check.h"

#include <cctype>
#include <string_view>

#include "app/command_line.h"
#include "app/input_text.h"
#include "session/program_settings.h"
#include "session/upgrade_app.h"
#include "platform/durable_files.h"
#include "platform/last_error.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_map.h"
#include "platform/profile.h"
#include "platform/terminal_output.h"
#include "protocol/rate_list.h"
#include "backup/backup_file.h"
#include "session/pending_capture.h"
#include "upgrade/firmware_check.h"

namespace {

// A unit's name in setup.ini, as the splash page shows it.
constexpr size_t kMaxUnitLength = 32;
// Read whole, so that an overlong value is found rather than cut.
constexpr uint32_t kSetupValueBuffer = 4096;

std::string SetupProblem(const CUpgradeApp& app) {
    // A setup.ini that is there but unreadable is told first, so that it is not reported as
    // missing.
    if (!app.m_strSetupProblem.empty()) {
        return "The package's setup.ini cannot be read: " + app.m_strSetupProblem +
               ".  Start the program in the folder of an upgrade package (sondrel --dir FOLDER).";
    }
    if (!app.m_strSetupPath.empty()) {
        return {};
    }
    return "There is no setup.ini in the package folder " + app.m_strPackageDir +
           ", so nothing tells which firmware to install.  Start the program in the folder of an upgrade "
           "package (sondrel --dir FOLDER).";
}

std::string SetupValue(const CUpgradeApp& app, const char* pszKey) {
    std::string strValue(kSetupValueBuffer, '\0');
    // The buffer is cut to the length the call returns. With "" as the default, a missing key and
    // an empty value look the same to the caller.
    strValue.resize(
        platform::GetPrivateProfileString("Setup", pszKey, "", strValue.data(), kSetupValueBuffer, app.m_strSetupPath));
    return strValue;
}

bool IsUnitName(const std::string& strUnit) {
    // The limit counts bytes, and the check below goes byte by byte as well.
    if (strUnit.empty() || strUnit.size() > kMaxUnitLength) {
        return false;
    }
    for (const char c : strUnit) {
        // isprint is undefined for negative values other than EOF, which a plain char can hold;
        // hence the cast.
        if (!std::isprint(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool IsVersion(const std::string& strVersion) {
    const size_t nDot = strVersion.find('.');
    const auto IsDigits = [](const std::string& strPart) {
        return !strPart.empty() && strPart.find_first_not_of("0123456789") == std::string::npos;
    };
    // Splits at the first dot: "16.52" gives "16" and "52". In "1.2.3" the second part is "2.3",
    // whose dot is no digit, so it is refused; so are "16." and ".52", for their empty part.
    return nDot != std::string::npos && IsDigits(strVersion.substr(0, nDot)) && IsDigits(strVersion.substr(nDot + 1));
}

// A name inside the package folder: not absolute, no part that climbs out.
bool IsPackageFileName(const std::string& strFile) {
    if (strFile.empty() || strFile[0] == '/' || strFile[0] == '\\') {
        return false;
    }
    // Goes part by part, with both kinds of slash as separators. "fw/../x" fails at "..", and
    // "fw//x" or "fw/" at an empty part; "fw/x.s19" passes.
    size_t nFrom = 0;
    for (;;) {
        const size_t nSeparator = strFile.find_first_of("/\\", nFrom);
        const std::string strPart = strFile.substr(nFrom, nSeparator - nFrom);
        if (strPart.empty() || strPart == "..") {
            return false;
        }
        if (nSeparator == std::string::npos) {
            return true;
        }
        nFrom = nSeparator + 1;
    }
}

// What setup.ini says that no package's setup.ini would: one paragraph for
// each key.
std::string SetupContentProblems(const CUpgradeApp& app) {
    struct Key {
        const char* pszKey;
        // True when the value is acceptable; pszWanted completes the message when it is not.
        bool (*pfnSound)(const std::string&);
        const char* pszWanted;
    };
    static const Key kKeys[] = {
        {"Unit", IsUnitName, "the instrument's name, at most 32 printable characters"},
        {"Version", IsVersion, "the firmware's version as digits.digits (16.52)"},
        {"File", IsPackageFileName, "the name of the firmware file in the package folder"},
    };
    std::string strProblems;
    // Goes on after a bad key, so that one start shows all that has to be put right.
    for (const Key& key : kKeys) {
        const std::string strValue = SetupValue(app, key.pszKey);
        if (key.pfnSound(strValue)) {
            continue;
        }
        strProblems += strProblems.empty() ? "" : "\n\n";
        const std::string strWhere = "In " + app.m_strSetupPath + ", section [Setup]";
        // An empty value is told as a missing key, any other is quoted. InputForMessage shortens
        // it, as it may be up to the size of the read buffer.
        strProblems += strValue.empty() ? strWhere + " has no " + key.pszKey + " (" + key.pszWanted + ")"
                                        : strWhere + ", " + key.pszKey + " \"" + InputForMessage(strValue) +
                                              "\" is not " + key.pszWanted;
        strProblems += "; it is not an upgrade package's setup.ini.";
    }
    return strProblems;
}

std::string FirmwareProblem(const CUpgradeApp& app) {
    // Something other than a file at this path is named for what it is, before an attempt to open
    // it would end in a less telling error.
    const std::string strWhat = platform::NonFileObjectAt(app.m_strFirmwarePath);
    if (!strWhat.empty()) {
        return "The firmware file " + app.m_strFirmwarePath + " is " + strWhat +
               ", not a file.  Please confirm that the package folder " + app.m_strPackageDir +
               " holds the upgrade package as it came.";
    }
    CBackupFile firmware;
    if (!firmware.Open(app.m_strFirmwarePath, platform::FileOpenMode::ReadShared)) {
        return FirmwareOpenErrorText(app.m_strFirmwarePath, app.m_strPackageDir);
    }
    // The file opens, so its content is judged: not S-records at all is told apart from S-records
    // with invalid data.
    switch (CheckFirmwareFile(firmware)) {
        case FirmwareCheck::Sound: return {};
        case FirmwareCheck::NotSRecords:
            return app.m_strFirmwarePath + " does not appear to contain valid Motorola SRecords.";
        case FirmwareCheck::InvalidData: return "Invalid data found in firmware file " + app.m_strFirmwarePath + ".";
    }
    return {};
}

constexpr const char* kSimulatorOnlyReason =
    "the package's firmware is made up, for simulated instruments only (its setup.ini says Simulator Only=Yes)";

// What the port is when it is no simulated instrument; empty when it is one
// or cannot tell (a server that does not connect is the run's to report).
std::string NonSimulatorPort(const std::string& strComName) {
    platform::CPortMap& ports = platform::CPortMap::Instance();
    const std::string strTarget = ports.Resolve(strComName);
    // A port bound without a target is one of the program's own simulated
    // instruments; the shipped program binds no other.
    if (strTarget.empty() && ports.IsBound(strComName)) {
        return {};
    }
    constexpr std::string_view kNetwork = "rfc2217://";
    const bool bNetwork = strTarget.rfind(kNetwork, 0) == 0;
    const std::string strHostPort = bNetwork ? strTarget.substr(kNetwork.size()) : std::string();
    // Opened for the server's signature alone.
    if (bNetwork && !platform::OpenRfc2217Port(strHostPort) &&
        platform::GetLastError() != platform::ERROR_ACCESS_DENIED) {
        return {};
    }
    if (IsSimulatedPort(strComName)) {
        return {};
    }
    // Not simulated and not on the network. A name that is neither bound nor resolved to a target
    // also gets here.
    if (!bNetwork) {
        return "a serial device";
    }
    const std::string strSeen = platform::Rfc2217SignatureSeen(strHostPort);
    // The signature is the server's own text, so it is made fit for a message before it is quoted.
    return strSeen.empty() ? "a network port whose server gives no signature"
                           : "a network port whose server says it is \"" + InputForMessage(strSeen) + "\"";
}

std::string SettingsProblem(const CUpgradeApp& app) {
    if (app.m_strSettingsProblem.empty()) {
        return {};
    }
    return "The program's settings cannot be read: " + app.m_strSettingsProblem +
           ".  Put a settings file there, or remove what is at its name.";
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
    // The setup is checked in two stages, because its values can be read only when the file itself
    // is there and readable.
    std::string strProblems;
    std::string strSetup = SetupProblem(app);
    std::string strFirmware;
    if (strSetup.empty()) {
        strSetup = SetupContentProblems(app);
    }
    // A firmware file that setup.ini does not name soundly is not looked for.
    if (strSetup.empty() || app.m_strSetupPath.empty()) {
        strFirmware = FirmwareProblem(app);
    }
    // The settings and the access word are checked whatever the package's state, and a blank line
    // parts one problem from the next.
    for (const std::string& strProblem : {strSetup, strFirmware, SettingsProblem(app), AccessWordProblem(app)}) {
        if (!strProblem.empty()) {
            strProblems += (strProblems.empty() ? "" : "\n\n") + strProblem;
        }
    }
    return strProblems;
}

// strInstead completes the sentence with what happens in place of the default rate, so each caller
// supplies its own ending.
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
    // The short form of the same notice, broken into two lines. m_nBaudRate is the rate in use,
    // not the one that setup.ini asked for.
    return "Default Rate \"" + app.m_strDefaultRate + "\" is not offered:\n" + std::to_string(app.m_nBaudRate) +
           " baud is set. Click Connect";
}

void HoldToSimulatorsForPackage(const CUpgradeApp& app, double dSpeedFactor) {
    if (!app.m_bSimulatorOnly) {
        return;
    }
    // The port map is one shared instance, so this holds for the whole program and not just for
    // one port. The reason is handed over with it, the same text that SimulatorOnlyProblem uses.
    platform::CPortMap::Instance().RefuseDevices(true, kSimulatorOnlyReason);
    // Covers network ports, which the server's signature has to vouch for. The expected signature
    // depends on the speed factor, so that has to be the one the simulator runs with.
    platform::SetRfc2217RequiredSignature(platform::Rfc2217SimulatorSignature(dSpeedFactor));
}

// strComName is used to look the port up, strShown is the name the user reads. For a network port
// this opens a connection, but never for a package without the simulator-only mark, which returns
// at once.
std::string SimulatorOnlyProblem(const CUpgradeApp& app, const std::string& strComName, const std::string& strShown) {
    if (!app.m_bSimulatorOnly) {
        return {};
    }
    const std::string strWhat = NonSimulatorPort(strComName);
    if (strWhat.empty()) {
        return {};
    }
    return "The package in " + app.m_strPackageDir + " is not sent to " + strShown + ", " + strWhat + ": " +
           kSimulatorOnlyReason + ".  Use --simulate, or sondrel-sim through --port rfc2217://HOST:PORT.";
}

std::string PackageStartWarning(const CUpgradeApp& app, const ProgramOptions& options) {
    return UnofferedRateText(
        app, options.bAutoDetect
                 ? "the settings are searched for"
                 : "the connection uses " + std::to_string(options.nBaudRate.value_or(app.m_nBaudRate)) + " baud");
}

// Only the problems are returned; the rate warning is printed and does not count as one. With a
// null pErr nothing is printed, but the problems are still found and returned, so the caller can
// show them in another way.
std::string ReportPackageAtStart(const CUpgradeApp& app, const ProgramOptions& options, std::FILE* pErr) {
    const std::string strWarning = PackageStartWarning(app, options);
    if (pErr && !strWarning.empty()) {
        platform::WriteTerminal(pErr, "sondrel: warning: " + strWarning + "\n");
    }
    const std::string strProblems = FindPackageProblems(app);
    if (pErr && !strProblems.empty()) {
        platform::WriteTerminal(pErr, "sondrel: " + strProblems + "\n");
    }
    return strProblems;
}
