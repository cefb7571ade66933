/*
 * Turns the argument strings into a CommandLine: one command, the options and, if something is
 * wrong, the first error. The parser's loop takes arguments in order; help, version and the two
 * report commands return from inside it, while the other command switches are only noted, so their
 * place among the arguments does not matter. Take stores an option's value through small helpers
 * that report a fault by Fail, and an error ends the loop. Afterwards the history, doctor and
 * archive commands check their own options and the rest goes through CheckTogether. The usage text
 * is built here too.
 */
#include "app/command_line.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "app/exit_codes.h"
#include "platform/ports/port_map.h"
#include "protocol/rate_list.h"
#include "sim/profiles.h"

namespace {

// tolower is defined only for values of unsigned char and EOF, so the cast keeps a negative char
// out of it.
std::string Lower(std::string str) {
    for (char& ch : str) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return str;
}

// One of the rates the connection page's baud box and the download-rate
// list offer, written as they show it.
bool ParseRate(const std::string& strValue, int32_t& nRate) {
    // The text must equal an offered entry, so "09600" or "+9600" is refused even though it is the
    // same number. nRate is left alone when nothing matches.
    for (const std::string& strEntry : OfferedRateEntries()) {
        if (strValue == strEntry) {
            nRate = std::stoi(strEntry);
            return true;
        }
    }
    return false;
}

bool ParseParity(const std::string& strValue, int32_t& nParity) {
    // The place in this list is the parity code handed on, so the order must not change: "Even" is
    // lowered to "even", found at place 2 and stored as 2.
    static const char* const kNames[] = {"none", "odd", "even", "mark", "space"};
    for (int32_t n = 0; n < 5; ++n) {
        if (Lower(strValue) == kNames[n]) {
            nParity = n;
            return true;
        }
    }
    return false;
}

bool ParseYesNo(const std::string& strValue, bool& bYes) {
    const std::string strLower = Lower(strValue);
    // bYes is also false for text that is neither word; only the return value tells a "no" from a
    // mistake.
    bYes = strLower == "yes";
    return bYes || strLower == "no";
}

// Looks at the form of the name, not at whether the port exists: a COM name with a number above 0,
// a path from the root such as /dev/ttyUSB3, or anything containing "://".
bool IsPortName(const std::string& strName) {
    return platform::CPortMap::ComNumber(strName) > 0 || strName.rfind('/', 0) == 0 ||
           strName.find("://") != std::string::npos;
}

// Reads one argument after another; every step either takes it or says
// what is wrong with it.
class CParser {
public:
    // The arguments are held by reference and must outlive the parser.
    explicit CParser(const std::vector<std::string>& vecArgs) : m_vecArgs(vecArgs) {}

