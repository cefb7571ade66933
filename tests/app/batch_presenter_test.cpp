// The unattended run's presenter walking the program's own wizard against the
// simulated instrument on virtual time: how a stop request and a search that
// finds nothing end the walk.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/batch/batch_presenter.h"
#include "app/run_stop.h"
#include "session/upgrade_app.h"
#include "app/wizard_assembly.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ports/port_map.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "platform/toolkit/resources.h"
#include "platform/toolkit/timers.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "support/env_scope.h"
#include "support/scoped_folder.h"
#include "support/stream_capture.h"
#include "support/test_world.h"
#include "support/working_directory.h"
#include "ui/resource_ids.h"

namespace {

class BatchPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(SONDREL_PACKAGE_DIR, m_root / "package", std::filesystem::copy_options::recursive);
        m_workingDirectory.emplace(m_root / "package");
        InitialiseToolkit();
        CTestWorld::HideHostPorts(2);
    }
    void TearDown() override {
        m_pInstrument.reset();
        platform::SetResources(nullptr);
        platform::SetApplicationName("");
        m_workingDirectory.reset();
    }

    void MakeInstrument(const std::string& strTarget) {
        std::string strError;
        std::optional<SimProfile> profile = ParseSimTarget(strTarget, strError);
        ASSERT_TRUE(profile) << strError;
        m_pInstrument = std::make_unique<CSimInstrument>(*profile, m_clock);
        m_pInstrument->BindAs("COM1");
    }

    // One unattended run of the program's wizard; the stop is asked for
    // while the given page or dialog waits (0: never).
    CBatchPresenter::Outcome Run(const ProgramOptions& options, int nStopAt = 0) {
        platform::CExitRecorder exit([](uint32_t) { platform::CModalLoop::EndAll(-1); });
        bool bStopped = false;
        CBatchPresenter presenter(options, "COM1", m_out.File(), m_err.File(), [&] {
            bStopped = bStopped || (nStopAt != 0 && ShownDialogId() == nStopAt);
            return bStopped;
        });
        CUpgradeApp app;
        app.ReadConfiguration();
        m_nResult = RunUpgradeWizard(app);
        m_bFinished = presenter.Finished();
        m_strProblem = presenter.Problem();
        EXPECT_FALSE(exit.Exited()) << m_err.Text();
        return presenter.GetOutcome();
    }
    bool Received(const std::string& strCommand) {
        for (const std::string& strText : m_pInstrument->Log().Texts(CSimLog::Kind::Received)) {
            if (strText == strCommand) {
                return true;
            }
        }
        return false;
    }

    CTestWorld m_world;
    platform::CVirtualClock& m_clock = m_world.Clock();
    CScopedFolder m_folder{"batch"};
    const std::filesystem::path m_root{m_folder.Path()};
    CEnvScope m_tmpDir{"TMPDIR", m_root.string()};
    std::optional<CScopedWorkingDirectory> m_workingDirectory;
    std::unique_ptr<CSimInstrument> m_pInstrument;
    CStreamCapture m_out;
    CStreamCapture m_err;
    intptr_t m_nResult = 0;
    bool m_bFinished = false;
    std::string m_strProblem;
};

struct StopCase {
    const char* pszName;
    bool bAutoDetect;
    int nStopAt;
    bool bConnected;  // the instrument was reached before the stop
};

void PrintTo(const StopCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const StopCase kStops[] = {
    {"OnTheWelcomePage", false, kDialogWelcome, false},
    {"DuringTheSearch", true, kDialogAutoDetect, false},
    {"OnTheSystemConfigurationPage", false, kDialogSystemConfiguration, true},
};

class StopTest : public BatchPresenterTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, BeforeTheUpgradeCancelsTheWizard) {
    const StopCase& row = GetParam();
    // Found only by the search: the package's rate does not reach it.
    MakeInstrument(row.bAutoDetect ? "even-19200" : "stalwart-16.05?baud=115200");
    ProgramOptions options;
    options.bBatch = true;
    options.bAutoDetect = row.bAutoDetect;

    EXPECT_EQ(Run(options, row.nStopAt), CBatchPresenter::Outcome::Cancelled);

