// Fleet runs of the built program: many instruments at once, each run a
// process of its own with its backup files in its port's folder. The
// instruments here are the program's built-in ones (sim:// ports), one per
// run, their time sped up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "app/fleet/progress_events.h"
#include "protocol/rate_list.h"
#include "support/program_run.h"
#include "platform/lock_file.h"
#include "support/descriptor_wait.h"
#include "support/env_scope.h"
#include "support/pty_pair.h"
#include "support/rfc2217_fixture.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

constexpr const char* kSpeed = "200";
constexpr uint32_t kExitMillis = 5000;

bool Has(const std::string& strText, const std::string& strPart) { return strText.find(strPart) != std::string::npos; }

std::string Escaped(const std::string& strText) {
    return std::regex_replace(strText, std::regex(R"([?.+*()\[\]])"), R"(\$&)");
}

struct Instrument {
    const char* pszLine;  // its line of the table
    const char* pszKey;   // its port's folder
    int nExitCode;
    const char* pszOutcome;  // a part of its summary row
    const char* pszReason;   // the end of its row, and its result's reason (null for "-")
};

// Mixed families, one at 19200 even parity, a golden system that must be
// refused, and one whose power fails during the download.
const Instrument kFleet[] = {
    {"sim://stalwart-16.05 9600", "sim-stalwart-16.05", 0, "16.05 \u2192 16.30  Firmware installation completed",
     nullptr},
    {"sim://stalwart-8.30 9600 - # another family", "sim-stalwart-8.30", 0,
     "8.30 \u2192 16.30   Firmware installation completed", nullptr},
    {"sim://even-19200 19200/even", "sim-even-19200", 0, "16.30 \u2192 16.30  Firmware installation completed",
     nullptr},
    {"sim://corvane-9.10 9600 115200", "sim-corvane-9.10", 0, "9.10 \u2192 16.30   Firmware installation completed",
     nullptr},
    {"sim://orvieta-10.20 9600", "sim-orvieta-10.20", 0, "10.20 \u2192 16.30  Firmware installation completed",
     nullptr},
    {"sim://quorel-19.10 9600", "sim-quorel-19.10", 0, "19.10 \u2192 16.30  Firmware installation completed", nullptr},
    {"sim://golden 9600", "sim-golden", 1, "16.05 \u2192 ?      refused or failed",
     "Unable to download firmware. / This is a Golden System. Do not change it."},
    {"sim://stalwart-16.30?power_after_packets=40 9600 115200", "sim-stalwart-16.30-power_after_packets-40", 7,
     "16.30 \u2192 ?      The upgrade ended before it was complete",
     "Invalid response received from ADCP: / Response Timeout / Download aborted"},
};

class FleetRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sample package is for one model; the fleet has several.
        ASSERT_TRUE(ReplaceInFile(m_run.PackageDir() / "setup.ini", "AllowChangeType=No", "AllowChangeType=Yes"));
        // What is checked is how the runs go side by side, not the download's length.
        ShortenFirmware(m_run.PackageDir() / "os.a0");
    }

    std::filesystem::path WriteTable(const std::string& strText) {
        const std::filesystem::path table = m_run.Dir() / "fleet.txt";
        std::ofstream(table, std::ios::binary) << strText;
        return table;
    }

    ProgramResult RunFleet(const std::filesystem::path& table, const Args& vecMore = {}) {
        Args vecArgs = {"--batch", "--dir", m_run.PackageDir().string(), "--fleet", table.string(), "--speed", kSpeed};
        vecArgs.insert(vecArgs.end(), vecMore.begin(), vecMore.end());
        return m_run.Run(vecArgs);
    }

    std::filesystem::path Folder(const std::string& strKey) const { return m_run.Dir() / "sondrel" / strKey; }

    CProgramRun m_run;
};