    CommandLine Parse() {
        // The loop has no step of its own because m_nNext moves inside it: once for the argument
        // itself and once more in Value when the option's value is the next argument.
        for (m_nNext = 0; m_nNext < m_vecArgs.size() && m_result.strError.empty();) {
            const std::string strArg = m_vecArgs[m_nNext++];
            // Help and version win over everything after them and skip the checks of combinations.
            // An error in an earlier argument has already ended the loop, though, and is reported
            // instead.
            if (strArg == "--help" || strArg == "-h") {
                m_result.eCommand = ProgramCommand::Help;
                return m_result;
            }
            if (strArg == "--version") {
                m_result.eCommand = ProgramCommand::Version;
                return m_result;
            }
            // These switches are compared with the whole argument. Written with a value, as in
            // --archive=x, the argument goes to Take, which knows no such option and refuses it.
            if (strArg == "--archive") {
                m_bArchive = true;
                continue;
            }
            if (strArg == "--list-ports") {
                m_bListPorts = true;
                continue;
            }
            if (strArg == "--verify") {
                m_bVerify = true;
                continue;
            }
            if (strArg == "--doctor") {
                m_bDoctor = true;
                continue;
            }
            if (strArg == "--history") {
                m_bHistory = true;
                continue;
            }
            // Returned from at once, because the ID or file name that follows must not be read as
            // an ordinary argument.
            if (strArg == "--report" || strArg == "--check-report") {
                return ReportCommand(strArg);
            }
            Take(strArg);
        }
        // History is looked at before doctor and doctor before archive, and the checks rely on it:
        // HistoryCommand refuses the doctor switch, while DoctorCommand has no need to look for
        // the history one.
        if (m_bHistory) {
            return HistoryCommand();
        }
        if (m_bDoctor) {
            return DoctorCommand();
        }
        if (m_bArchive) {
            return ArchiveCommand();
        }
        // The options are compared with each other only when each was readable on its own.
        if (m_result.strError.empty()) {
            CheckTogether();
        }
        // With neither switch the command keeps the value that CommandLine starts with.
        if (m_bListPorts) {
            m_result.eCommand = ProgramCommand::ListPorts;
        } else if (m_bVerify) {
            m_result.eCommand = ProgramCommand::Verify;
        }
        // Comes last so that an error replaces whatever command was chosen above.
        if (!m_result.strError.empty()) {
            m_result.eCommand = ProgramCommand::UsageError;
        }
        return m_result;
    }

private:
    // --archive alone lists; with --retire ID --reason TEXT it ends a
    // capture's pending state. Nothing else goes with it.
    CommandLine ArchiveCommand() {
        const ProgramOptions& options = m_result.options;
        m_result.eCommand = ProgramCommand::ListArchive;
        // An error from reading the arguments stands as it is; the empty branch only keeps the
        // further checks from running.
        if (!m_result.strError.empty()) {
        } else if (options.strRetireId.empty() != options.strRetireReason.empty()) {
            // An empty value counts as not given, so an ID with an empty reason ends here, while
            // both empty is the plain listing.
            Fail("--retire ID and --reason TEXT go together: the archive keeps why a capture was retired");
        } else if (options != RetireOptions(options)) {
            Fail("--archive takes no other options than --retire ID --reason TEXT");
        } else if (!options.strRetireId.empty()) {
            // Reached only with both an ID and a reason, and with no other option differing from
            // its default.
            m_result.eCommand = ProgramCommand::RetireCapture;
        }
        if (!m_result.strError.empty()) {
            m_result.eCommand = ProgramCommand::UsageError;
        }
        return m_result;
    }

    // --doctor looks at one port or all of them, as the map names them.
    CommandLine DoctorCommand() {
        // --port and --json are otherwise tied to --batch, but CheckTogether is not run for this
        // command, so they are accepted here without it.
        const ProgramOptions& options = m_result.options;
        m_result.eCommand = ProgramCommand::Doctor;
        if (!m_result.strError.empty()) {
        } else if (m_bArchive || m_bListPorts || m_bVerify) {
            Fail("--doctor is a command of its own: leave out --archive, --list-ports and --verify");
        } else if (OtherThanDoctorOptions(options) || options.vecPorts.size() > 1) {
            // More than one --port is tested by the count, because OtherThanDoctorOptions clears
            // the list of ports before it compares.
            Fail("--doctor takes no other options than one --port NAME, --json and --port-map FILE");
        } else if (options.strPort.find("://") != std::string::npos) {
            Fail("--doctor checks serial devices: --port takes a COM name or a device path");
        }
        if (!m_result.strError.empty()) {
            m_result.eCommand = ProgramCommand::UsageError;
        }
        return m_result;
    }

    // The options as they are with only those of the archive's retirement.
    static ProgramOptions RetireOptions(const ProgramOptions& options) {
        // Starts from the defaults and copies over the two permitted fields; a difference from the
        // real options then means that something else was set. With --archive --dir X the folder
        // differs and the command is refused. An option given with its default value cannot be
        // told from one left out.
        ProgramOptions only;
        only.strRetireId = options.strRetireId;
        only.strRetireReason = options.strRetireReason;
        return only;
    }

    // The options as they are with only those of the history.
    static ProgramOptions HistoryOptions(const ProgramOptions& options) {
        // Works like RetireOptions. An option newly permitted for --history must be copied here,
        // or the comparison will refuse it.
        ProgramOptions only;
        only.bJson = options.bJson;
        only.strSerialFilter = options.strSerialFilter;
        return only;
    }

