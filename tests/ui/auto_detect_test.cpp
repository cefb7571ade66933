#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "connect_fixture.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/ports/port_map.h"
#include "platform/testing/scripted_line.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/presenter.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/ports/transcript_port.h"
#include "ui/auto_detect_dlg.h"
#include "support/scoped_folder.h"

namespace connect_test {
namespace {

using platform::WizardButton;

const char* const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
constexpr uint32_t kRates[] = {9600, 115200, 57600, 38400, 19200, 4800, 2400, 1200, 300};
constexpr uint32_t kParities[] = {0, 1, 2, 3, 4};
constexpr uint32_t kStopBits[] = {0, 2};

struct Combination {
    uint32_t nBaudRate;
    uint32_t nParity;
    uint32_t nStopBits;
    bool operator==(const Combination&) const = default;
};

void PrintTo(const Combination& c, std::ostream* pStream) {
    *pStream << c.nBaudRate << " parity " << c.nParity << " stop " << c.nStopBits;
}

// The search order: the rate changes fastest, the stop bits slowest.
std::vector<Combination> SearchOrder() {
    std::vector<Combination> vecOrder;
    for (uint32_t nStop : kStopBits) {
        for (uint32_t nParity : kParities) {
            for (uint32_t nRate : kRates) {
                vecOrder.push_back({nRate, nParity, nStop});
            }
        }
    }
    return vecOrder;
}

std::string TryingText(const Combination& c) {
    return "COM1, " + std::to_string(c.nBaudRate) + ", 8, " + kParityNames[c.nParity] + ", " +
           (c.nStopBits == 2 ? "2" : "1");
}

class AutoDetectTest : public ConnectPageTest {
protected:
    // Pick the port, maybe some settings, and run the detection.
    platform::CUserRule& ScriptAutoDetect(const std::vector<std::pair<int, std::string>>& vecPicks = {}) {
        platform::CUserRule& rule = m_user.On(kDialogConnect).Pick(kConnectPortBox, "COM1");
        for (const auto& [nBox, strEntry] : vecPicks) {
            rule.Pick(nBox, strEntry);
        }
        return rule.Click(kConnectAutoDetect);
    }

    std::vector<std::string> Positions() const {
        return m_user.ValuesOf(kDialogAutoDetect, kAutoDetectProgress, platform::Change::Position);
    }
    bool SearchShown() const {
        const std::vector<int>& vecShown = m_user.Shown();
        return std::find(vecShown.begin(), vecShown.end(), kDialogAutoDetect) != vecShown.end();
    }
};

TEST_F(AutoDetectTest, FindsAnInstrumentAt19200EvenParityAfterTheCombinationsBeforeItFailedTwice) {
    CSimInstrument& instrument = AddInstrument("even-19200");
    Configure(9600);
    ScriptAutoDetect().Press(WizardButton::Next);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    ASSERT_TRUE(SearchShown());

    // 22 combinations, two attempts each, then the first attempt at the
    // instrument's settings finds it.
    const std::vector<std::string> vecPositions = Positions();
    ASSERT_FALSE(vecPositions.empty());
    EXPECT_EQ(vecPositions.back(), "44");
    EXPECT_EQ(vecPositions.size(), 44u);
    std::vector<std::string> vecExpectedTexts;
    const std::vector<Combination> vecOrder = SearchOrder();
    for (size_t i = 0; i <= 22; ++i) {
        vecExpectedTexts.push_back(TryingText(vecOrder[i]));
    }
    EXPECT_EQ(vecExpectedTexts.back(), "COM1, 19200, 8, Even, 1");
    EXPECT_EQ(m_user.ValuesOf(kDialogAutoDetect, kAutoDetectAttemptText, platform::Change::Text), vecExpectedTexts);
    const platform::ScreenView* pSearch = m_user.LastScreen(kDialogAutoDetect);
    ASSERT_NE(pSearch, nullptr);
    EXPECT_EQ(pSearch->strTitle, "Auto Detection in Progress...");
    EXPECT_EQ(pSearch->nBigIcon, kIconProgram);
    EXPECT_EQ(pSearch->Find(kAutoDetectProgress)->nUpper, 180);

    // Only the question at the right settings gets through; the detection
    // has the instrument take and keep them, then the page connects there.
    EXPECT_EQ(Received(instrument),
              (std::vector<std::string>{"<break>", "CB?", "CB521", "CK", "<break>", "CB521", "CK"}));
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    EXPECT_EQ(pScreen->Find(kConnectBaudBox)->nSelection, 3);
    EXPECT_EQ(pScreen->Find(kConnectParityBox)->nSelection, 1);
    EXPECT_EQ(pScreen->Find(kConnectStopBitsBox)->nSelection, 0);
    ASSERT_TRUE(m_atNext.has_value());
    EXPECT_EQ(*m_atNext, (AppConnection{"COM1", 19200, 2, 0, false}));
}

TEST_F(AutoDetectTest, AnInstrumentThatAnswersAt9600IsFoundWithoutASearch) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30");
    Configure(115200);
    ScriptAutoDetect().Press(WizardButton::Next);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);

