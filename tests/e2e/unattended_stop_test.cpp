// A whole unattended run of the built program when its terminal goes away:
// a closed or broken standard output, a hangup or a logout's pair of
// signals. The run never dies of it, never leaves the instrument half-way
// for it, and its log is finished and says how the run ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/records/certificate.h"
#include "app/run_stop.h"
#include "support/program_run.h"
#include "support/env_scope.h"
#include "support/rfc2217_fixture.h"

namespace e2e {
namespace {

using Args = std::vector<std::string>;

constexpr const char* kSpeed = "300";
constexpr uint32_t kExitMillis = 20000;

bool Has(const std::string& strText, const std::string& strPart) { return strText.find(strPart) != std::string::npos; }

class UnattendedStopTest : public ::testing::Test {
protected:
    void SetUp() override { ShortenFirmware(m_run.PackageDir() / "os.a0"); }
    Args Batch(const Args& vecMore) const {
        Args vecArgs = {"--batch", "--dir", m_run.PackageDir().string()};
        vecArgs.insert(vecArgs.end(), vecMore.begin(), vecMore.end());
        return vecArgs;
    }
    // The one log the run kept.
    std::string OnlyLog() const {
        const std::vector<std::filesystem::path> vecLogs = m_run.Logs();
        return vecLogs.size() == 1 ? ReadWholeFile(vecLogs[0]) : "logs: " + std::to_string(vecLogs.size());
    }

