/*
 * Turns the program's arguments into SimServerOptions and supplies the help text. The loop stores
 * plain settings directly but only collects changes to the instrument, as field and value texts.
 * After it, the address and profile are checked, the profile is built by ParseSimTarget, and the
 * collected changes go through ApplySimOverride in the order given. Options can therefore stand in
 * any order around --profile. On a usage error strError says why, and options may already be
 * partly filled.
 */
#include "sim/server/server_options.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// Kept as text until the arguments are all read, because --profile may come after the options that
// change it.
struct Override {
    std::string strField;
    std::string strValue;
};

// Options that set one field of the profile, and what they set.
struct FaultOption {
    // The field has to be a name ApplySimOverride knows. A misspelt one still compiles and shows
    // up only when the option is used, as a "cannot set" error.
    const char* pszOption;
    const char* pszField;
};
// Options whose value passes unchanged into one field. --power-loss-at and --hang-after-item are
// handled in the parser itself, since their value can fill two fields.
constexpr FaultOption kFaultOptions[] = {
    {"--power-loss-after-packets", "power_after_packets"},
    {"--refuse-item", "refuse"},
    {"--corrupt-item", "corrupt"},
    {"--matrix-not-kept", "matrix_not_taken"},
    {"--torn-write", "torn_write"},
    {"--slow", "slow"},
    {"--trickle", "trickle"},
    {"--noise", "noise"},
};

// Reads into 32 bits so that 70000 arrives whole and is refused by the range check instead of
// being cut to 16 bits. Port 0 passes, and nPort is written only on success.
bool ParsePort(const std::string& strText, uint16_t& nPort) {
    uint32_t nValue = 0;
    const char* pEnd = strText.data() + strText.size();
    const auto result = std::from_chars(strText.data(), pEnd, nValue);
    if (strText.empty() || result.ec != std::errc() || result.ptr != pEnd || nValue > 65535) {
        return false;
    }
    nPort = static_cast<uint16_t>(nValue);
    return true;
}

// "HOST:PORT" or "[IPv6]:PORT".
bool ParseListen(const std::string& strText, std::string& strHost, uint16_t& nPort) {
    // The last colon is the one before the port, as an IPv6 address has colons of its own:
    // "[::1]:4000" splits into "[::1]" and "4000", and the brackets are then taken off.
    const size_t nColon = strText.rfind(':');
    if (nColon == std::string::npos || nColon == 0) {
        return false;
    }
    strHost = strText.substr(0, nColon);
    if (strHost.front() == '[' && strHost.back() == ']' && strHost.size() > 2) {
        strHost = strHost.substr(1, strHost.size() - 2);
    } else if (strHost.find(':') != std::string::npos) {
        // An IPv6 address without brackets is refused, because in "::1:4000" the last group could
        // belong to the address or be the port.
        return false;
    }
    return ParsePort(strText.substr(nColon + 1), nPort);
}

bool ParseSpeed(const std::string& strText, double& dSpeed) {
    char* pEnd = nullptr;
    dSpeed = std::strtod(strText.c_str(), &pEnd);
    // strtod stops at the first character it cannot use, so anything but the terminator there
    // means trailing text. The comparisons also refuse "nan", which fails dSpeed > 0, and "inf",
    // which exceeds 1000.
    return !strText.empty() && *pEnd == '\0' && dSpeed > 0 && dSpeed <= 1000;
}

// "A:B" as two texts; B empty when there is no colon.
std::pair<std::string, std::string> SplitColon(const std::string& strText) {
    // Splits at the first colon, so any later ones stay in the second text.
    const size_t nColon = strText.find(':');
    if (nColon == std::string::npos) {
        return {strText, ""};
    }
    return {strText.substr(0, nColon), strText.substr(nColon + 1)};
}

}  // namespace