TEST_F(FleetRunTest, EveryInstrumentIsUpgradedSideBySideWithItsOwnBackupFolder) {
    std::string strTable = "# the rack\n\n";
    for (const Instrument& instrument : kFleet) {
        strTable += std::string(instrument.pszLine) + "\n";
    }
    const ProgramResult result =
        RunFleet(WriteTable(strTable), {"--json", "--answer", "up-to-date=yes", "--jobs", "8"});
    // The highest of the runs' codes: the power lost in the download leaves
    // its instrument in its boot code.
    EXPECT_EQ(result.nExitCode, 7) << result.strErr;

    // One JSON array of the runs' own results, in the table's order.
    std::regex object(R"re(\{"started": [^\n]*?"port": "([^"]*)"[^\n]*?"exit_code": (\d+), "log": "([^"]*)"\})re");
    std::vector<std::smatch> vecObjects;
    for (std::sregex_iterator it(result.strOut.begin(), result.strOut.end(), object), end; it != end; ++it) {
        vecObjects.push_back(*it);
    }
    ASSERT_EQ(vecObjects.size(), std::size(kFleet)) << result.strOut;
    EXPECT_EQ(result.strOut.front(), '[');
    EXPECT_EQ(result.strOut.substr(result.strOut.size() - 2), "]\n");

    for (size_t i = 0; i < std::size(kFleet); ++i) {
        const Instrument& instrument = kFleet[i];
        SCOPED_TRACE(instrument.pszLine);
        const std::string strPort =
            std::string(instrument.pszLine).substr(0, std::string(instrument.pszLine).find(' '));
        EXPECT_EQ(vecObjects[i][1].str(), strPort);
        EXPECT_EQ(std::stoi(vecObjects[i][2].str()), instrument.nExitCode);
        // Why it did not complete, in its result and at the end of its row.
        const std::string strReason = instrument.pszReason ? instrument.pszReason : "-";
        EXPECT_TRUE(Has(vecObjects[i][0].str(),
                        instrument.pszReason ? "\"reason\": \"" + strReason + "\"" : std::string("\"reason\": null")))
            << vecObjects[i][0].str();
        EXPECT_TRUE(std::regex_search(result.strErr,
                                      std::regex("\n" + Escaped(strPort) + " [^\n]* " + Escaped(strReason) + "\n")))
            << result.strErr;
        // The summary's row for the port.
        EXPECT_TRUE(std::regex_search(result.strErr, std::regex("\n" + Escaped(strPort) + " +[A-Z][a-z]+ +[0-9]+ +" +
                                                                Escaped(instrument.pszOutcome))))
            << result.strErr;

        // Its own folder, owner-only, holds only its own files; the other
        // runs' logs never name it.
        struct stat info {};
        ASSERT_EQ(::lstat(Folder(instrument.pszKey).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        const std::string strLog = ReadWholeFile(vecObjects[i][3].str());
        EXPECT_TRUE(Has(strLog, "port: " + strPort + ",")) << strLog;
        for (const Instrument& other : kFleet) {
            if (&other != &instrument) {
                EXPECT_FALSE(Has(strLog, "/sondrel/" + std::string(other.pszKey) + "/")) << other.pszKey;
            }
        }
        std::vector<std::string> vecFiles;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(instrument.pszKey))) {
            vecFiles.push_back(entry.path().filename().string());
        }
        std::sort(vecFiles.begin(), vecFiles.end());
        if (instrument.nExitCode == 0 || Has(strPort, "golden")) {
            EXPECT_EQ(vecFiles, std::vector<std::string>{});
        } else {
            // The failed run keeps its backup where its log says, marked
            // with the instrument's identity.
            EXPECT_EQ(vecFiles, (std::vector<std::string>{"halvard_xform.id", "halvard_xform.tmp"}));
            EXPECT_TRUE(Has(strLog, "backups kept: " + Folder(instrument.pszKey).string() + "/halvard_xform.tmp"))
                << strLog;
            EXPECT_TRUE(Has(ReadWholeFile(Folder(instrument.pszKey) / "halvard_xform.id"), "2240"));
        }
    }
    // Nothing in the temporary directory itself, where single runs keep theirs.
    EXPECT_FALSE(std::filesystem::exists(m_run.Dir() / "halvard_xform.tmp"));
    EXPECT_FALSE(std::filesystem::exists(m_run.Dir() / "halvard_flash.tmp"));
}

