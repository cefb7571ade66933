// The unattended run's presenter walking the program's own wizard against the
// simulated instrument on virtual time: how a stop request and a search that
// finds nothing end the walk.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/batch_presenter.h"
#include "app/upgrade_app.h"
#include "app/wizard_assembly.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "platform/process.h"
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
#include "support/stream_capture.h"
#include "ui/resource_ids.h"

namespace {

class BatchPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strTemplate = ::testing::TempDir() + "batch_XXXXXX";
        ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
        m_root = strTemplate;
        std::filesystem::copy(SONDREL_PACKAGE_DIR, m_root / "package", std::filesystem::copy_options::recursive);
        if (const char* pszTmp = std::getenv("TMPDIR")) {
            m_strPreviousTmp = pszTmp;
        }
        ::setenv("TMPDIR", m_root.c_str(), 1);
        m_previousDir = std::filesystem::current_path();
        std::filesystem::current_path(m_root / "package");
        InitialiseToolkit();
        for (int n = 2; n <= 257; ++n) {
            platform::CPortMap::Instance().Bind("COM" + std::to_string(n), "none://");
        }
    }
    void TearDown() override {
        platform::CPortMap::Instance().Reset();
        m_pInstrument.reset();
        platform::SetResources(nullptr);
        platform::SetApplicationName("");
        platform::ThreadTimers().Clear();
        platform::ThreadQueue().Clear();
        std::filesystem::current_path(m_previousDir);
        if (m_strPreviousTmp.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", m_strPreviousTmp.c_str(), 1);
        }
        std::filesystem::remove_all(m_root);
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

    platform::CVirtualClock m_clock;
    platform::CClockScope m_clockScope{m_clock};
    std::filesystem::path m_root;
    std::filesystem::path m_previousDir;
    std::string m_strPreviousTmp;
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
    EXPECT_FALSE(Received("PS0")) << "the upgrade had not begun";
    EXPECT_TRUE(m_out.Text().ends_with("* cancelled\n")) << m_out.Text();
}

INSTANTIATE_TEST_SUITE_P(BatchPresenter, StopTest, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.pszName); });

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
    EXPECT_EQ(Count("%\n"), 10u) << "a bar line for each tenth of the download";
}

}  // namespace
