#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "session/program_settings.h"
#include "app/wizard_assembly.h"
#include "connect_fixture.h"
#include "support/upgrade_fixture.h"
#include "platform/process.h"
#include "platform/toolkit/message_box.h"
#include "sim/exchange_log.h"

namespace {

using platform::WizardButton;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kConnectionFailed = "Connection Failed!";
constexpr const char* kGoldenSystem = "Unable to download firmware.\nThis is a Golden System. Do not change it.\n";

// The whole program from start-up on: the toolkit made ready, the wizard of
// five pages walked by a scripted user against the simulated instrument on
// COM1, and the settings return after it. The host's own ports are hidden.
class WholeWizardTest : public e2e::UpgradeFixture {
protected:
    void SetUp() override {
        UpgradeFixture::SetUp();
        InitialiseToolkit();
        CTestWorld::HideHostPorts(2);
    }
    void TearDown() override {
        UpgradeFixture::TearDown();
        platform::SetApplicationName("");
    }

    // Next on the welcome page; on the connection page COM1 at the settings,
    // Connect, then the button.
    void ScriptConnection(const char* pszBaud, const char* pszParity, WizardButton leave = WizardButton::Next) {
        User().On(kDialogWelcome).Press(WizardButton::Next);
        User()
            .On(kDialogConnect)
            .Pick(kConnectPortBox, e2e::kPortName)
            .Pick(kConnectBaudBox, pszBaud)
            .Pick(kConnectParityBox, pszParity)
            .Click(kConnectButton)
            .Press(leave);
    }
    // The download rate when one is given and Next on the system
    // configuration page; Finish on the last page, where what the instrument
    // has taken so far is noted.
    void ScriptUpgrade(const char* pszDownloadRate = nullptr) {
        platform::CUserRule& rule = User().On(kDialogSystemConfiguration).OnVisit(1);
        if (pszDownloadRate) {
            rule.Pick(kSystemRateList, pszDownloadRate);
        }
        rule.Press(WizardButton::Next);
        User()
            .On(kDialogFinish)
            .WaitUntil("what the instrument took is noted",
                       [this](const platform::ScreenView&) {
                           m_nReceivedAtFinish = Received().size();
                           return true;
                       })
            .Press(WizardButton::Finish);
    }

    // Texts the instrument took, in order ("<break>" for a break).
    std::vector<std::string> Received() { return Instrument().Log().Texts(CSimLog::Kind::Received); }
    // What the instrument took after the Finish button.
    std::vector<std::string> ReceivedAfterFinish() {
        const std::vector<std::string> vecAll = Received();
        EXPECT_TRUE(m_nReceivedAtFinish.has_value()) << "the finish page was never reached";
        const size_t nFrom = std::min(m_nReceivedAtFinish.value_or(0), vecAll.size());
        return {vecAll.begin() + static_cast<std::ptrdiff_t>(nFrom), vecAll.end()};
    }

    // The run went through all five pages to Finish without a box.
    void ExpectWalkedThrough(intptr_t nResult) {
        EXPECT_EQ(nResult, platform::kIdFinish);
        EXPECT_FALSE(User().Failed()) << User().Failure();
        EXPECT_FALSE(Exit().Exited());
        EXPECT_EQ(User().Shown(), (std::vector<int>{kDialogWelcome, kDialogConnect, kDialogSystemConfiguration,
                                                    kDialogProgress, kDialogFinish}));
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    }