    // --history lists every run kept, or one instrument's.
    CommandLine HistoryCommand() {
        // --json is accepted without --batch, as CheckTogether is not reached from here.
        const ProgramOptions& options = m_result.options;
        m_result.eCommand = ProgramCommand::History;
        if (!m_result.strError.empty()) {
        } else if (m_bArchive || m_bListPorts || m_bVerify || m_bDoctor) {
            Fail("--history is a command of its own: leave out --archive, --list-ports, --verify and --doctor");
        } else if (options != HistoryOptions(options)) {
            Fail("--history takes no other options than --serial S and --json");
        }
        if (!m_result.strError.empty()) {
            m_result.eCommand = ProgramCommand::UsageError;
        }
        return m_result;
    }

    // --report ID and --check-report FILE each stand alone.
    CommandLine ReportCommand(const std::string& strArg) {
        // m_nNext is already past the command, so 1 means that it was the first argument. Together
        // with the count of 2 this leaves exactly one argument after it, which must not be empty.
        if (m_vecArgs.size() != 2 || m_nNext != 1 || m_vecArgs[1].empty()) {
            Fail(strArg + (strArg == "--report" ? " ID" : " FILE") + " is a command of its own, without other options");
            m_result.eCommand = ProgramCommand::UsageError;
            return m_result;
        }
        const bool bReport = strArg == "--report";
        m_result.eCommand = bReport ? ProgramCommand::Report : ProgramCommand::CheckReport;
        (bReport ? m_result.options.strReportId : m_result.options.strCheckedReport) = m_vecArgs[1];
        return m_result;
    }

    // Takes a copy, sets the permitted options back to their defaults and compares the rest.
    // strPort gets the default's value instead of being cleared, since the comparison is with a
    // default set of options.
    static bool OtherThanDoctorOptions(ProgramOptions options) {
        options.strPortMapFile.clear();
        options.strPort = ProgramOptions().strPort;
        options.bJson = false;
        options.vecPorts.clear();
        return options != ProgramOptions();
    }