TEST_F(FleetRunTest, ALeftoverInAPortsFolderIsOfferedToTheNextRunOnThatPortOnly) {
    const Instrument& failing = kFleet[std::size(kFleet) - 1];
    const std::string strLine = failing.pszLine;
    const std::string strPort = strLine.substr(0, strLine.find(' '));
    ASSERT_EQ(RunFleet(WriteTable(strLine + "\n"), {"--answer", "up-to-date=yes"}).nExitCode, 7);
    ASSERT_TRUE(std::filesystem::exists(Folder(failing.pszKey) / "halvard_xform.tmp"));

    // The next fleet: the other port knows nothing of it; this one needs the
    // answer, and is told whose the file is.
    const ProgramResult result =
        RunFleet(WriteTable("sim://stalwart-16.05 9600\n" + strLine + "\n"), {"--answer", "up-to-date=yes"});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_TRUE(std::regex_search(
        result.strOut, std::regex(R"(sim://stalwart-16\.05 +ended: Firmware installation completed \(exit 0\))")))
        << result.strOut;
    const std::string strTold = strPort +
                                ": sondrel: a transformation matrix backup file of an incomplete upgrade is there (" +
                                (Folder(failing.pszKey) / "halvard_xform.tmp").string() + ", of ";
    EXPECT_TRUE(Has(result.strOut, strTold)) << result.strOut;
    EXPECT_TRUE(Has(result.strOut, "2240")) << result.strOut;
    EXPECT_TRUE(Has(result.strOut, "--answer leftover-transform=yes")) << result.strOut;
    EXPECT_TRUE(std::filesystem::exists(Folder(failing.pszKey) / "halvard_xform.tmp")) << "the leftover was taken";
}

// A fleet that stops itself: the canary goes first, the others only after
// it completed; with --stop-on-failure no run starts after one failed.
struct SelfStopCase {
    const char* pszName;
    Args vecOptions;
    const char* pszFirst;  // the first instrument's table line; the others are good
    size_t nRuns;
    int nExitCode;        // the fleet's: the stopper's own when one stopped it
    size_t nStartedRuns;  // runs that kept a log
};

void PrintTo(const SelfStopCase& row, std::ostream* pStream) { *pStream << row.pszName; }

class FleetSelfStopTest : public FleetRunTest, public ::testing::WithParamInterface<SelfStopCase> {};

TEST_P(FleetSelfStopTest, StartsNoRunAfterTheOneThatStopsIt) {
    const SelfStopCase& row = GetParam();
    std::string strTable = std::string(row.pszFirst) + "\n";
    for (size_t i = 1; i < row.nRuns; ++i) {
        strTable += "sim://stalwart-16.30?serial=" + std::to_string(3000 + i) + " 9600\n";
    }
    Args vecArgs = row.vecOptions;
    vecArgs.insert(vecArgs.end(), {"--json", "--answer", "up-to-date=yes"});
    const ProgramResult result = RunFleet(WriteTable(strTable), vecArgs);

    EXPECT_EQ(result.nExitCode, row.nExitCode) << result.strErr;
    EXPECT_EQ(m_run.Logs().size(), row.nStartedRuns) << result.strErr;
    const bool bStopped = row.nStartedRuns < row.nRuns;
    const std::string strFirstPort = std::string(row.pszFirst).substr(0, std::string(row.pszFirst).find(' '));
    EXPECT_EQ(Has(result.strErr, "The fleet stopped itself after " + strFirstPort + " (exit code "), bStopped)
        << result.strErr;
    // The stopper's object is marked; the runs it kept from starting say so.
    EXPECT_EQ(Has(result.strOut, "\"stopped_fleet\": true"), bStopped) << result.strOut;
    size_t nNotStarted = 0;
    for (size_t nAt = 0;
         (nAt = result.strOut.find("not started: the fleet stopped after " + strFirstPort, nAt)) != std::string::npos;
         ++nAt) {
        ++nNotStarted;
    }
    EXPECT_EQ(nNotStarted, row.nRuns - row.nStartedRuns) << result.strOut;
    if (row.vecOptions.front() == "--canary" && !bStopped) {
        // Without a terminal each change is a line: the canary ended before
        // the next run started.
        std::smatch ended;
        std::smatch started;
        ASSERT_TRUE(std::regex_search(result.strErr, ended, std::regex(Escaped(strFirstPort) + " +ended: ")));
        ASSERT_TRUE(std::regex_search(result.strErr, started, std::regex(R"(\?serial=3001 +starting)")));
        EXPECT_LT(ended.position(0), started.position(0)) << result.strErr;
    }
}