    CProgramRun m_run;
};

struct LostOutputCase {
    const char* pszName;
    CProgramRun::Output eOutput;
    const char* pszReason;
};

void PrintTo(const LostOutputCase& row, std::ostream* pStream) { *pStream << row.pszName; }

class LostOutputTest : public UnattendedStopTest, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutputTest, TheUpgradeCompletesAndTheLogHoldsWhatTheTerminalMissed) {
    m_run.SetOutput(GetParam().eOutput);
    const ProgramResult result = m_run.Run(Batch({"--simulate", "--speed", kSpeed}));

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    const std::string strLog = OnlyLog();
    EXPECT_TRUE(Has(strLog, "\noutcome: Firmware installation completed\nexit code: 0\n")) << strLog.substr(0, 2000);
    EXPECT_TRUE(Has(strLog, std::string("\nterminal output lost: standard output: ") + GetParam().pszReason +
                                "; from then on the text below is its only copy\n"))
        << strLog.substr(0, 2000);
    // The report from its first line, with the note where it was lost.
    const size_t nReport = strLog.find("\nterminal output:\n[terminal output lost from here on, standard output: ");
    ASSERT_NE(nReport, std::string::npos) << strLog.substr(0, 3000);
    const size_t nFinish = strLog.find("[finish]\n  Firmware installation completed\n", nReport);
    EXPECT_NE(nFinish, std::string::npos) << strLog.substr(nReport, 3000);
    EXPECT_LT(strLog.find("\nwire transcript:\n"), nReport) << "the terminal's text follows the run's end";
}

const LostOutputCase kLostOutputs[] = {
    {"StandardOutputClosed", CProgramRun::Output::Closed, "Bad file descriptor"},
    {"APipeWhoseReaderHasGone", CProgramRun::Output::ReaderGone, "Broken pipe"},
};

INSTANTIATE_TEST_SUITE_P(UnattendedStop, LostOutputTest, ::testing::ValuesIn(kLostOutputs),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Signals sent to a run on a line of its report, as a closed terminal or a
// logout sends them.
struct SignalCase {
    const char* pszName;
    const char* pszSimulate;  // --simulate's value
    const char* pszAtLine;    // the report's line the signals come at
    std::vector<int> vecSignals;
    int nExitCode;           // -1: any but 0 (how far the upgrade had gone)
    const char* pszOutcome;  // the log's outcome line starts so
    const char* pszStops;    // the log's stop signals line
    bool bTold;              // told what stopping now would cost
    // The certificates the run wrote: 0 for a run that touched nothing, -1
    // for one stopped wherever the signals found it.
    int nCertificates;
};

void PrintTo(const SignalCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const SignalCase kSignals[] = {
    // Its first break is never answered: the run waits on the connection page.
    {"AHangupBeforeTheUpgradeCancels",
     "--simulate=stalwart-16.05?power_at=break",
     "[connection]",
     {SIGHUP},
     4,
     "cancelled by SIGHUP",
     "1 stop, the last by SIGHUP",
     false,
     0},
    // While the instrument is read, before anything of it changes.
    {"ACtrlCWhileTheInstrumentIsReadCancels",
     "--simulate",
     "  On the line: reading the instrument's serial number and firmware ...",
     {SIGINT},
     4,
     "cancelled by SIGINT",
     "1 stop, the last by SIGINT",
     false,
     0},
    {"AHangupDuringTheUpgradeIsToldAndItGoesOn",
     "--simulate",
     "[progress]",
     {SIGHUP},
     0,
     "Firmware installation completed",
     "1 stop, the last by SIGHUP",
     true,
     1},
    {"ALogoutsPairIsOneStop",
     "--simulate",
     "[progress]",
     {SIGHUP, SIGTERM},
     0,
     "Firmware installation completed",
     "1 stop, the last by SIGHUP",
     true,
     1},
    {"AHangupAndACtrlCStopTheUpgradeAtOnce",
     "--simulate",
     "[progress]",
     {SIGHUP, SIGINT},
     -1,
     "stopped during the upgrade by SIGINT",
     "2 stops, the last by SIGINT",
     true,
     -1},
};

class SignalledRunTest : public UnattendedStopTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalledRunTest, EndsInOrderWithItsLogFinished) {
    const SignalCase& row = GetParam();
    CEnvScope tmp("TMPDIR", m_run.Dir().string());
    CEnvScope state("XDG_STATE_HOME", (m_run.Dir() / "state").string());
    CEnvScope data("XDG_DATA_HOME", m_run.DataHome().string());
    Args vecArgs = Batch({row.pszSimulate, "--speed", kSpeed});
    vecArgs.insert(vecArgs.begin(), SONDREL_PROGRAM);
    rfc2217_test::CPeerProcess run;
    ASSERT_TRUE(run.Start(vecArgs, true));
    ASSERT_TRUE(run.WaitForLine(row.pszAtLine, kExitMillis)) << run.AllLines();
    for (const int nSignal : row.vecSignals) {
        run.Signal(nSignal);
    }
    for (std::string strLine; run.ReadLine(strLine, kExitMillis);) {}
    const int nExitCode = run.WaitExit(kExitMillis);

    if (row.nExitCode >= 0) {
        EXPECT_EQ(nExitCode, row.nExitCode) << run.AllLines();
    } else {
        EXPECT_GT(nExitCode, 0) << run.AllLines();
        EXPECT_LT(nExitCode, 128) << "a signal ended it";
    }
    const std::string strLog = OnlyLog();
    EXPECT_TRUE(
        Has(strLog, std::string("\noutcome: ") + row.pszOutcome + "\nexit code: " + std::to_string(nExitCode) + "\n"))
        << strLog.substr(0, 2000);
    EXPECT_TRUE(Has(strLog, std::string("\nstop signals: ") + row.pszStops + "\n")) << strLog.substr(0, 2000);
    EXPECT_FALSE(Has(strLog, "terminal output lost")) << strLog.substr(0, 2000);
    // What standard error said, as the log keeps the terminal's text.
    EXPECT_EQ(Has(strLog, std::string("\nsondrel: ") + kStopDuringUpgradeText + "\n"), row.bTold)
        << strLog.substr(0, 4000);
    EXPECT_TRUE(Has(run.AllLines(), "* log: ")) << run.AllLines();
    // A certificate, once there is one, says how the run ended as the log does.
    std::vector<std::filesystem::path> vecCertificates;
    if (const std::filesystem::path folder = m_run.DataHome() / "sondrel" / "certificates";
        std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".html") {
                vecCertificates.push_back(entry.path());
            }
        }
    }
    if (row.nCertificates >= 0) {
        EXPECT_EQ(vecCertificates.size(), static_cast<size_t>(row.nCertificates)) << run.AllLines();
    }
    for (const std::filesystem::path& certificate : vecCertificates) {
        const std::string strFacts = EmbeddedFacts(ReadWholeFile(certificate)).value_or("");
        EXPECT_TRUE(FactValue(strFacts, "outcome").starts_with(row.pszOutcome)) << strFacts;
        EXPECT_EQ(FactValue(strFacts, "exit code"), std::to_string(nExitCode)) << strFacts;
    }
}

INSTANTIATE_TEST_SUITE_P(UnattendedStop, SignalledRunTest, ::testing::ValuesIn(kSignals),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace e2e