    std::optional<size_t> m_nReceivedAtFinish;
};

// ---------------------------------------------------------------- upgrades

struct UpgradeCase {
    const char* pszName;
    const char* pszProfile;
    Fields overrides;
    const char* pszBaud;
    const char* pszParity;
    const char* pszDownloadRate;  // null: the connection's rate
    SimLineSettings connection;
    // What the instrument takes after Finish: the settings return.
    std::vector<std::string> vecAfterFinish;
};

void PrintTo(const UpgradeCase& row, std::ostream* pStream) { *pStream << row.pszName; }

constexpr SimLineSettings k9600None{9600, 8, platform::NOPARITY, platform::ONESTOPBIT};
constexpr SimLineSettings k19200Even{19200, 8, platform::EVENPARITY, platform::ONESTOPBIT};

// A Stalwart 8.30 takes the package's 16.30 with its block items carried
// across.
const Fields kEightThirty = {{"major", "8"}, {"minor", "30"}};

const UpgradeCase kUpgrades[] = {
    // The link never left the connection's settings: nothing to return.
    {"At9600", "stalwart-8.30", {}, "9600", "None", nullptr, k9600None, {}},
    {"DownloadAt115200", "stalwart-8.30", {}, "9600", "None", "115200", k9600None, {"<break>", "CB411", "CK", "CZ"}},
    // The engine dropped the parity for the download.
    {"Even19200", "even-19200", kEightThirty, "19200", "Even", nullptr, k19200Even, {"<break>", "CB521", "CK", "CZ"}},
};

class WholeWizardUpgradeTest : public WholeWizardTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(WholeWizardUpgradeTest, UpgradesAndLeavesTheInstrumentKeepingTheConnectionsSettings) {
    const UpgradeCase& row = GetParam();
    MakeInstrument(row.pszProfile, row.overrides);
    SetPackageValue("AllowChangeType", "Yes");
    const SimState before = Instrument().Snapshot();
    StartProgram();
    ScriptConnection(row.pszBaud, row.pszParity);
    ScriptUpgrade(row.pszDownloadRate);

    ExpectWalkedThrough(RunUpgradeWizard(App()));