    // Splits the argument into name and value and stores the option. A value may already be stored
    // when Fail is called for it; the result is then a usage error, so those options are not meant
    // for use.
    void Take(const std::string& strArg) {
        ProgramOptions& options = m_result.options;
        // Only the first equals sign separates. --simulate=NAME?field=value gives the value
        // NAME?field=value, and --answer=up-to-date=yes leaves up-to-date=yes for TakeAnswer to
        // split again.
        const size_t nEquals = strArg.find('=');
        m_strName = strArg.substr(0, nEquals);
        m_bInlineValue = nEquals != std::string::npos;
        m_strValue = m_bInlineValue ? strArg.substr(nEquals + 1) : std::string();
        // rfind with position 0 tests the beginning only. A bare word is called unexpected, while
        // a single dash gives an unknown option, since -h was already handled in Parse.
        if (strArg.rfind("-", 0) != 0) {
            Fail("unexpected argument \"" + strArg + "\"");
        } else if (strArg.rfind("--", 0) != 0) {
            Fail("unknown option \"" + strArg + "\"");
        } else if (m_strName == "--batch") {
            options.bBatch = NoValue();
        } else if (m_strName == "--simulate") {
            // The profile is optional and so is read only after an equals sign. In "--simulate
            // NAME" the second word is not taken as the profile and fails as an unexpected
            // argument.
            options.bSimulate = true;
            options.strSimProfile = m_strValue;
            std::string strWhy;
            if (m_bInlineValue && !ParseSimTarget(m_strValue, strWhy)) {
                Fail("--simulate: " + strWhy + " (profiles: " + ProfileNames() + ")");
            }
        } else if (m_strName == "--speed") {
            if (Value()) {
                char* pszEnd = nullptr;
                const double dFactor = std::strtod(m_strValue.c_str(), &pszEnd);
                // strtod stops at the first character it cannot use, so pszEnd reveals both an
                // empty number and a tail as in "2x". It also accepts "inf" and "nan"; isfinite is
                // needed for these, as a comparison with 0 does not catch them.
                if (pszEnd == m_strValue.c_str() || *pszEnd != '\0' || !std::isfinite(dFactor) || dFactor <= 0) {
                    Fail("--speed takes a positive factor, not \"" + m_strValue + "\"");
                }
                options.dSpeedFactor = dFactor;
            }
        } else if (m_strName == "--dir") {
            // Value must run before NotEmpty, because it is what fetches the value from the next
            // argument.
            if (Value() && NotEmpty()) {
                options.strDirectory = m_strValue;
            }
        } else if (m_strName == "--choose-dir") {
            options.bChooseDirectory = NoValue();
        } else if (m_strName == "--sample") {
            options.bSamplePackage = NoValue();
        } else if (m_strName == "--port-map") {
            if (Value() && NotEmpty()) {
                options.strPortMapFile = m_strValue;
            }
        } else if (m_strName == "--transcript") {
            if (Value() && NotEmpty()) {
                options.strTranscriptFile = m_strValue;
            }
        } else if (m_strName == "--restore") {
            if (Value() && NotEmpty()) {
                options.strRestoreId = m_strValue;
            }
        } else if (m_strName == "--port") {
            BatchOnly();
            if (Value() && !IsPortName(m_strValue)) {
                Fail("--port takes a COM name, a device path or rfc2217://HOST:PORT, not \"" + m_strValue + "\"");
            }
            // strPort holds the last port named, while vecPorts collects all of them. The list's
            // size is what later turns several --port options into a fleet.
            options.strPort = m_strValue;
            options.vecPorts.push_back(m_strValue);
        } else if (m_strName == "--fleet") {
            BatchOnly();
            if (Value() && NotEmpty()) {
                options.strFleetFile = m_strValue;
            }
        } else if (m_strName == "--jobs") {
            BatchOnly();
            if (Value() && !ParseJobs(m_strValue, options.nJobs)) {
                Fail("--jobs takes a number of runs from 1 up, not \"" + m_strValue + "\"");
            }
        } else if (m_strName == "--canary") {
            BatchOnly();
            if (Value() && !ParseJobs(m_strValue, options.nCanary)) {
                Fail("--canary takes a number of runs from 1 up, not \"" + m_strValue + "\"");
            }
        } else if (m_strName == "--stop-on-failure") {
            BatchOnly();
            options.bStopOnFailure = NoValue();
        } else if (m_strName == "--serial") {
            if (Value() && NotEmpty()) {
                options.strSerialFilter = m_strValue;
            }
        } else if (m_strName == "--port-folder") {
            BatchOnly();
            options.bPortFolder = NoValue();
        } else if (m_strName == "--baud" || m_strName == "--download-rate") {
            BatchOnly();
            // Both rate options share this branch and differ only in the field that takes the
            // result at its end.
            int32_t nRate = 0;
            if (Value() && !ParseRate(m_strValue, nRate)) {
                Fail(m_strName + " takes one of " + OfferedRatesText() + ", not \"" + m_strValue + "\"");
            }
            (m_strName == "--baud" ? options.nBaudRate : options.nDownloadRate) = nRate;
        } else if (m_strName == "--parity") {
            BatchOnly();
            int32_t nParity = 0;
            if (Value() && !ParseParity(m_strValue, nParity)) {
                Fail("--parity takes none, odd, even, mark or space, not \"" + m_strValue + "\"");
            }
            options.nParity = nParity;
        } else if (m_strName == "--stop-bits") {
            BatchOnly();
            if (Value() && m_strValue != "1" && m_strValue != "2") {
                Fail("--stop-bits takes 1 or 2, not \"" + m_strValue + "\"");
            }
            // One stop bit is stored as 0, not 1. The option still counts as given, so
            // CheckTogether can refuse it beside --auto-detect.
            options.nStopBits = m_strValue == "2" ? 2 : 0;
        } else if (m_strName == "--auto-detect") {
            BatchOnly();
            options.bAutoDetect = NoValue();
        } else if (m_strName == "--json") {
            BatchOnly();
            // The mark set by BatchOnly does not bind this option to --batch alone: --verify is
            // exempt from that check, and --doctor and --history do not run it.
            options.bJson = NoValue();
        } else if (m_strName == "--progress-json") {
            BatchOnly();
            options.bProgressJson = NoValue();
        } else if (m_strName == "--retire") {
            // An empty value is let through here; ArchiveCommand treats it like a missing one.
            if (Value()) {
                options.strRetireId = m_strValue;
            }
        } else if (m_strName == "--reason") {
            if (Value()) {
                options.strRetireReason = m_strValue;
            }
        } else if (m_strName == "--answer") {
            BatchOnly();
            if (Value()) {
                TakeAnswer();
            }
        } else {
            Fail("unknown option \"" + m_strName + "\"");
        }
    }