    EXPECT_FALSE(SearchShown());
    EXPECT_EQ(m_user.LastScreen(kDialogAutoDetect), nullptr);
    // The detection's break, then the page's connection.
    EXPECT_EQ(Received(instrument), (std::vector<std::string>{"<break>", "<break>", "CB411", "CK"}));
    EXPECT_EQ(pScreen->Find(kConnectBaudBox)->nSelection, 4);
    ASSERT_TRUE(m_atNext.has_value());
    EXPECT_EQ(*m_atNext, (AppConnection{"COM1", 9600, 0, 0, false}));
    // The page says what runs: the search, then the connection.
    const std::vector<std::string> vecStatus =
        m_user.ValuesOf(kDialogConnect, kConnectStatusText, platform::Change::Text);
    const auto itSearch =
        std::find(vecStatus.begin(), vecStatus.end(), "Searching for the instrument's settings on COM1 ...");
    ASSERT_NE(itSearch, vecStatus.end()) << ::testing::PrintToString(vecStatus);
    EXPECT_NE(std::find(itSearch, vecStatus.end(), "Connecting to COM1 at 9600 baud ..."), vecStatus.end())
        << ::testing::PrintToString(vecStatus);
    EXPECT_EQ(vecStatus.back(), kConnectedText);
}

// 300 baud has no code of its own: a settings command would carry 9600's
// and move the instrument away from where it was found.
TEST_F(AutoDetectTest, AnInstrumentFoundAt300KeepsItsRateWithoutASettingsCommand) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30", "COM1", {{"baud", "300"}});
    Configure(9600);
    ScriptAutoDetect().Press(WizardButton::Next);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    ASSERT_TRUE(SearchShown());

    // The eight faster rates, two attempts each, then 300.
    std::vector<std::string> vecAttempts;
    for (int n = 1; n <= 16; ++n) {
        vecAttempts.push_back(std::to_string(n));
    }
    EXPECT_EQ(Positions(), vecAttempts);
    // The detection's keep, then the page's connection with its own.
    EXPECT_EQ(Received(instrument), (std::vector<std::string>{"<break>", "CB?", "CK", "<break>", "CK"}));
    EXPECT_EQ(instrument.Snapshot().settings.nBaudRate, 300u);
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    ASSERT_TRUE(m_atNext.has_value());
    EXPECT_EQ(*m_atNext, (AppConnection{"COM1", 300, 0, 0, false}));
}

TEST_F(AutoDetectTest, CancelEndsTheSearchWithThePortClosedAndConnectsAtThePageSettings) {
    CSimInstrument& instrument = AddInstrument("even-19200");
    Configure(9600);
    ScriptAutoDetect({{kConnectBaudBox, "19200"}, {kConnectParityBox, "Even"}}).Press(WizardButton::Cancel);
    m_user.On(kDialogAutoDetect).Wait(3000).Click(platform::kIdCancel);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);

    ASSERT_TRUE(SearchShown());
    EXPECT_FALSE(Positions().empty());
    // The page's own connection after the search could open the port, so
    // the search had let it go.
    EXPECT_EQ(Received(instrument), (std::vector<std::string>{"<break>", "<break>", "CB521", "CK"}));
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    EXPECT_TRUE(m_page.IsConnected());
    EXPECT_EQ(m_page.GetBaudRate(), 19200);
    EXPECT_EQ(m_page.GetParity(), 2);
}

TEST_F(AutoDetectTest, ClosingTheSearchWindowCancelsIt) {
    AddInstrument("even-19200");
    Configure(9600);
    ScriptAutoDetect().Press(WizardButton::Cancel);
    m_user.On(kDialogAutoDetect).Wait(1000).Close();
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    ASSERT_TRUE(SearchShown());
    // The page connects at its own settings, where the instrument is silent.
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightRed);
    EXPECT_EQ(m_page.GetBaudRate(), 9600);
}

// A line that never answers: every attempt runs its full time.
class SilentLineTest : public AutoDetectTest {
protected:
    SilentLineTest() { m_line.BindAs("COM1"); }

    // The settings of each question the search sent, with when it went.
    std::vector<platform::CScriptedLine::WriteRecord> Questions() const {
        std::vector<platform::CScriptedLine::WriteRecord> vecQuestions;
        for (const auto& write : m_line.Writes()) {
            if (write.strBytes == "CB?\n") {
                vecQuestions.push_back(write);
            }
        }
        return vecQuestions;
    }