// Works in two stages: reading all arguments, then checking and building the profile. Help and
// Version return as soon as they are met, so arguments behind them are not looked at and --listen
// and --profile are not required. An option given twice takes its last value.
SimServerCommand ParseSimServerArguments(const std::vector<std::string>& vecArgs, SimServerOptions& options,
                                         std::string& strError) {
    std::string strListen;
    std::string strProfile;
    std::vector<Override> vecOverrides;
    for (size_t i = 0; i < vecArgs.size(); ++i) {
        std::string strOption = vecArgs[i];
        std::string strValue;
        bool bHasValue = false;
        // Divides at the first '=' only, so "--set=baud=19200" becomes the option "--set" with the
        // value "baud=19200". Arguments without leading dashes stay whole for the error message.
        if (const size_t nEquals = strOption.find('='); strOption.rfind("--", 0) == 0 && nEquals != std::string::npos) {
            strValue = strOption.substr(nEquals + 1);
            strOption.resize(nEquals);
            bHasValue = true;
        }
        if (strOption == "--help" || strOption == "-h") {
            return SimServerCommand::Help;
        }
        if (strOption == "--version") {
            return SimServerCommand::Version;
        }
        // These switches have to be dealt with before the step that fetches a value, or "--silent
        // --listen HOST:PORT" would lose "--listen" as the value of --silent.
        if (strOption == "--silent" || strOption == "--power-back-between-clients") {
            if (bHasValue) {
                strError = strOption + " takes no value";
                return SimServerCommand::UsageError;
            }
            (strOption == "--silent" ? options.bSilent : options.bPowerBackBetweenClients) = true;
            continue;
        }
        if (strOption.rfind("--", 0) != 0) {
            strError = "unexpected argument \"" + vecArgs[i] + "\"";
            return SimServerCommand::UsageError;
        }
        if (!bHasValue) {
            if (i + 1 >= vecArgs.size()) {
                strError = strOption + " needs a value";
                return SimServerCommand::UsageError;
            }
            // Advancing i here makes the loop pass over the value, which would otherwise be read
            // as an option.
            strValue = vecArgs[++i];
        }
        bool bKnown = true;
        if (strOption == "--listen") {
            strListen = strValue;
        } else if (strOption == "--profile") {
            strProfile = strValue;
        } else if (strOption == "--set") {
            const size_t nEquals = strValue.find('=');
            if (nEquals == std::string::npos) {
                strError = "--set takes FIELD=VALUE, not \"" + strValue + "\"";
                return SimServerCommand::UsageError;
            }
            vecOverrides.push_back({strValue.substr(0, nEquals), strValue.substr(nEquals + 1)});
        } else if (strOption == "--speed") {
            // The speed goes straight into options, as it belongs to the server's clock and not to
            // the profile.
            if (!ParseSpeed(strValue, options.dSpeedFactor)) {
                strError = "--speed takes a factor above 0 and at most 1000, not \"" + strValue + "\"";
                return SimServerCommand::UsageError;
            }
        } else if (strOption == "--snapshot-file") {
            options.strSnapshotFile = strValue;
        } else if (strOption == "--power-loss-at") {
            const auto [strStep, strOccurrence] = SplitColon(strValue);
            vecOverrides.push_back({"power_at", strStep});
            // "CK:2" sets the step to CK and the occurrence to 2. With plain "CK" the occurrence
            // is not touched and stays as the profile or an earlier option has it.
            if (!strOccurrence.empty()) {
                vecOverrides.push_back({"power_occurrence", strOccurrence});
            }
        } else if (strOption == "--hang-after-item") {
            const auto [strItem, strTimes] = SplitColon(strValue);
            vecOverrides.push_back({"hang_item", strItem});
            // Here a missing count is written out as 1, so "7" after an earlier "7:3" means once
            // again, not three times.
            vecOverrides.push_back({"hang_times", strTimes.empty() ? "1" : strTimes});
        } else {
            // What is left is either in the table or unknown. The value is not checked at this
            // point; a bad one is reported when the overrides are applied.
            bKnown = false;
            for (const FaultOption& fault : kFaultOptions) {
                if (strOption == fault.pszOption) {
                    vecOverrides.push_back({fault.pszField, strValue});
                    bKnown = true;
                }
            }
        }
        if (!bKnown) {
            strError = "unknown option " + strOption;
            return SimServerCommand::UsageError;
        }
    }

    // Can be judged only after the loop, as the options come in any order. An empty value, as in
    // "--listen=", counts as not given.
    if (strListen.empty()) {
        strError = "--listen HOST:PORT is required";
        return SimServerCommand::UsageError;
    }
    if (!ParseListen(strListen, options.strHost, options.nPort)) {
        strError = "--listen takes HOST:PORT, not \"" + strListen + "\"";
        return SimServerCommand::UsageError;
    }
    if (strProfile.empty()) {
        strError = "--profile NAME is required";
        return SimServerCommand::UsageError;
    }
    // The profile text may bring its own changes, as in "golden?baud=19200". They are applied
    // here, before the collected ones, so an option such as "--set baud=9600" wins over them.
    // ParseSimTarget has filled strError if it fails.
    std::optional<SimProfile> profile = ParseSimTarget(strProfile, strError);
    if (!profile) {
        return SimServerCommand::UsageError;
    }
    // Command-line order is kept, so the last of several changes to one field counts. The first
    // refused change ends the program's start with its field name, which for a fault option is the
    // profile's name for it, not the option's.
    for (const Override& change : vecOverrides) {
        if (!ApplySimOverride(*profile, change.strField, change.strValue)) {
            strError = "cannot set " + change.strField + " to \"" + change.strValue + "\"";
            return SimServerCommand::UsageError;
        }
    }
    // Reached only when every check has passed, so options.profile is not replaced by a half-built
    // one.
    options.profile = std::move(*profile);
    return SimServerCommand::Run;
}