    // Splits QUESTION=yes at its first equals sign and stores the answer under the question's
    // name. "up-to-date=No" sets bUpToDate to false, which is still an answer given and so differs
    // from leaving the option out.
    void TakeAnswer() {
        ProgramOptions& options = m_result.options;
        const size_t nEquals = m_strValue.find('=');
        const std::string strQuestion = m_strValue.substr(0, nEquals);
        bool bYes = false;
        // The test for npos must come first: npos + 1 wraps to 0, and the whole value would be
        // parsed as the answer.
        if (nEquals == std::string::npos || !ParseYesNo(m_strValue.substr(nEquals + 1), bYes)) {
            Fail("--answer takes QUESTION=yes or QUESTION=no, not \"" + m_strValue + "\"");
        } else if (strQuestion == "up-to-date") {
            options.bUpToDate = bYes;
        } else if (strQuestion == "leftover-transform") {
            options.bLeftoverTransform = bYes;
        } else if (strQuestion == "leftover-calibration") {
            options.bLeftoverCalibration = bYes;
        } else if (strQuestion == "archived-capture") {
            options.bArchivedCapture = bYes;
        } else {
            // The list of names in this message is written by hand and has to follow the branches
            // above.
            Fail("--answer: no question \"" + strQuestion +
                 "\" (up-to-date, leftover-transform, leftover-calibration, archived-capture)");
        }
    }

    // One chain of branches, so a single fault is reported and the order decides which. A failed
    // verify check returns early, as its error is already recorded.
    void CheckTogether() {
        const ProgramOptions& options = m_result.options;
        // A fleet is either a table file or at least two --port options; a single --port stays an
        // ordinary run.
        const bool bFleet = !options.strFleetFile.empty() || options.vecPorts.size() > 1;
        if (m_bVerify && !CheckVerify(options, bFleet)) {
            return;
        }
        if (!options.strSerialFilter.empty()) {
            Fail("--serial goes with --history");
        } else if (!options.strRetireId.empty() || !options.strRetireReason.empty()) {
            Fail("--retire and --reason go with --archive");
        } else if (!m_strBatchOnly.empty() && !options.bBatch && !m_bVerify) {
            // Names the first option that asked for an unattended run. --verify passes without
            // --batch because it runs unattended itself.
            Fail(m_strBatchOnly + " is for an unattended run (--batch); in the window the person chooses");
        } else if (static_cast<int>(!options.strDirectory.empty()) + static_cast<int>(options.bChooseDirectory) +
                       static_cast<int>(options.bSamplePackage) >
                   1) {
            // Reached when at least two of the three were given: each condition counts as 1 and
            // the sum is above 1.
            Fail("--dir, --choose-dir and --sample each name the package folder: give one of them");
        } else if (options.bChooseDirectory && options.bBatch) {
            Fail("--choose-dir asks in the window; an unattended run takes --dir");
        } else if (options.bSamplePackage && !options.bSimulate) {
            // The sample firmware is no firmware for a real instrument.
            Fail("--sample is for the simulated instrument (--simulate)");
        } else if (bFleet) {
            // A fleet has a list of its own; the branches below this one are for a single run.
            CheckFleet(options);
        } else if (options.nJobs != 0 || options.nCanary != 0 || options.bStopOnFailure) {
            // Only one option is named even if several were given, in the order --jobs, --canary,
            // --stop-on-failure. A count of 0 means that the option was not given, as ParseJobs
            // refuses 0.
            Fail(std::string(options.nJobs != 0     ? "--jobs"
                             : options.nCanary != 0 ? "--canary"
                                                    : "--stop-on-failure") +
                 " is for a fleet run (--fleet, or several --port)");
        } else if (options.dSpeedFactor != 1.0 && !options.bSimulate && !IsSimTarget(options.strPort) &&
                   options.strPort.rfind("rfc2217://", 0) != 0) {
            // Against a real instrument a faster clock only cuts its time-outs
            // short; behind sondrel-sim --speed the instrument's clock is as fast.
            Fail(
                "--speed is for the simulated instrument (--simulate, a sim:// port, or the network port of "
                "sondrel-sim --speed)");
        } else if (options.bAutoDetect && (options.nBaudRate || options.nParity || options.nStopBits)) {
            // The line settings are tested for being set, not for their value, so even --parity
            // none, stored as code 0, conflicts with the search.
            Fail("--auto-detect finds the settings itself: leave out --baud, --parity and --stop-bits");
        } else if (!options.strRestoreId.empty() && (options.bUpToDate || options.bLeftoverTransform ||
                                                     options.bLeftoverCalibration || options.nDownloadRate)) {
            Fail(
                "--restore writes an archived capture back and downloads nothing: leave out --answer and "
                "--download-rate");
        }
    }