    platform::CScriptedLine m_line{m_clock};
};

// Someone who watches the search and presses Cancel once enough has been
// seen; it keeps the bar's positions and looks at nothing else, so a long
// search costs little.
class CSearchWatcher final : public platform::CPresenter {
public:
    explicit CSearchWatcher(std::function<bool()> fnSeenEnough) : m_fnSeenEnough(std::move(fnSeenEnough)) {}

    void OnChanged(platform::CWindow& window, platform::Change what) override {
        if (what == platform::Change::Position) {
            if (const auto* pBar = dynamic_cast<const platform::CProgressBar*>(&window)) {
                m_vecPositions.push_back(std::to_string(pBar->GetPos()));
            }
        }
    }
    void WaitForInput(platform::CModalLoop& loop) override {
        if (!m_fnSeenEnough()) {
            platform::Idle();
            return;
        }
        auto& dialog = dynamic_cast<platform::CDialog&>(loop.Window());
        if (!dialog.GetDlgItemAs<platform::CPushButton>(platform::kIdCancel)->Click()) {
            ADD_FAILURE() << "Cancel cannot be pressed";
            loop.End(-1);
        }
    }
    platform::BoxAnswer ShowMessageBox(const platform::MessageBoxRequest& request) override {
        ADD_FAILURE() << "unexpected box " << request.strText;
        return platform::BoxAnswer::Ok;
    }

    std::vector<std::string> m_vecPositions;

private:
    std::function<bool()> m_fnSeenEnough;
};