// The option list is written by hand and has to be changed together with the parser above and the
// field names in the profile code.
std::string SimServerUsage() {
    std::string str =
        "Usage: sondrel-sim --listen HOST:PORT --profile NAME [options]\n"
        "Serves a simulated current profiler as a network serial port (RFC 2217):\n"
        "connect to rfc2217://HOST:PORT. Port 0 picks a free port; the program\n"
        "prints \"listening on HOST:PORT\" when it is ready, serves one client\n"
        "after another, and ends on SIGINT, SIGTERM or SIGHUP; a client or a\n"
        "reader of its output that goes away ends nothing.\n"
        "\n"
        "  --profile NAME[?FIELD=VALUE&...]  the instrument (names below)\n"
        "  --set FIELD=VALUE           override a field of the profile: baud, parity,\n"
        "                              stop, serial, major, minor, model, boot, eeprom,\n"
        "                              serialitem, tempfault, access, feature, receive,\n"
        "                              missing, wakeup, delay, seed, image_major,\n"
        "                              image_minor\n"
        "  --speed FACTOR              run the instrument's clock this much faster\n"
        "                              (run sondrel with the same --speed)\n"
        "  --snapshot-file FILE        write the instrument's state to FILE when\n"
        "                              listening starts, after each client and at exit\n"
        "faults:\n"
        "  --silent                    the instrument is powered off and answers nothing\n"
        "  --power-loss-after-packets N  power fails once N firmware packets are taken\n"
        "  --power-loss-at STEP[:N]    power fails at the Nth time of a step (\"break\",\n"
        "                              \"PS0\", \"CK\", \"W\", \"packet\", ...)\n"
        "  --power-back-between-clients  an instrument without power is switched on\n"
        "                              again when a client leaves, for good\n"
        "  --refuse-item ID:N          refuse the next N writes of an item\n"
        "  --corrupt-item ID:N         store the next N writes of an item with a flipped byte\n"
        "  --matrix-not-kept N         confirm the next N matrix replacements but keep the old one\n"
        "  --torn-write N              power fails half-way through storing the Nth item write\n"
        "  --hang-after-item ID[:N]    hang in memory mode after a write of the item\n"
        "                              (0: any item), N times\n"
        "  --slow MS                   add MS milliseconds before every answer\n"
        "  --trickle MS                send every answer one character each MS milliseconds\n"
        "  --noise RATE                chance of a character being hit by noise (0..1)\n"
        "  --help                      this text\n"
        "  --version                   the program's version\n"
        "\n"
        "profiles:";
    // Taken from the table itself, so a new profile appears in the help without an edit here.
    for (const std::string& strName : SimProfileNames()) {
        str += " " + strName;
    }
    return str + "\n";
}