    // A verify runs unattended and only reads, at the settings given; the
    // other options are checked as for a run.
    bool CheckVerify(const ProgramOptions& options, bool bFleet) {
        // Returns false after recording an error and true when the general checks may go on. Fail
        // itself yields false, which is why its result can be returned directly.
        if (m_bListPorts) {
            return Fail("--verify and --list-ports are two commands: give one of them");
        }
        if (bFleet) {
            return Fail("--verify reads one instrument: give one --port");
        }
        if (options.bChooseDirectory) {
            return Fail("--choose-dir asks in the window; --verify takes --dir");
        }
        if (options.bAutoDetect) {
            return Fail("--verify connects at the settings given: leave out --auto-detect");
        }
        if (!options.strRestoreId.empty() || options.bPortFolder || options.nDownloadRate || options.bUpToDate ||
            options.bLeftoverTransform || options.bLeftoverCalibration) {
            return Fail(
                "--verify changes nothing on the instrument: leave out --restore, --port-folder, --download-rate "
                "and --answer");
        }
        return true;
    }

    // The runs of a fleet check their own options when the table is read.
    void CheckFleet(const ProgramOptions& options) {
        // The table and the --port options are two ways to name the same thing, and mixing them
        // would leave open which ports belong to the fleet.
        if (!options.strFleetFile.empty() && !options.vecPorts.empty()) {
            Fail("--fleet names the ports: leave out --port");
        } else if (options.bSimulate) {
            Fail("a fleet's simulated instruments are ports of their own: sim://PROFILE in place of --simulate");
        } else if (options.bPortFolder) {
            Fail("--port-folder is what every run of a fleet does: leave it out");
        } else if (!options.strRestoreId.empty()) {
            Fail("--restore writes one archived capture back into one instrument: not in a fleet");
        } else if (!options.strTranscriptFile.empty()) {
            Fail("--transcript is for one run: each run of a fleet keeps its wire record in its log");
        }
    }

    // Tests for the prefix only; whether the profile after it exists is not looked at here.
    static bool IsSimTarget(const std::string& strPort) { return strPort.rfind("sim://", 0) == 0; }

    // Accepts 1 to 999999 and leaves nJobs alone otherwise. Zero is refused because CheckTogether
    // reads 0 as "not given".
    static bool ParseJobs(const std::string& strValue, int32_t& nJobs) {
        // The tests run from left to right, so stoi sees no more than six digits and nothing else:
        // it can neither throw nor overflow. "000012" passes as 12, "000" fails as less than 1,
        // and a sign is refused as a non-digit.
        if (strValue.empty() || strValue.size() > 6 || strValue.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(strValue) < 1) {
            return false;
        }
        nJobs = std::stoi(strValue);
        return true;
    }