TEST_F(SilentLineTest, TheSearchStartsAgainAfter180AttemptsWithTheBarBackAtZero) {
    // Two questions of the second cycle.
    CSearchWatcher watcher([this] { return m_line.Writes().size() >= 183; });
    platform::CPresenterScope presenter(watcher);
    CAutoDetectDlg dialog;
    dialog.SetPortName("COM1");
    dialog.SetDataBits(8);
    ASSERT_EQ(dialog.DoModal(), platform::kIdCancel);
    EXPECT_FALSE(m_line.IsOpen());

    std::vector<std::string> vecExpectedPositions;
    for (int n = 1; n <= 180; ++n) {
        vecExpectedPositions.push_back(std::to_string(n));
    }
    for (const char* pszPosition : {"0", "1", "2"}) {
        vecExpectedPositions.push_back(pszPosition);
    }
    EXPECT_EQ(watcher.m_vecPositions, vecExpectedPositions);

    // Each combination twice in a row, then 9600 8N1 again.
    const std::vector<platform::CScriptedLine::WriteRecord> vecQuestions = Questions();
    ASSERT_EQ(vecQuestions.size(), 183u);
    const std::vector<Combination> vecOrder = SearchOrder();
    for (size_t i = 0; i < vecQuestions.size(); ++i) {
        const platform::CommState& state = vecQuestions[i].state;
        EXPECT_EQ((Combination{state.nBaudRate, state.nParity, state.nStopBits}), vecOrder[(i / 2) % vecOrder.size()])
            << "attempt " << i + 1;
        EXPECT_EQ(state.nByteSize, 8) << "attempt " << i + 1;
    }
    // An attempt lasts its rate's limit, to the timer's beat.
    for (size_t i = 0; i + 1 < vecQuestions.size(); ++i) {
        const uint32_t nRate = vecQuestions[i].state.nBaudRate;
        const uint64_t nExpected = nRate == 300 ? 5000 : nRate <= 4800 ? 1000 : 500;
        EXPECT_EQ((vecQuestions[i + 1].nAtMicros - vecQuestions[i].nAtMicros + 50'000) / 100'000 * 100, nExpected)
            << "attempt " << i + 1 << " at " << nRate;
    }
}

// Unwatched, the search still ends: by its deadline, as a cancel would,
// with the port closed, also when the line keeps sending a byte every
// 900 ms that never makes an answer.
TEST_F(SilentLineTest, ATricklingLineEndsTheSearchByItsDeadline) {
    int32_t nTwoCycles = 0;
    for (const Combination& c : SearchOrder()) {
        const int32_t nLimit = c.nBaudRate == 300 ? 5000 : c.nBaudRate <= 4800 ? 1000 : 500;
        nTwoCycles += 2 * 2 * (nLimit + 100);
    }
    EXPECT_EQ(CAutoDetectDlg::SearchDeadlineMillis(), 500 + nTwoCycles);

    m_line.ArriveSpaced(900, 900, std::string(100, 'A'));
    CSearchWatcher watcher([] { return false; });
    platform::CPresenterScope presenter(watcher);
    CAutoDetectDlg dialog;
    dialog.SetPortName("COM1");
    dialog.SetSearchLimit(20'000);
    const uint64_t nStart = m_clock.NowMillis();
    ASSERT_EQ(dialog.DoModal(), platform::kIdCancel);
    EXPECT_FALSE(m_line.IsOpen());
    // The start's wake-up read ends by its own deadline first.
    const uint64_t nWakeup = 300 + platform::ExchangeDeadlineMillis(3000 + 2000, 1024, 9600);
    EXPECT_GE(m_clock.NowMillis() - nStart, nWakeup + 20'000);
    EXPECT_LE(m_clock.NowMillis() - nStart, nWakeup + 20'000 + 2 * CAutoDetectDlg::kTimerMillis);
    EXPECT_GT(Questions().size(), 10u);
}

TEST_F(SilentLineTest, AnErrorAnswerToTheQuestionIsAcceptedAndTheSettingsAreKept) {
    // The instrument talks at 115200 baud, odd parity, and does not know the
    // question, but answers the settings and keep commands.
    m_line.SetResponder([](platform::CScriptedLine& line, const platform::CScriptedLine::WriteRecord& write) {
        if (write.state.nBaudRate != 115200 || write.state.nParity != 1 || write.state.nStopBits != 0) {
            return;
        }
        if (write.strBytes == "CB?\n") {
            line.ArriveInMillis(20, "\r\nERR 001:  UNRECOGNIZED COMMAND\r\n>");
        } else if (write.strBytes == "CB831\r") {
            line.ArriveInMillis(20, "\r\n>");
        } else if (write.strBytes == "CK\n") {
            line.ArriveInMillis(20, "\r\n[Parameters saved as USER defaults]\r\n>");
        }
    });
    Configure(9600);
    ScriptAutoDetect().Press(WizardButton::Cancel);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);

    std::vector<std::string> vecAtSettings;
    for (const auto& write : m_line.Writes()) {
        if (write.state.nBaudRate == 115200 && write.state.nParity == 1) {
            vecAtSettings.push_back(write.strBytes);
        }
    }
    // Nothing answers the page's break afterwards, so it sends nothing more.
    EXPECT_EQ(vecAtSettings, (std::vector<std::string>{"CB?\n", "CB831\r", "CK\n"}));
    EXPECT_EQ(Positions().back(), "20");
    EXPECT_EQ(m_page.GetBaudRate(), 115200);
    EXPECT_EQ(m_page.GetParity(), 1);
    EXPECT_EQ(pScreen->Find(kConnectBaudBox)->nSelection, 0);
    EXPECT_EQ(pScreen->Find(kConnectParityBox)->nSelection, 2);
}

// A port the user gave as a network port or a device path goes under a COM
// name on the page; the search's texts and the wire record name it as given.
TEST_F(AutoDetectTest, APortGivenByItsTargetIsNamedSoInTheSearchAndTheTranscript) {
    const CScopedFolder folder("shown_name");
    const std::shared_ptr<platform::CTranscript> pTranscript = platform::CTranscript::Create(folder / "wire.txt");
    ASSERT_NE(pTranscript, nullptr);
    platform::CPortMap& ports = platform::CPortMap::Instance();
    pTranscript->Install(ports);
    AddInstrument("even-19200", "COM2");
    ports.SetShownName("COM2", "rfc2217://10.0.0.7:4001");
    Configure(9600);
    m_user.On(kDialogConnect).Pick(kConnectPortBox, "COM2").Click(kConnectAutoDetect).Press(WizardButton::Next);
    RunWizard();
    ports.SetOpenWrapper({});
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();

    const std::vector<std::string> vecTexts =
        m_user.ValuesOf(kDialogAutoDetect, kAutoDetectAttemptText, platform::Change::Text);
    ASSERT_FALSE(vecTexts.empty());
    EXPECT_EQ(vecTexts.front(), "rfc2217://10.0.0.7:4001, 9600, 8, None, 1");
    EXPECT_EQ(vecTexts.back(), "rfc2217://10.0.0.7:4001, 19200, 8, Even, 1");
    ASSERT_TRUE(m_atNext.has_value());
    EXPECT_EQ(m_atNext->strPortName, "COM2");

    std::ifstream wire(folder / "wire.txt");
    std::string strLine;
    int nOpens = 0;
    while (std::getline(wire, strLine)) {
        EXPECT_EQ(strLine.find(" COM2 "), std::string::npos) << strLine;
        nOpens += strLine.ends_with(" rfc2217://10.0.0.7:4001  open") ? 1 : 0;
    }
    EXPECT_GT(nOpens, 1);
}

}  // namespace
}  // namespace connect_test
