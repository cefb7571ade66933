#pragma once
// Runs of the program against the simulated instrument, headless and on
// virtual time. The fixture owns the clock, the instrument on COM1 (behind a
// port that counts what crosses it), a temporary directory of
// the test's own as TMPDIR, and a copy of the upgrade package as the working
// directory. Each run of the program has its own application object,
// scripted user and exit recorder; the instrument, the package and the
// backup files outlive a run, as they do between two runs of the real
// program.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "session/upgrade_app.h"
#include "app/wizard_assembly.h"
#include "backup/backup_file_names.h"
#include "ui/splash_dlg.h"
#include "platform/clock.h"
#include "platform/ports/comm_port.h"
#include "platform/files.h"
#include "platform/ports/port_map.h"
#include "platform/process.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/resources.h"
#include "platform/toolkit/timers.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "support/counting_port.h"
#include "support/env_scope.h"
#include "support/scoped_folder.h"
#include "support/test_world.h"
#include "support/working_directory.h"
#include "ui/finish_dlg.h"
#include "session/question_texts.h"
#include "ui/resource_ids.h"
#include "ui/ui_resources.h"
#include "ui/upgrade_sheet.h"
#include "ui/welcome_dlg.h"
#include "session/backup_origin.h"
#include "ui/progress_dlg.h"

namespace e2e {

inline constexpr const char* kPortName = "COM1";

// The questions and the one message the tests of whole runs meet most.
inline constexpr const char* kUpToDate = kUpToDateQuestion;
inline constexpr const char* kLeftoverCalibration = kLeftoverCalibrationQuestion;
inline constexpr const char* kLeftoverMatrix = kLeftoverMatrixQuestion;
inline constexpr const char* kNotResponding =
    "The Stalwart is not responding.  Please\ncycle the power, and restart the program.";

using test_support::LineTraffic;

// Notes the line's traffic whenever a box appears, so a test can tell that
// nothing reached the instrument after a fatal message.
class CRecordingUser final : public platform::CScriptedUser {
public:
    explicit CRecordingUser(const LineTraffic& traffic) : m_traffic(traffic) {}

    platform::BoxAnswer ShowMessageBox(const platform::MessageBoxRequest& request) override {
        m_vecTrafficAtBox.push_back(m_traffic.Total());
        return CScriptedUser::ShowMessageBox(request);
    }
    const std::vector<uint64_t>& TrafficAtBoxes() const { return m_vecTrafficAtBox; }

private:
    const LineTraffic& m_traffic;
    std::vector<uint64_t> m_vecTrafficAtBox;
};

// The settings the connection page leaves in the application object.
struct Connection {
    int32_t nBaudRate = 9600;
    int32_t nParity = platform::NOPARITY;
    int32_t nStopBits = platform::ONESTOPBIT;
    bool bInBootCode = false;
};

class UpgradeFixture : public ::testing::Test {
protected:
    UpgradeFixture() { platform::SetResources(&UiResources()); }
    ~UpgradeFixture() override { platform::SetResources(nullptr); }

    void SetUp() override {
        std::filesystem::copy(SONDREL_PACKAGE_DIR, m_packageDir, std::filesystem::copy_options::recursive);
        std::filesystem::create_directory(m_root / "tmp");
        m_workingDirectory.emplace(m_packageDir);
    }

    void TearDown() override {
        EndRun();
        platform::CPortMap::Instance().Unbind(kPortName);
        m_pInstrument.reset();
        m_workingDirectory.reset();
    }

    // ---- the instrument

    // A profile of the simulator's table with fields overridden by name.
    void MakeInstrument(const std::string& strProfile,
                        const std::vector<std::pair<std::string, std::string>>& vecOverrides = {}) {
        // Another unit on the bench: the last run's port goes with the last one.
        EndRun();
        std::optional<SimProfile> profile = FindSimProfile(strProfile);
        ASSERT_TRUE(profile) << strProfile;
        for (const auto& [strField, strValue] : vecOverrides) {
            ASSERT_TRUE(ApplySimOverride(*profile, strField, strValue)) << strField << "=" << strValue;
        }
        m_pInstrument = std::make_unique<CSimInstrument>(*profile, m_clock);
        platform::CPortMap::Instance().BindFactory(kPortName, [this]() -> std::unique_ptr<platform::CCommPort> {
            auto pPort = m_pInstrument->Open();
            if (!pPort) {
                return nullptr;
            }
            return std::make_unique<test_support::CCountingPort>(std::move(pPort), m_traffic, &m_fnBeforeBreak);
        });
    }
    CSimInstrument& Instrument() { return *m_pInstrument; }
    // The instrument's settings as the connection page would have found them.
    Connection ConnectionOfInstrument() {
        const SimState state = m_pInstrument->Snapshot();
        return {static_cast<int32_t>(state.settings.nBaudRate), state.settings.nParity, state.settings.nStopBits,
                state.eMode == SimMode::BootCode};
    }
    // Runs before every break the host sends.
    void BeforeBreak(std::function<void()> fnAction) { m_fnBeforeBreak = std::move(fnAction); }
    const LineTraffic& Traffic() const { return m_traffic; }