    static std::string ProfileNames() {
        std::string strNames;
        for (const std::string& strName : SimProfileNames()) {
            // The separator goes before a name and is empty for the first one, so the list has no
            // comma at its end.
            strNames += (strNames.empty() ? "" : ", ") + strName;
        }
        return strNames;
    }

    // The option's value, inline or the next argument.
    bool Value() {
        // The next argument is taken as it stands, even if it begins with dashes: "--dir --batch"
        // makes "--batch" the folder. An inline value has already been stored by Take, and may be
        // empty.
        if (!m_bInlineValue) {
            if (m_nNext >= m_vecArgs.size()) {
                return Fail(m_strName + " needs a value");
            }
            m_strValue = m_vecArgs[m_nNext++];
        }
        return true;
    }
    // Returns true when no value was attached, so the result can be stored directly as the
    // switch's setting; otherwise it records the error and gives false.
    bool NoValue() { return !m_bInlineValue || Fail(m_strName + " takes no value"); }
    // Covers both "--dir=" and an empty next argument, with the same wording that Value uses for a
    // missing one.
    bool NotEmpty() { return !m_strValue.empty() || Fail(m_strName + " needs a value"); }
    // Only notes the option, because --batch may still follow later on the line; CheckTogether
    // judges it at the end. The first name is kept for the message.
    void BatchOnly() {
        if (m_strBatchOnly.empty()) {
            m_strBatchOnly = m_strName;
        }
    }
    // Keeps the first error, since later ones may only follow from it. It returns false in either
    // case, so that it can end a condition or a return statement.
    bool Fail(const std::string& strError) {
        if (m_result.strError.empty()) {
            m_result.strError = strError;
        }
        return false;
    }

    const std::vector<std::string>& m_vecArgs;
    // Place of the next argument not yet read; Parse and Value both move it on.
    size_t m_nNext = 0;
    CommandLine m_result;
    // The name, the value and the inline mark describe the option in hand. Take sets them anew for
    // each argument, and the helpers read them instead of taking parameters.
    std::string m_strName;
    std::string m_strValue;
    bool m_bInlineValue = false;
    // Empty until an option meant for an unattended run is seen, then the name of the first one.
    std::string m_strBatchOnly;
    // The command switches seen so far. They are kept apart from the options, so the comparisons
    // with default options do not see them and test these separately.
    bool m_bListPorts = false;
    bool m_bArchive = false;
    bool m_bVerify = false;
    bool m_bDoctor = false;
    bool m_bHistory = false;
};

}  // namespace

// The parser lives for this one call, within which the reference it keeps to vecArgs stays valid.
CommandLine ParseCommandLine(const std::vector<std::string>& vecArgs) { return CParser(vecArgs).Parse(); }