    EXPECT_EQ(m_nResult, platform::kIdCancel);
    EXPECT_FALSE(m_bFinished);
    EXPECT_EQ(Received("CK"), row.bConnected);
    // Who is on the line may have been read; the configuration was not.
    EXPECT_FALSE(Received("PS3")) << "the upgrade had begun";
    EXPECT_TRUE(m_out.Text().ends_with("* cancelled\n")) << m_out.Text();
}

INSTANTIATE_TEST_SUITE_P(BatchPresenter, StopTest, ::testing::ValuesIn(kStops),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(BatchPresenterTest, AStopOnceTheUpgradeHasBegunIsNotHeeded) {
    MakeInstrument("stalwart-16.05?baud=115200");
    ProgramOptions options;
    options.bBatch = true;

    EXPECT_EQ(Run(options, kDialogProgress), CBatchPresenter::Outcome::Running);

    EXPECT_EQ(m_nResult, platform::kIdFinish);
    EXPECT_TRUE(m_bFinished);
    EXPECT_TRUE(m_pInstrument->Snapshot().image.bComplete);
    EXPECT_EQ(m_out.Text().find("* cancelled"), std::string::npos);
}

// Real stop signals, raised from the waits' message pump at the moments the
// rows name, through the run's own stop rules.
struct SignalCase {
    const char* pszName;
    // Raised while the firmware goes in: each moment's signals together, the
    // moments ten packets apart. Empty with bCloseBox.
    std::vector<std::vector<int>> vecMoments;
    bool bCloseBox;   // the window's close box instead of a signal, told on the page
    int nCloses;      // with bCloseBox
    bool bCompleted;  // the run got to its finish page
};

void PrintTo(const SignalCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const SignalCase kSignals[] = {
    {"OneIsToldAndTheUpgradeGoesOn", {{SIGINT}}, false, 0, true},
    {"ASecondStopsAtOnceAndKeepsTheBackups", {{SIGTERM}, {SIGINT}}, false, 0, false},
    {"AHangupIsToldAndTheUpgradeGoesOn", {{SIGHUP}}, false, 0, true},
    {"ASecondHangupStopsAtOnceAndKeepsTheBackups", {{SIGHUP}, {SIGHUP}}, false, 0, false},
    // A logout sends both: one stop.
    {"HangupAndTerminateTogetherAreOneStop", {{SIGHUP, SIGTERM}}, false, 0, true},
    {"ACtrlCAfterALogoutStopsAtOnce", {{SIGHUP, SIGTERM}, {SIGINT}}, false, 0, false},
    {"TheCloseBoxIsToldOnThePageAndTheUpgradeGoesOn", {}, true, 1, true},
    {"ASecondCloseStopsAtOnceAndKeepsTheBackups", {}, true, 2, false},
};

class SignalTestBase : public BatchPresenterTest {
protected:
    void SetUp() override {
        BatchPresenterTest::SetUp();
        platform::CatchStopSignals();
        platform::ClearStopSignals();
    }
    void TearDown() override {
        platform::ThreadQueue().SetPendingSource(nullptr);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        platform::ClearStopSignals();
        BatchPresenterTest::TearDown();
    }
    // Uses the window's close box whenever fnWhen says so, at most nCount
    // times.
    void CloseWhen(int nCount, std::function<bool()> fnWhen) {
        platform::ThreadQueue().SetPendingSource(
            [nCount, fnWhen = std::move(fnWhen)](platform::CMessageQueue&) mutable {
                if (nCount > 0 && fnWhen()) {
                    --nCount;
                    platform::CModalLoop::Innermost()->Window().PostMessage(platform::WM_CLOSE);
                }
            });
    }
    // Raises the next moment's signals, one right after another, whenever
    // fnWhen says so.
    void RaiseWhen(std::vector<std::vector<int>> vecMoments, std::function<bool()> fnWhen) {
        platform::ThreadQueue().SetPendingSource([vecMoments = std::move(vecMoments), nNext = size_t{0},
                                                  fnWhen = std::move(fnWhen)](platform::CMessageQueue&) mutable {
            if (nNext >= vecMoments.size() || !fnWhen()) {
                return;
            }
            for (const int nSignal : vecMoments[nNext++]) {
                std::raise(nSignal);
            }
        });
    }
    // A run as the program makes it: the stop rules decide what a signal does.
    CBatchPresenter::Outcome RunWithStopRules(const ProgramOptions& options, CRunStop& stop) {
        platform::CExitRecorder exit([](uint32_t) { platform::CModalLoop::EndAll(-1); });
        CBatchPresenter presenter(options, "COM1", m_out.File(), m_err.File(),
                                  [&stop] { return stop.CancelRequested(); });
        CUpgradeApp app;
        app.ReadConfiguration();
        m_nResult = RunUpgradeWizard(app);
        m_bFinished = presenter.Finished();
        return presenter.GetOutcome();
    }
};

class SignalTest : public SignalTestBase, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, WhileTheFirmwareGoesIn) {
    const SignalCase& row = GetParam();
    MakeInstrument("stalwart-16.05?baud=115200");
    ProgramOptions options;
    options.bBatch = true;
    std::vector<std::string> vecTold;
    CRunStop stop([&](const std::string& strText) {
        vecTold.push_back(strText);
        if (row.bCloseBox) {
            CRunStop::TellOnTheProgressPage(strText);
        }
    });
    // The first once packets go in, the next ten packets later.
    uint32_t nNextAt = 10;
    const auto fnWhen = [&] {
        const uint32_t nPackets = m_pInstrument->Snapshot().image.nPackets;
        if (nPackets < nNextAt) {
            return false;
        }
        nNextAt = nPackets + 10;
        return true;
    };
    if (row.bCloseBox) {
        CloseWhen(row.nCloses, fnWhen);
    } else {
        RaiseWhen(row.vecMoments, fnWhen);
    }

    RunWithStopRules(options, stop);

    EXPECT_EQ(vecTold, std::vector<std::string>{kStopDuringUpgradeText});
    if (row.bCloseBox) {
        // What the page showed, as the run reports its texts.
        EXPECT_NE(m_out.Text().find(kStopDuringUpgradeText), std::string::npos) << m_out.Text();
    }
    EXPECT_EQ(m_bFinished, row.bCompleted);
    EXPECT_EQ(stop.StoppedUpgrade(), !row.bCompleted);
    const SimState after = m_pInstrument->Snapshot();
    EXPECT_EQ(after.image.bComplete, row.bCompleted);
    if (!row.bCompleted) {
        // Stopped within a packet or so of the second signal.
        EXPECT_LE(after.image.nPackets, 22u);
        EXPECT_TRUE(std::filesystem::exists(m_root / "halvard_flash.tmp"));
        // The stop is named as the user's, with where the backups are.
        EXPECT_NE(m_err.Text().find(std::string("information: You stopped the upgrade with ") +
                                    (row.bCloseBox ? "the window's close box" : "SIG")),
                  std::string::npos)
            << m_err.Text();
        EXPECT_NE(m_err.Text().find("The backup files stay in " + platform::GetTempPath()), std::string::npos)
            << m_err.Text();
        EXPECT_EQ(m_err.Text().find("error:"), std::string::npos) << m_err.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(BatchPresenter, SignalTest, ::testing::ValuesIn(kSignals),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Two stops that come as soon as the progress page is up, before any wait of
// the upgrade has looked: they are the upgrade's own, not ones from before it.
TEST_F(SignalTestBase, StopsAsTheProgressPageOpensAreTheUpgradesOwn) {
    MakeInstrument("stalwart-16.05?baud=115200");
    ProgramOptions options;
    options.bBatch = true;
    std::vector<std::string> vecTold;
    CRunStop stop([&](const std::string& strText) { vecTold.push_back(strText); });
    RaiseWhen({{SIGHUP, SIGINT}}, [] { return ShownDialogId() == kDialogProgress; });

    RunWithStopRules(options, stop);

    EXPECT_EQ(vecTold, std::vector<std::string>{kStopDuringUpgradeText});
    EXPECT_TRUE(stop.StoppedUpgrade());
    EXPECT_FALSE(m_bFinished);
    EXPECT_EQ(m_pInstrument->Snapshot().image.nPackets, 0u);
}

// A stop while the instrument is read, before anything of it changes: the
// identification on the page or the configuration read on Next. The read is
// cut short and the wizard cancelled; no failure of the instrument is told.
struct ReadStopCase {
    const char* pszName;
    size_t nAtPs0;   // the stop comes once the instrument has this many "PS0"
    bool bCloseBox;  // the window's close box, else SIGINT
};

void PrintTo(const ReadStopCase& row, std::ostream* pStream) { *pStream << row.pszName; }

class ReadStopTest : public SignalTestBase, public ::testing::WithParamInterface<ReadStopCase> {};

TEST_P(ReadStopTest, CancelsTheWizardAndChangesNothing) {
    const ReadStopCase& row = GetParam();
    MakeInstrument("stalwart-16.30?baud=115200");
    ProgramOptions options;
    options.bBatch = true;
    CRunStop stop({});
    const auto fnWhen = [this, &row] {
        const std::vector<std::string> vecTexts = m_pInstrument->Log().Texts(CSimLog::Kind::Received);
        return static_cast<size_t>(std::count(vecTexts.begin(), vecTexts.end(), "PS0")) >= row.nAtPs0;
    };
    if (row.bCloseBox) {
        CloseWhen(1, fnWhen);
    } else {
        RaiseWhen({{SIGINT}}, fnWhen);
    }

    RunWithStopRules(options, stop);

    EXPECT_EQ(m_nResult, platform::kIdCancel);
    EXPECT_TRUE(stop.Stopped());
    EXPECT_FALSE(stop.StoppedUpgrade());
    EXPECT_EQ(m_err.Text(), "") << "no box";
    EXPECT_FALSE(Received("PS3")) << "the read went on";
    EXPECT_FALSE(std::filesystem::exists(m_root / "halvard_xform.tmp"));
    EXPECT_EQ(m_pInstrument->Snapshot().image.nPackets, 0u);
}

const ReadStopCase kReadStops[] = {
    {"SignalDuringTheIdentification", 1, false},
    {"CloseBoxDuringTheIdentification", 1, true},
    {"SignalDuringTheConfigurationRead", 2, false},
    {"CloseBoxDuringTheConfigurationRead", 2, true},
};

INSTANTIATE_TEST_SUITE_P(BatchPresenter, ReadStopTest, ::testing::ValuesIn(kReadStops),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Raises a stop signal at the first look at the line after its first break, the
// connection's wake-up: a wait of the command channel, which pumps nothing.
class CSignalAfterBreakPort final : public platform::CForwardingPort {
public:
    CSignalAfterBreakPort(std::unique_ptr<platform::CCommPort> pInner, int nSignal, uint64_t& nRaisedAt)
        : CForwardingPort(std::move(pInner)), m_nSignal(nSignal), m_nRaisedAt(nRaisedAt) {}
    bool SetBreak() override {
        m_bBreakSeen = true;
        return CForwardingPort::SetBreak();
    }
    bool GetStatus(platform::CommStatus& status) override {
        if (m_bBreakSeen && m_nRaisedAt == 0) {
            m_nRaisedAt = platform::Clock().NowMicros() / 1000;
            std::raise(m_nSignal);
        }
        return CForwardingPort::GetStatus(status);
    }

private:
    int m_nSignal;
    uint64_t& m_nRaisedAt;
    bool m_bBreakSeen = false;
};

class BeforeTheUpgradeTest : public SignalTestBase, public ::testing::WithParamInterface<int> {};

TEST_P(BeforeTheUpgradeTest, OneCutsTheConnectionsWaitAndCancels) {
    // Silent from its first break on: the wake-up would wait its whole time.
    MakeInstrument("stalwart-16.05?power_at=break");
    ProgramOptions options;
    options.bBatch = true;
    uint64_t nRaisedAt = 0;
    platform::CPortMap::Instance().SetOpenWrapper(
        [&](const std::string&, std::unique_ptr<platform::CCommPort> pPort) -> std::unique_ptr<platform::CCommPort> {
            if (!pPort) {
                return pPort;
            }
            return std::make_unique<CSignalAfterBreakPort>(std::move(pPort), GetParam(), nRaisedAt);
        });
    std::vector<std::string> vecTold;
    CRunStop stop([&](const std::string& strText) { vecTold.push_back(strText); });

    EXPECT_EQ(RunWithStopRules(options, stop), CBatchPresenter::Outcome::Cancelled);

    ASSERT_NE(nRaisedAt, 0u);
    // The silent wake-up alone takes three seconds.
    EXPECT_LT(m_clock.NowMillis() - nRaisedAt, 1000u);
    EXPECT_EQ(m_nResult, platform::kIdCancel);
    EXPECT_TRUE(vecTold.empty());
    EXPECT_FALSE(stop.StoppedUpgrade());
    EXPECT_TRUE(m_out.Text().ends_with("* cancelled\n")) << m_out.Text();
}

INSTANTIATE_TEST_SUITE_P(BatchPresenter, BeforeTheUpgradeTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& row) { return std::string(sigabbrev_np(row.param)); });

TEST_F(BatchPresenterTest, ASearchThatFindsNothingEndsAsNotConnected) {
    // Silent from its first break on.
    MakeInstrument("stalwart-16.05?power_at=break");
    ProgramOptions options;
    options.bBatch = true;
    options.bAutoDetect = true;

    EXPECT_EQ(Run(options), CBatchPresenter::Outcome::NotConnected);

    EXPECT_NE(m_nResult, platform::kIdFinish);
    EXPECT_EQ(m_strProblem, "no instrument answered on COM1 at 115200 baud, parity None, stop bits 1");
    const std::string strOut = m_out.Text();
    // One cycle through every setting, the bar full, then the search given up.
    EXPECT_NE(strOut.find("  COM1, 300, 8, Space, 2\n"), std::string::npos);
    EXPECT_NE(strOut.find("  [" + std::string(40, '#') + "] 100%\n"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("* the search tried every setting without an answer\n"), std::string::npos);
    EXPECT_EQ(m_err.Text(), "");
}

TEST_F(BatchPresenterTest, TextsAreShownOnceAndGrowingTextsByWhatTheyGained) {
    MakeInstrument("stalwart-16.05?baud=115200");
    ProgramOptions options;
    options.bBatch = true;

    EXPECT_EQ(Run(options), CBatchPresenter::Outcome::Running);

    const std::string strOut = m_out.Text();
    const auto Count = [&](const std::string& strPart) {
        size_t nCount = 0;
        for (size_t nAt = strOut.find(strPart); nAt != std::string::npos; nAt = strOut.find(strPart, nAt + 1)) {
            ++nCount;
        }
        return nCount;
    };
    // The connection page's reply box holds the wake-up banner, then also
    // the answers to the settings and keep commands.
    EXPECT_EQ(Count("  Halvard Sonics\n"), 1u);
    EXPECT_EQ(Count("  [Parameters saved as USER defaults]\n"), 1u);
    EXPECT_EQ(Count("[connection]\n"), 1u);
    EXPECT_EQ(Count("  Stalwart Firmware Version 16.30\n"), 2u) << "the welcome page's and the system page's";
    // A bar line for each tenth of the download, and for each step of the
    // recovery's two items (0, 50, 100 %) and of the restore's two items
    // written and read back (0, 25, 50, 75, 100 %).
    EXPECT_EQ(Count("%\n"), 10u + 3u + 5u);
}

// Line noise at a wrong rate reaches the terminal as escapes, never as the
// bytes themselves.
TEST_F(BatchPresenterTest, RepliesAtAWrongRateReachTheTerminalAsEscapes) {
    MakeInstrument("stalwart-16.05?baud=19200");
    ProgramOptions options;
    options.bBatch = true;
    options.nBaudRate = 9600;

    EXPECT_EQ(Run(options), CBatchPresenter::Outcome::NotConnected);

    const std::string strOut = m_out.Text();
    EXPECT_NE(strOut.find("\\x"), std::string::npos) << strOut;
    EXPECT_TRUE(std::all_of(strOut.begin(), strOut.end(), [](char ch) {
        return (ch >= 0x20 && ch < 0x7F) || ch == '\n';
    })) << strOut;
}

}  // namespace