    // ---- the package and the temporary directory

    std::string PackagePath(const std::string& strName) const { return (m_packageDir / strName).string(); }
    // Replaces a key's value in the package's setup.ini.
    void SetPackageValue(const std::string& strKey, const std::string& strValue) {
        std::ifstream in(PackagePath("setup.ini"));
        std::ostringstream out;
        std::string strLine;
        bool bFound = false;
        while (std::getline(in, strLine)) {
            if (strLine.rfind(strKey + "=", 0) == 0) {
                strLine = strKey + "=" + strValue;
                bFound = true;
            }
            out << strLine << "\n";
        }
        ASSERT_TRUE(bFound) << strKey;
        in.close();
        WritePackageFile("setup.ini", out.str());
    }
    void WritePackageFile(const std::string& strName, const std::string& strContent) {
        std::ofstream(PackagePath(strName), std::ios::binary | std::ios::trunc) << strContent;
    }
    std::string ReadPackageFile(const std::string& strName) const { return ReadFile(PackagePath(strName)); }

    // The package's firmware file up to its end record, as the boot code
    // takes it.
    SimFirmwareImage FirmwareImage() {
        SimFirmwareImage image;
        std::istringstream in(ReadFile(App().m_strFirmwarePath));
        std::string strLine;
        while (std::getline(in, strLine)) {
            const auto nType = static_cast<uint8_t>(strLine.at(1) - '0');
            const auto nCount = static_cast<uint32_t>(std::stoul(strLine.substr(2, 2), nullptr, 16));
            std::vector<uint8_t> vecBytes;
            for (uint32_t i = 0; i + 1 < nCount; ++i) {
                vecBytes.push_back(static_cast<uint8_t>(std::stoul(strLine.substr(4 + 2 * i, 2), nullptr, 16)));
            }
            image.Add(nType, vecBytes);
            if (SimFirmwareImage::IsLastType(nType)) {
                break;
            }
        }
        return image;
    }
    // The instrument took the whole firmware file and runs it at the link
    // rate, and the upgrade left no backup file behind.
    void ExpectUpgraded(const SimState& after, const SimLineSettings& link) {
        EXPECT_TRUE(after.image.bComplete);
        EXPECT_TRUE(after.image == FirmwareImage()) << "the received image differs from the file";
        EXPECT_TRUE(after.bFirmwareValid);
        EXPECT_TRUE(after.eMode == SimMode::Firmware || after.eMode == SimMode::Asleep) << SimModeName(after.eMode);
        EXPECT_EQ(after.settings, link) << DescribeSettings(after.settings);
        EXPECT_FALSE(Exists(CalFilePath()));
        EXPECT_FALSE(Exists(XformFilePath()));
    }