// The option list is plain text and must be brought up to date by hand when Parse or Take learns
// an option. The rates come from OfferedRatesText, which also words the error for a wrong rate, so
// those two agree by themselves; the exit codes are likewise appended from their own function.
std::string ProgramUsage() {
    return "Usage: sondrel [OPTION]...\n"
           "Upgrades the CPU firmware of a Halvard Sonics current profiler over a serial line and\n"
           "keeps its calibration and transformation matrix. The wizard runs in the upgrade\n"
           "package's folder (setup.ini, the firmware file and README.TXT).\n"
           "\n"
           "  --dir DIR              the package folder (default: the working directory)\n"
           "  --choose-dir           asks for the package folder in a folder chooser, which\n"
           "                         opens at the folder chosen last\n"
           "  --sample               the sample package installed with the program (with\n"
           "                         --simulate only)\n"
           "  --simulate[=PROFILE]   COM1 is a built-in simulated instrument; PROFILE names one\n"
           "                         (NAME or NAME?field=value&...; default: a Stalwart 16.05\n"
           "                         at the package's default rate)\n"
           "  --speed FACTOR         the simulated instrument's time runs FACTOR times faster\n"
           "                         (also with --port rfc2217://HOST:PORT of sondrel-sim --speed\n"
           "                         FACTOR: both clocks at the same factor)\n"
           "  --port-map FILE        binds COM names: lines \"COM5 = /dev/ttyUSB3\",\n"
           "                         \"COM6 = rfc2217://HOST:PORT\", \"COM7 = sim://PROFILE\"\n"
           "  --transcript FILE      writes every byte on the serial line, with its time\n"
           "  --list-ports           lists the serial ports there are (COM name, device, what it\n"
           "                         is) and whether each opens now, or why not\n"
           "  --doctor               checks what keeps you from the serial ports (the dialout\n"
           "                         group and this login's groups, each device's owner, group\n"
           "                         and mode, a modem manager or braille driver holding it,\n"
           "                         the adapter's latency timer, the settings files) and\n"
           "                         prints the command that mends each; with --port NAME that\n"
           "                         port alone, with --json as one JSON object; exit code 0\n"
           "                         when nothing is wrong, 1 when something is, 2 on a usage\n"
           "                         error\n"
           "  --history [--serial S] lists every run kept, newest first (or instrument S's):\n"
           "                         outcome, firmware before and after, archive ID,\n"
           "                         certificate and log; with --json as one JSON array. The\n"
           "                         history is never pruned; a run that died reads\n"
           "                         \"interrupted\"\n"
           "  --report ID            writes the As Found / As Left certificates of the runs\n"
           "                         that used archived capture ID again (HTML and PDF in\n"
           "                         $XDG_DATA_HOME/sondrel/certificates/)\n"
           "  --check-report FILE    says whether certificate FILE was changed since it was\n"
           "                         written (its facts, their SHA-256, the archive's copy):\n"
           "                         exit code 0 unchanged, 1 changed\n"
           "  --archive              lists the captures kept in the archive: per instrument its\n"
           "                         pending capture and the last one written back\n"
           "  --archive --retire ID --reason TEXT\n"
           "                         ends the pending state of capture ID without writing\n"
           "                         anything (recalibrated since, an item it never takes); the\n"
           "                         archive keeps the capture and the reason\n"
           "  --restore ID           writes the archived capture ID back into the instrument it\n"
           "                         was taken from (its serial number is checked), with its\n"
           "                         line settings, without downloading firmware\n"
           "  --verify               reads the instrument on --port at --baud, --parity and\n"
           "                         --stop-bits, changing nothing, and compares its items,\n"
           "                         matrix and firmware version with its capture in the\n"
           "                         archive (the one last written back, else the pending one);\n"
           "                         --json gives the result as one JSON object\n"
           "  --batch                runs unattended, reporting on the terminal:\n"
           "    --port NAME          COM1 (default), a device path or rfc2217://HOST:PORT\n"
           "    --baud N             the connection's rate (default: setup.ini's)\n"
           "    --parity P           none (default), odd, even, mark or space\n"
           "    --stop-bits 1|2      1 (default) or 2\n"
           "    --auto-detect        searches for the instrument's settings instead\n"
           "    --download-rate N    the rate for the download\n"
           "    --answer Q=yes|no    answers question Q: up-to-date (default no),\n"
           "                         leftover-transform, leftover-calibration, archived-capture\n"
           "                         (a pending capture of this instrument in the archive)\n"
           "    --json               the run's facts as one JSON object on standard output\n"
           "                         (the report goes to standard error then)\n"
           "    --progress-json      for the fleet: the report as one JSON object a line on\n"
           "                         standard error\n"
           "    --port-folder        keeps the backup files in $TMPDIR/sondrel/PORT/, as a\n"
           "                         fleet's run on that port does (to recover it alone)\n"
           "    --fleet FILE         upgrades the instruments of FILE at once, one a line:\n"
           "                         PORT [BAUD[/PARITY[/STOP]]|auto|-] [RATE|-] [Q=yes|no]...\n"
           "                         (several --port options do the same, with the others)\n"
           "    --jobs N             at most N runs of a fleet at a time (default: all)\n"
           "    --canary N           the fleet's first N runs go first; the others start\n"
           "                         only when every one of them completed\n"
           "    --stop-on-failure    no new run of the fleet starts once one ended with\n"
           "                         1, 5 or 7\n"
           "  --help                 this text\n"
           "  --version              the program's version\n"
           "\n"
           "Rates: " +
           OfferedRatesText() + ".\n" + ExitCodesUsage();
}
