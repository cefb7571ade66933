// The program in its window, in this process on the virtual clock, against
// its built-in simulated instrument: whatever the window's own exit code,
// the run's log says how the run really ended, and holds the boxes it showed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/batch/batch_presenter.h"
#include "app/command_line.h"
#include "app/program.h"
#include "support/program_run.h"
#include "platform/clock.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/timers.h"
#include "support/env_scope.h"
#include "support/scoped_folder.h"
#include "support/working_directory.h"
#include "ui/resource_ids.h"

namespace e2e {
namespace {

bool Has(const std::string& strText, const std::string& strPart) { return strText.find(strPart) != std::string::npos; }

class WindowLogTest : public ::testing::Test {
protected:
    WindowLogTest() {
        std::filesystem::copy(SONDREL_PACKAGE_DIR, m_folder / "package", std::filesystem::copy_options::recursive);
        ShortenFirmware(m_folder / "package/os.a0");
        std::filesystem::create_directories(m_folder / "tmp");
    }
    ~WindowLogTest() override {
        platform::ThreadTimers().Clear();
        platform::ThreadQueue().Clear();
    }

    // The window's run, its presenter made by the test; its exit code.
    int RunWindow(const std::string& strSimulate,
                  const std::function<std::unique_ptr<platform::CPresenter>()>& fnMake) {
        const CScopedWorkingDirectory here(m_folder.Path());
        return RunProgram(
            {"--dir", m_folder / "package", strSimulate},
            [&fnMake](platform::CRealClock&, std::string&) { return fnMake(); }, &m_clock);
    }
    // The one log the run kept.
    std::string OnlyLog() const {
        const std::filesystem::path logs = m_folder / "state/sondrel/logs";
        std::vector<std::filesystem::path> vecLogs;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            vecLogs.push_back(entry.path());
        }
        return vecLogs.size() == 1 ? ReadWholeFile(vecLogs[0]) : "logs: " + std::to_string(vecLogs.size());
    }

    CScopedFolder m_folder{"window_log"};
    CEnvScope m_tmp{"TMPDIR", m_folder / "tmp"};
    CEnvScope m_data{"XDG_DATA_HOME", m_folder / "data"};
    CEnvScope m_state{"XDG_STATE_HOME", m_folder / "state"};
    platform::CVirtualClock m_clock;
};

TEST_F(WindowLogTest, ACancelledWindowIsLoggedAsCancelled) {
    const int nExitCode = RunWindow("--simulate", [] {
        auto pUser = std::make_unique<platform::CScriptedUser>();
        pUser->On(kDialogWelcome).Press(platform::WizardButton::Cancel);
        return pUser;
    });

    EXPECT_EQ(nExitCode, 4) << "the window's code is the table's";
    const std::string strLog = OnlyLog();
    EXPECT_TRUE(Has(strLog, "\noutcome: cancelled\nexit code: 4\n")) << strLog;
    EXPECT_FALSE(Has(strLog, "completed")) << strLog;
}

// The pages walked as an unattended run walks them, in the window; the
// fatal message ends the window with the table's code for the run's end.
struct FatalCase {
    const char* pszName;
    const char* pszSimulate;
    int nBaudRate;
    int nEndCode;            // the table's code for the run's end
    const char* pszOutcome;  // the log's outcome line
    const char* pszBox;      // the start of the box's text as the log holds it
};

void PrintTo(const FatalCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const FatalCase kFatal[] = {
    {"ARefusal", "--simulate=golden", 9600, 1, "refused or failed",
     "error: \"Unable to download firmware.\\nThis is a Golden System. Do not change it."},
    {"APowerCutAfterTheDownload", "--simulate=stalwart-16.05?baud=115200&power_at=W", 115200, 5,
     "Firmware installed, but the upgrade ended before everything was restored",
     "error: \"An error occured trying to restore Feature Data to the NVRAM\\n"},
};

class WindowFatalTest : public WindowLogTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(WindowFatalTest, IsLoggedAsTheRunEndedWithItsBox) {
    const FatalCase& row = GetParam();
    ProgramOptions options;
    options.nBaudRate = row.nBaudRate;
    std::FILE* pReport = std::tmpfile();
    ASSERT_NE(pReport, nullptr);
    const int nExitCode = RunWindow(row.pszSimulate, [&] {
        return std::make_unique<CBatchPresenter>(options, "COM1", pReport, pReport, std::function<bool()>());
    });
    std::fclose(pReport);

    EXPECT_EQ(nExitCode, row.nEndCode);
    const std::string strLog = OnlyLog();
    EXPECT_TRUE(Has(
        strLog, std::string("\noutcome: ") + row.pszOutcome + "\nexit code: " + std::to_string(row.nEndCode) + "\n"))
        << strLog.substr(strLog.find("the run's end"));
    const size_t nBox = strLog.find(std::string(" message box at "));
    ASSERT_NE(nBox, std::string::npos) << strLog;
    EXPECT_TRUE(Has(strLog.substr(nBox), row.pszBox)) << strLog.substr(nBox, 400);
    EXPECT_LT(nBox, strLog.find("\nthe run's end:\n"));
}

INSTANTIATE_TEST_SUITE_P(WindowLog, WindowFatalTest, ::testing::ValuesIn(kFatal),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace e2e