    static std::string CalFilePath() { return platform::GetTempPath() + kCalibrationFileName; }
    static std::string XformFilePath() { return platform::GetTempPath() + kTransformFileName; }
    static bool Exists(const std::string& strPath) { return std::filesystem::exists(strPath); }
    static std::string ReadFile(const std::string& strPath) {
        std::ifstream in(strPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteFile(const std::string& strPath, const std::string& strContent) {
        std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strContent;
    }

    // Another field day: the archive holds nothing of earlier runs.
    void ForgetArchive() { std::filesystem::remove_all(m_root / "data"); }

    // ---- one run of the program

    // Start-up from the package: the application object as the
    // configuration steps leave it.
    void StartProgram() {
        EndRun();
        m_pUser = std::make_unique<CRecordingUser>(m_traffic);
        m_pExit = std::make_unique<platform::CExitRecorder>([](uint32_t) { platform::CModalLoop::EndAll(-1); });
        m_pApp = std::make_unique<CUpgradeApp>();
        m_pApp->ReadConfiguration();
    }
    // Start-up, then the connection's settings as the connection page copies
    // them into the application object.
    void StartRun(const Connection& connection) {
        StartProgram();
        m_pApp->m_strPortName = kPortName;
        m_pApp->m_nBaudRate = connection.nBaudRate;
        m_pApp->m_nParity = connection.nParity;
        m_pApp->m_nStopBits = connection.nStopBits;
        m_pApp->m_bInBootCode = connection.bInBootCode;
        m_pApp->m_nConnectedBaudRate = connection.bInBootCode ? 0 : connection.nBaudRate;
        m_pApp->m_nConnectedParity = connection.nParity;
        m_pApp->m_nConnectedStopBits = connection.nStopBits;
    }
    // The program's end: its port is closed and its windows are gone.
    void EndRun() {
        m_pApp.reset();
        m_pExit.reset();
        m_pUser.reset();
        platform::ThreadTimers().Clear();
        platform::ThreadQueue().Clear();
    }
    CUpgradeApp& App() { return *m_pApp; }

    // The wizard from the system configuration page on, as start-up runs it
    // once the connection page has connected: the user picks the download
    // rate when one is given, presses Next there and Finish on the last page.
    intptr_t RunWizard(const char* pszDownloadRate = nullptr) {
        constexpr int kSystemPageIndex = 2;
        CUpgradeSheet sheet(kSystemPageIndex);
        CWelcomeDlg welcome;
        platform::CPropertyPage connect(kDialogConnect);
        CSplashDlg system(*m_pApp);
        CProgressDlg progress(*m_pApp);
        CFinishDlg finish(*m_pApp);
        AssembleWizard(*m_pApp, sheet, {welcome, connect, system, progress, finish});
        platform::CUserRule& rule = m_pUser->On(kDialogSystemConfiguration).OnVisit(1);
        if (pszDownloadRate) {
            rule.Pick(kSystemRateList, pszDownloadRate);
        }
        rule.Press(platform::WizardButton::Next);
        m_pUser->On(kDialogFinish).Press(platform::WizardButton::Finish);
        const intptr_t nResult = sheet.DoModal();
        m_pApp->m_pSheet = nullptr;
        return nResult;
    }
    // The run reached the finish page without a failure of the script.
    void ExpectFinished(intptr_t nResult) {
        EXPECT_EQ(nResult, platform::kIdFinish);
        EXPECT_FALSE(m_pUser->Failed()) << m_pUser->Failure();
        EXPECT_FALSE(m_pExit->Exited());
        EXPECT_EQ(m_pUser->Shown(), (std::vector<int>{kDialogSystemConfiguration, kDialogProgress, kDialogFinish}));
    }
    CRecordingUser& User() { return *m_pUser; }
    platform::CExitRecorder& Exit() { return *m_pExit; }

    // The run ended with one fatal message and exit code 0, and the host
    // sent nothing after the message.
    void ExpectFatalEnd(const std::string& strMessage) {
        ASSERT_TRUE(m_pExit->Exited()) << "the program did not end";
        EXPECT_EQ(m_pExit->Codes(), std::vector<uint32_t>{0});
        const auto& vecBoxes = m_pUser->Boxes();
        ASSERT_FALSE(vecBoxes.empty());
        EXPECT_EQ(vecBoxes.back().request.strText, strMessage);
        EXPECT_EQ(vecBoxes.back().request.icon, platform::BoxIcon::Error);
        EXPECT_EQ(m_pUser->TrafficAtBoxes().back(), m_traffic.Total()) << "bytes or breaks after the message";
    }
    // The texts of the boxes the run showed, in order.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> vecTexts;
        for (const platform::BoxView& box : m_pUser->Boxes()) {
            vecTexts.push_back(box.request.strText);
        }
        return vecTexts;
    }

    CTestWorld m_world;
    platform::CVirtualClock& m_clock = m_world.Clock();

private:
    CScopedFolder m_folder{"upgrade"};
    const std::filesystem::path m_root{m_folder.Path()};
    const std::filesystem::path m_packageDir = m_root / "package";
    CEnvScope m_tmpDir{"TMPDIR", (m_root / "tmp").string()};
    // The archive of the test's own: what other tests kept is not this
    // user's history.
    CEnvScope m_dataHome{"XDG_DATA_HOME", (m_root / "data").string()};
    std::optional<CScopedWorkingDirectory> m_workingDirectory;
    std::unique_ptr<CSimInstrument> m_pInstrument;
    LineTraffic m_traffic;
    std::function<void()> m_fnBeforeBreak;
    std::unique_ptr<CRecordingUser> m_pUser;
    std::unique_ptr<platform::CExitRecorder> m_pExit;
    std::unique_ptr<CUpgradeApp> m_pApp;
};

}  // namespace e2e