    const platform::ScreenView* pWelcome = User().LastScreen(kDialogWelcome);
    const platform::ScreenView* pConnect = User().LastScreen(kDialogConnect);
    const platform::ScreenView* pFinish = User().LastScreen(kDialogFinish);
    ASSERT_TRUE(pWelcome && pConnect && pFinish);
    EXPECT_EQ(pWelcome->Text(kWelcomeFirmwareText), "Stalwart Firmware Version 16.30");
    EXPECT_EQ(pConnect->strTitle, App().m_strTitle);
    EXPECT_EQ(pConnect->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    EXPECT_EQ(pConnect->Text(kConnectStatusText), connect_test::kConnectedText);
    EXPECT_EQ(pFinish->Text(kFinishText), "Firmware installation completed");

    EXPECT_EQ(ReceivedAfterFinish(), row.vecAfterFinish);
    const SimState after = Instrument().Snapshot();
    ExpectUpgraded(after, row.connection);
    EXPECT_EQ(after.kept, row.connection) << DescribeSettings(after.kept);
    EXPECT_EQ(after.installed, (SimVersion{16, 30}));
    EXPECT_EQ(after.nvram, before.nvram) << DescribeDifference(after, before);
    EXPECT_EQ(after.matrix, before.matrix);
    EXPECT_FALSE(Instrument().IsHostOpen()) << "the direct port is left open";
}

INSTANTIATE_TEST_SUITE_P(Connections, WholeWizardUpgradeTest, ::testing::ValuesIn(kUpgrades),
                         [](const auto& row) { return std::string(row.param.pszName); });

// Left where it is, and told: the run is not complete.
TEST_F(WholeWizardTest, AnInstrumentThatDoesNotConfirmTheReturnIsLeftAsItIsAndTheRunSaysSo) {
    MakeInstrument("stalwart-8.30");
    SetPackageValue("AllowChangeType", "Yes");
    StartProgram();
    ScriptConnection("9600", "None");
    ScriptUpgrade("115200");
    // From the return's wake-up on, answers come too late for the settings
    // command, so the instrument is still changing over when the keep
    // command comes.
    BeforeBreak([this] {
        if (m_nReceivedAtFinish) {
            Instrument().Faults().nExtraDelayMillis = 1500;
        }
    });

    const std::string strBox =
        "The Stalwart did not confirm its return to 9600 baud, parity None, stop bits 1.\n"
        "It may still talk at 115200 baud; connect at that rate to set it.";
    User().AnswerBox(strBox, platform::BoxAnswer::Ok);

    EXPECT_EQ(RunUpgradeWizard(App()), platform::kIdFinish);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{strBox});
    EXPECT_EQ(
        App().m_outcome.vecUnconfirmed,
        std::vector<std::string>{"the instrument did not confirm its return to 9600 baud, parity None, stop bits 1"});
    EXPECT_FALSE(App().m_outcome.IsComplete());
    const std::vector<std::string> vecAfter = ReceivedAfterFinish();
    ASSERT_GE(vecAfter.size(), 2u);
    EXPECT_EQ(vecAfter[0], "<break>");
    EXPECT_EQ(vecAfter[1], "CB411");
    EXPECT_EQ(std::count(vecAfter.begin(), vecAfter.end(), "CZ"), 0) << "closing command without a confirmed return";
    // It keeps the rate the upgrade left it at.
    EXPECT_EQ(Instrument().Snapshot().kept, (SimLineSettings{115200, 8, platform::NOPARITY, platform::ONESTOPBIT}));
    EXPECT_FALSE(Instrument().IsHostOpen());
}

TEST_F(WholeWizardTest, AnInstrumentInItsBootCodeIsCommittedAt9600AndUpgraded) {
    MakeInstrument("boot-code");
    StartProgram();
    ScriptConnection("9600", "None");
    ScriptUpgrade();

    ExpectWalkedThrough(RunUpgradeWizard(App()));

    const platform::ScreenView* pConnect = User().LastScreen(kDialogConnect);
    const platform::ScreenView* pSystem = User().LastScreen(kDialogSystemConfiguration);
    ASSERT_TRUE(pConnect && pSystem);
    EXPECT_EQ(pConnect->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    EXPECT_EQ(pConnect->Text(kConnectResultBox), "The ADCP is running boot firmware");
    for (int nBox : {kConnectBaudBox, kConnectParityBox, kConnectDataBitsBox, kConnectStopBitsBox}) {
        EXPECT_FALSE(pConnect->Find(nBox)->bEnabled) << nBox;
    }
    // The system configuration page shows the committed rate, fixed.
    const platform::ControlView* pRates = pSystem->Find(kSystemRateList);
    ASSERT_NE(pRates, nullptr);
    ASSERT_GE(pRates->nSelection, 0);
    EXPECT_EQ(pRates->vecItems.at(static_cast<size_t>(pRates->nSelection)), "9600");
    EXPECT_FALSE(pRates->bEnabled);

    EXPECT_EQ(ReceivedAfterFinish(), std::vector<std::string>{});
    ExpectUpgraded(Instrument().Snapshot(), k9600None);
}

// ---------------------------------------------------------------- no upgrade

// What would stop the upgrade half-way, with the instrument in its memory
// mode, is told at the welcome page's Next, before the line is touched.
class PackageProblemTest;

struct PackageProblemCase {
    const char* pszName;
    std::function<void(PackageProblemTest&)> fnSpoil;
    bool bProgramSettings;  // false: none of the program's settings files is read
    const char* pszTextStart;
};

void PrintTo(const PackageProblemCase& row, std::ostream* pStream) { *pStream << row.pszName; }

class PackageProblemTest : public WholeWizardTest, public ::testing::WithParamInterface<PackageProblemCase> {
public:
    using WholeWizardTest::PackagePath;
    using WholeWizardTest::ReadPackageFile;
    using WholeWizardTest::WritePackageFile;
};

const PackageProblemCase kPackageProblems[] = {
    {"NoSetupIni", [](PackageProblemTest& t) { std::filesystem::remove(t.PackagePath("setup.ini")); }, true,
     "There is no setup.ini in the package folder "},
    {"NoFirmwareFile", [](PackageProblemTest& t) { std::filesystem::remove(t.PackagePath("os.a0")); }, true,
     "There was an error opening "},
    {"FirmwareCutShort",
     [](PackageProblemTest& t) {
         const std::string strWhole = t.ReadPackageFile("os.a0");
         t.WritePackageFile("os.a0", strWhole.substr(0, strWhole.size() / 2));
     },
     true, "Invalid data found in firmware file "},
    {"NoAccessWord", [](PackageProblemTest&) {}, false, "No access word is set for the instrument's engineering mode"},
};

TEST_P(PackageProblemTest, IsShownAtTheWelcomePageAndNothingReachesTheInstrument) {
    MakeInstrument("stalwart-16.30");
    GetParam().fnSpoil(*this);
    StartProgram();
    App().ReadConfiguration(GetParam().bProgramSettings ? ProgramSettingsFiles() : std::vector<std::string>{});
    User().On(kDialogWelcome).Press(WizardButton::Next).Press(WizardButton::Cancel);
    User().AnswerBox("", platform::BoxAnswer::Ok);

    EXPECT_EQ(RunUpgradeWizard(App()), platform::kIdCancel);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    EXPECT_EQ(User().Shown(), std::vector<int>{kDialogWelcome});
    ASSERT_EQ(User().Boxes().size(), 1u);
    EXPECT_EQ(User().Boxes()[0].request.icon, platform::BoxIcon::Error);
    EXPECT_TRUE(User().Boxes()[0].request.strText.starts_with(GetParam().pszTextStart))
        << User().Boxes()[0].request.strText;
    EXPECT_EQ(Received(), std::vector<std::string>{});
    EXPECT_EQ(Traffic().Total(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Package, PackageProblemTest, ::testing::ValuesIn(kPackageProblems),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(WholeWizardTest, ADefaultRateTheConnectionPageDoesNotOfferIsNamedAndTheConnectionUses9600) {
    MakeInstrument("stalwart-16.30");
    SetPackageValue("Default Rate", "14400");
    StartProgram();
    User().On(kDialogWelcome).Press(WizardButton::Next);
    User().On(kDialogConnect).Pick(kConnectPortBox, e2e::kPortName).Click(kConnectButton).Press(WizardButton::Cancel);

    EXPECT_EQ(RunUpgradeWizard(App()), platform::kIdCancel);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    // The page as it was first shown.
    const auto itFirst =
        std::find_if(User().Screens().begin(), User().Screens().end(),
                     [](const platform::ScreenView& screen) { return screen.nDialogId == kDialogConnect; });
    ASSERT_NE(itFirst, User().Screens().end());
    EXPECT_EQ(itFirst->Text(kConnectStatusText),
              "Default Rate \"14400\" is not offered:\n9600 baud is set. Click Connect");
    EXPECT_EQ(itFirst->Find(kConnectBaudBox)->nSelection, 4);
    const platform::ScreenView* pConnect = User().LastScreen(kDialogConnect);
    ASSERT_NE(pConnect, nullptr);
    EXPECT_EQ(pConnect->Find(kConnectBaudBox)->nSelection, 4);
    EXPECT_EQ(pConnect->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    EXPECT_EQ(Received(), (std::vector<std::string>{"<break>", "CB411", "CK"}));
}

TEST_F(WholeWizardTest, CancelOnTheConnectionPageAfterConnectingSendsNothingMore) {
    MakeInstrument("stalwart-16.30");
    StartProgram();
    ScriptConnection("9600", "None", WizardButton::Cancel);

    EXPECT_EQ(RunUpgradeWizard(App()), platform::kIdCancel);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    const platform::ScreenView* pConnect = User().LastScreen(kDialogConnect);
    ASSERT_NE(pConnect, nullptr);
    EXPECT_EQ(pConnect->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    EXPECT_EQ(Received(), (std::vector<std::string>{"<break>", "CB411", "CK"}));
    EXPECT_EQ(Instrument().Snapshot().kept, k9600None);
}

TEST_F(WholeWizardTest, APortThatCannotBeOpenedShowsAMissingResponseAndNothingFollows) {
    MakeInstrument("stalwart-16.30");
    StartProgram();
    std::unique_ptr<platform::CCommPort> pHeld;
    User().On(kDialogWelcome).Press(WizardButton::Next);
    User()
        .On(kDialogConnect)
        .Pick(kConnectPortBox, e2e::kPortName)
        .Pick(kConnectBaudBox, "9600")
        .WaitUntil("another program has opened the port",
                   [&](const platform::ScreenView&) {
                       pHeld = Instrument().Open();
                       return pHeld != nullptr;
                   })
        .Click(kConnectButton)
        .WaitUntil("the other program has let the port go",
                   [&](const platform::ScreenView&) {
                       pHeld.reset();
                       return true;
                   })
        .Press(WizardButton::Cancel);

    EXPECT_EQ(RunUpgradeWizard(App()), platform::kIdCancel);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    const platform::ScreenView* pConnect = User().LastScreen(kDialogConnect);
    ASSERT_NE(pConnect, nullptr);
    EXPECT_EQ(pConnect->Find(kConnectLight)->nImageId, kBitmapLightRed);
    EXPECT_EQ(pConnect->Text(kConnectResultBox), "The response is missing or incomplete");
    EXPECT_EQ(pConnect->Text(kConnectStatusText), connect_test::kPromptToConnect);
    EXPECT_FALSE(pConnect->Find(platform::kIdNext)->bEnabled);
    EXPECT_EQ(Traffic().Total(), 0u);
}

TEST_F(WholeWizardTest, CancelAfterARateChangeReturnsTheInstrumentAndSendsTheClosingCommand) {
    // The direct port was never set up: the wizard ended before the system
    // configuration page went on.
    MakeInstrument("stalwart-16.30");
    StartProgram();
    ScriptConnection("9600", "None");
    User().On(kDialogSystemConfiguration).Pick(kSystemRateList, "115200").Press(WizardButton::Cancel);

    EXPECT_EQ(RunUpgradeWizard(App()), platform::kIdCancel);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    EXPECT_EQ(Received(), (std::vector<std::string>{"<break>", "CB411", "CK", "<break>", "PS0", "CB811", "CK",
                                                    "<break>", "CB411", "CK", "CZ"}));
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.kept, k9600None);
    EXPECT_EQ(after.settings, k9600None);
    EXPECT_FALSE(Instrument().IsHostOpen());
}

// ---------------------------------------------------------------- the ends

TEST_F(WholeWizardTest, AFatalRefusalEndsTheProgramBeforeTheSettingsReturn) {
    // The download rate moved first, so a settings return would have had
    // something to do.
    MakeInstrument("golden");
    StartProgram();
    ScriptConnection("9600", "None");
    User().On(kDialogSystemConfiguration).Pick(kSystemRateList, "115200").Press(WizardButton::Next);

    RunUpgradeWizard(App());

    ExpectFatalEnd(kGoldenSystem);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kGoldenSystem});
    // Boxes carry the program's name.
    EXPECT_EQ(User().Boxes().back().request.strCaption, "Halvard Flash Utility");
    EXPECT_EQ(User().LastScreen(kDialogProgress), nullptr);
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.settings.nBaudRate, 115200u);
    EXPECT_EQ(after.kept.nBaudRate, 115200u);
}

TEST_F(WholeWizardTest, AFailedRateChangeEndsTheWizardAndTheSettingsReturnStillRuns) {
    // The power fails as the instrument is asked to keep the new rate.
    MakeInstrument("stalwart-16.30", {{"power_at", "CK"}, {"power_occurrence", "2"}});
    StartProgram();
    ScriptConnection("9600", "None");
    User().On(kDialogSystemConfiguration).Pick(kSystemRateList, "115200");
    User().AnswerBox(kConnectionFailed, platform::BoxAnswer::Ok);
    int nBreaksAfterBox = 0;
    BeforeBreak([&] { nBreaksAfterBox += User().Boxes().empty() ? 0 : 1; });

    EXPECT_EQ(RunUpgradeWizard(App()), -1);

    EXPECT_FALSE(User().Failed()) << User().Failure();
    EXPECT_FALSE(Exit().Exited());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kConnectionFailed});
    EXPECT_EQ(User().Shown(), (std::vector<int>{kDialogWelcome, kDialogConnect, kDialogSystemConfiguration}));
    // The return tried to wake the instrument at the new rate, and it
    // stayed silent.
    EXPECT_EQ(nBreaksAfterBox, 1);
    EXPECT_EQ(Traffic().Total(), User().TrafficAtBoxes().back() + 1);
}

}  // namespace