const SelfStopCase kSelfStops[] = {
    // The canary's power fails at its first break: the 15 others never start,
    // so none of them is ever sent into its memory mode.
    {"AFailedCanaryKeepsTheOthersFromStarting",
     {"--canary", "1"},
     "sim://stalwart-16.30?power_at=break 9600",
     16,
     3,
     1},
    {"AGoodCanaryLetsTheOthersGo", {"--canary", "1"}, "sim://stalwart-16.30 9600", 2, 0, 2},
    {"AFailureStopsTheFleet", {"--stop-on-failure", "--jobs", "1"}, "sim://golden 9600", 3, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Fleets, FleetSelfStopTest, ::testing::ValuesIn(kSelfStops),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(FleetRunTest, ABadLineIsNamedBeforeAnyRunStarts) {
    const ProgramResult result =
        RunFleet(WriteTable("sim://stalwart-16.05 9600\n\n# next\nsim://golden 9600/even/3\n"));
    EXPECT_EQ(result.nExitCode, 2);
    EXPECT_TRUE(Has(result.strErr, "fleet.txt: line 4: --stop-bits takes 1 or 2")) << result.strErr;
    EXPECT_FALSE(std::filesystem::exists(m_run.Dir() / "sondrel")) << "a run started";
    EXPECT_EQ(result.strOut, "");
}

TEST_F(FleetRunTest, SeveralPortsOnTheCommandLineAreAFleetAndCarryTheSharedOptions) {
    const ProgramResult result =
        m_run.Run({"--batch", "--dir", m_run.PackageDir().string(), "--baud", "9600", "--port", "sim://stalwart-16.05",
                   "--port", "sim://corvane-9.10", "--jobs", "1", "--speed", kSpeed});
    EXPECT_EQ(result.nExitCode, 0) << result.strOut << result.strErr;
    // Not on a terminal: a line per change, then the summary.
    EXPECT_TRUE(Has(result.strOut, "sim://stalwart-16.05  ended: Firmware installation completed (exit 0)\n"))
        << result.strOut;
    EXPECT_TRUE(Has(result.strOut, "sim://corvane-9.10    ended: Firmware installation completed (exit 0)\n"));
    EXPECT_TRUE(Has(result.strOut, "\nport                  model     serial number  firmware"));
    // With one job at a time, the second starts once the first has ended.
    EXPECT_LT(result.strOut.find("sim://stalwart-16.05  ended:"), result.strOut.find("sim://corvane-9.10    starting"));
}

// The signals sent to the fleet together: a Ctrl-C, or a logout's SIGHUP and
// SIGTERM, which are one stop.
struct FleetStop {
    const char* pszName;
    std::vector<int> vecSignals;
};

void PrintTo(const FleetStop& row, std::ostream* pStream) { *pStream << row.pszName; }

class FleetStopTest : public FleetRunTest, public ::testing::WithParamInterface<FleetStop> {};

TEST_P(FleetStopTest, StopsNoRunThatIsChangingItsInstrument) {
    const std::string strFirst = "sim://stalwart-16.05";
    const std::string strSecond = "sim://corvane-9.10";
    const std::vector<std::string> vecArgs = {SONDREL_PROGRAM,   "--batch", "--dir",   m_run.PackageDir().string(),
                                              "--baud",          "9600",    "--port",  strFirst,
                                              "--port",          strSecond, "--jobs",  "1",
                                              "--download-rate", "115200",  "--speed", kSpeed};
    CEnvScope tmp("TMPDIR", m_run.Dir().string());
    CEnvScope state("XDG_STATE_HOME", (m_run.Dir() / "state").string());
    // An archive of its own: the rows run side by side with the same instruments.
    CEnvScope data("XDG_DATA_HOME", m_run.DataHome().string());
    rfc2217_test::CPeerProcess fleet;
    ASSERT_TRUE(fleet.Start(vecArgs, true));
    std::string strLine;
    bool bSignalled = false;
    while (fleet.ReadLine(strLine, CProgramRun::kGiveUpMillis)) {
        // The first run is on the progress page: its instrument is being changed.
        if (!bSignalled && strLine.rfind(strFirst + "  progress", 0) == 0) {
            for (const int nSignal : GetParam().vecSignals) {
                fleet.Signal(nSignal);
            }
            bSignalled = true;
        }
    }
    EXPECT_TRUE(bSignalled) << fleet.AllLines();
    EXPECT_EQ(fleet.WaitExit(kExitMillis), 4) << fleet.AllLines();
    const std::string strOut = fleet.AllLines();
    EXPECT_TRUE(Has(strOut, "stop: passed on to every run; runs changing their instrument go on")) << strOut;
    EXPECT_TRUE(Has(strOut, strFirst + "  ended: Firmware installation completed (exit 0)")) << strOut;
    EXPECT_TRUE(Has(strOut, strSecond + "    ended: not started: stopped (exit 4)")) << strOut;
    EXPECT_FALSE(Has(strOut, strSecond + "    starting")) << strOut;
}

INSTANTIATE_TEST_SUITE_P(Fleet, FleetStopTest,
                         ::testing::Values(FleetStop{"CtrlC", {SIGINT}}, FleetStop{"Logout", {SIGHUP, SIGTERM}}),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(FleetRunTest, OnATerminalEachPortHasALineDrawnAgainInPlace) {
    CPtyPair terminal;
    ASSERT_FALSE(terminal.SlavePath().empty());
    CEnvScope tmp("TMPDIR", m_run.Dir().string());
    CEnvScope state("XDG_STATE_HOME", (m_run.Dir() / "state").string());
    std::vector<std::string> vecArgs = {SONDREL_PROGRAM, "--batch",
                                        "--dir",         m_run.PackageDir().string(),
                                        "--baud",        "9600",
                                        "--port",        "sim://stalwart-16.05",
                                        "--port",        "sim://corvane-9.10",
                                        "--speed",       kSpeed};
    std::vector<char*> vecArgv;
    for (std::string& strArg : vecArgs) {
        vecArgv.push_back(strArg.data());
    }
    vecArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, terminal.SlavePath().c_str(), O_WRONLY | O_NOCTTY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t nPid = -1;
    ASSERT_EQ(::posix_spawn(&nPid, vecArgv[0], &actions, nullptr, vecArgv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    std::string strShown;
    int nStatus = 0;
    // What the terminal shows as it comes, until the fleet has ended.
    const int nProcess = test_support::OpenProcessDescriptor(nPid);
    ASSERT_GE(nProcess, 0);
    platform::CRealClock clock;
    const uint32_t nStart = clock.GetTickCount();
    bool bEnded = false;
    while (!bEnded && clock.GetTickCount() - nStart < CProgramRun::kGiveUpMillis) {
        bEnded = test_support::WaitEitherReadable(
            terminal.MasterFd(), nProcess,
            static_cast<int>(CProgramRun::kGiveUpMillis - (clock.GetTickCount() - nStart)));
        while (terminal.ReadAvailable(strShown, 4096)) {}
    }
    ::close(nProcess);
    if (!bEnded) {
        ::kill(nPid, SIGKILL);
    }
    ::waitpid(nPid, &nStatus, 0);
    while (terminal.ReadAvailable(strShown, 4096)) {}
    ASSERT_TRUE(WIFEXITED(nStatus)) << strShown;
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << strShown;
    // Both lines drawn, then drawn again from two lines up, and at the end
    // each port's outcome in its line above the summary.
    EXPECT_TRUE(Has(strShown, "\r\x1b[Ksim://stalwart-16.05  waiting")) << strShown;
    EXPECT_TRUE(Has(strShown, "\x1b[2A\r\x1b[Ksim://stalwart-16.05  ")) << strShown;
    EXPECT_TRUE(Has(strShown,
                    "\r\x1b[Ksim://stalwart-16.05  ended: Firmware installation completed (exit 0)\r\n"
                    "\r\x1b[Ksim://corvane-9.10    ended: Firmware installation completed (exit 0)\r\n\r\n"
                    "port "))
        << strShown;
    // Not a line per change, as without a terminal.
    EXPECT_FALSE(Has(strShown, "sim://stalwart-16.05  connection\r\n")) << strShown;
}

// What a fleet's run tells its parent: events alone on standard error, from
// the first page to its end, and its result on standard output as ever.
TEST_F(FleetRunTest, AFleetsRunReportsInProgressEventsAlone) {
    // The package's warning reaches the parent as the terminal's line did.
    ASSERT_TRUE(ReplaceInFile(m_run.PackageDir() / "setup.ini", "Default Rate=115200", "Default Rate=14400"));
    const ProgramResult result =
        m_run.Run({"--batch", "--dir", m_run.PackageDir().string(), "--port-folder", "--port", "sim://stalwart-16.05",
                   "--baud", "9600", "--speed", kSpeed, "--json", "--progress-json"});
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    std::vector<ProgressEvent> vecEvents;
    std::string strPhases;
    int nLastPercent = -1;
    for (size_t nFrom = 0, nEnd; (nEnd = result.strErr.find('\n', nFrom)) != std::string::npos; nFrom = nEnd + 1) {
        const std::string strLine = result.strErr.substr(nFrom, nEnd - nFrom);
        const std::optional<ProgressEvent> event = ParseProgressEvent(strLine);
        ASSERT_TRUE(event) << strLine;
        vecEvents.push_back(*event);
        if (event->eKind == ProgressKind::Phase) {
            strPhases += event->strText + "/";
        } else if (event->eKind == ProgressKind::Percent) {
            nLastPercent = event->nNumber;
        }
    }
    EXPECT_EQ(strPhases, "welcome/connection/system configuration/progress/finish/");
    ASSERT_FALSE(vecEvents.empty());
    EXPECT_EQ(vecEvents.front(), (ProgressEvent{ProgressKind::Said,
                                                "warning: setup.ini's Default Rate \"14400\" is not one of the offered "
                                                "rates (" +
                                                    OfferedRatesText() + "); the connection uses 9600 baud",
                                                {},
                                                0}));
    EXPECT_EQ(nLastPercent, 100);
    const std::regex log(R"re("log": "([^"]+)"\}\n$)re");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.strOut, match, log)) << result.strOut;
    EXPECT_EQ(result.strOut.front(), '{');
    ASSERT_FALSE(vecEvents.empty());
    EXPECT_EQ(vecEvents.back(), (ProgressEvent{ProgressKind::End, match[1].str(), {}, 0}));
}

TEST_F(FleetRunTest, ASecondSingleRunIsRefusedBeforeItSendsAnything) {
    // A single run in progress holds the backup files of the temporary
    // directory.
    platform::CLockFile firstRun;
    ASSERT_EQ(firstRun.Acquire((m_run.Dir() / "halvard_upgrade.lock").string()), platform::LockResult::Held);
    const std::filesystem::path wire = m_run.Dir() / "wire.txt";
    const ProgramResult result = m_run.Run({"--batch", "--dir", m_run.PackageDir().string(), "--simulate", "--speed",
                                            kSpeed, "--transcript", wire.string()});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_TRUE(Has(result.strErr,
                    "sondrel: another upgrade is running with the backup files in " + m_run.Dir().string() + "/"))
        << result.strErr;
    EXPECT_TRUE(Has(result.strErr, "run them together as a fleet: sondrel --batch --fleet FILE")) << result.strErr;
    EXPECT_FALSE(std::filesystem::exists(wire)) << "the port was opened";

    // A run of a fleet's port folder goes beside it.
    const ProgramResult beside = m_run.Run({"--batch", "--dir", m_run.PackageDir().string(), "--port-folder", "--port",
                                            "sim://stalwart-16.05", "--baud", "9600", "--speed", kSpeed});
    EXPECT_EQ(beside.nExitCode, 0) << beside.strErr;
}

}  // namespace
}  // namespace e2e
