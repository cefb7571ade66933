/*
 * Runs the serial connection page inside its wizard on virtual time and checks what it shows, what
 * it sends to a simulated instrument and which settings it hands on. A typical test binds an
 * instrument, calls Configure, writes the user's steps as rules on m_user, and only then lets
 * RunWizard or RunToLastScreen play them to the wizard's end. The dialogs are closed by that time,
 * so the checks read records: the screens and changes kept by m_user, the instrument's log, and
 * m_atNext, which is filled only when the following page becomes active. What exists only while
 * the page is up, such as the focus or a port taken midway, is noted or brought about inside a
 * WaitUntil step.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "support/fake_device_tree.h"
#include "support/pty_pair.h"
#include "platform/ports/device_roots.h"
#include "platform/last_error.h"
#include "platform/text_viewer.h"
#include "platform/toolkit/drop_down_list.h"
#include "support/scoped_folder.h"
#include "support/working_directory.h"

namespace connect_test {
namespace {

using platform::kIdNext;
using platform::WizardButton;

// The reply to CK with its leading line break and closing prompt. The reply box is compared
// character for character, so the tests put it straight after the bare "\r\n>" that answers the CB
// command.
constexpr const char* kKeptAnswer = "\r\n[Parameters saved as USER defaults]\r\n>";

// Turns recorded image ids, which arrive as decimal strings, into one readable line. Every name
// carries a trailing space, so a grey and then a red light give "grey red " and expected strings
// must end with a space too. An unknown id becomes "? " instead of vanishing, which keeps the
// number of changes right.
std::string LightsOf(const std::vector<std::string>& vecImages) {
    std::string strOut;
    for (const std::string& strImage : vecImages) {
        const int nImage = std::stoi(strImage);
        strOut += nImage == kBitmapLightGreen    ? "green "
                  : nImage == kBitmapLightYellow ? "yellow "
                  : nImage == kBitmapLightRed    ? "red "
                  : nImage == kBitmapLightGrey   ? "grey "
                                                 : "? ";
    }
    return strOut;
}

// Return after a good Connect goes on; after a failed one it stays where it was.
class ConnectFocusTest : public ConnectPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConnectFocusTest, AConnectionMovesTheFocusToNext) {
    const bool bAnswers = GetParam();
    CSimInstrument& instrument = AddInstrument("stalwart-16.30");
    if (!bAnswers) {
        // The instrument stays bound to COM1, so the script can still pick the port and click
        // Connect; only the answer is missing.
        instrument.PowerOff();
    }
    Configure(9600);
    int nFocusedId = platform::kNoControlId;
    m_user.On(kDialogConnect)
        .Pick(kConnectPortBox, "COM1")
        .Click(kConnectButton)
        .WaitUntil("the focus noted",
                   [&nFocusedId](const platform::ScreenView&) {
                       // The focus has to be read here, while the page is up. The cast gives null
                       // when nothing has the focus or when the focused window is no control, and
                       // both cases are noted as kNoControlId, which matches neither expected id.
                       const auto* pFocus = dynamic_cast<const platform::CControl*>(platform::GetFocus());
                       nFocusedId = pFocus ? pFocus->GetDlgCtrlID() : platform::kNoControlId;
                       // True at the first look makes this step a probe that takes a note and lets
                       // the script go on at once.
                       return true;
                   })
        .Press(WizardButton::Cancel);
    RunWizard();
    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    // After a failure the focus is expected on the Connect button, the control the script clicked
    // last.
    EXPECT_EQ(nFocusedId, bAnswers ? kIdNext : kConnectButton);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectFocusTest, ::testing::Bool(),
                         [](const auto& row) { return std::string(row.param ? "Connected" : "Silent"); });

TEST_F(ConnectPageTest, ConnectsAt9600NoParityOneStopBitAndHandsTheSettingsOnWithNext) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30");
    m_app.m_strTitle = "Halvard Flash Download Utility 1.0.0.0";
    Configure(9600);
    ScriptConnect(WizardButton::Next);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    // The page's title is what the frame shows while the page is up.
    EXPECT_EQ(pScreen->strTitle, m_app.m_strTitle);
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    EXPECT_EQ(pScreen->Text(kConnectStatusText), kConnectedText);
    EXPECT_EQ(pScreen->Text(kConnectResultBox), "");
    const std::string strReplies = pScreen->Text(kConnectReplyBox);
    // The box keeps the line breaks that come before the banner, so the text is matched from its
    // very first byte. The middle of the banner is left open; only its start and the end with the
    // two command replies are fixed.
    EXPECT_TRUE(strReplies.starts_with("\r\n\r\nHalvard Sonics\r\n")) << strReplies;
    // The banner, then the answers to the settings and the keep commands up
    // to their prompts.
    EXPECT_TRUE(strReplies.ends_with(std::string("All rights reserved.\r\n>") + "\r\n>" + kKeptAnswer)) << strReplies;
    EXPECT_TRUE(pScreen->Find(kIdNext)->bEnabled);
    EXPECT_TRUE(pScreen->Find(kConnectBaudBox)->bEnabled);
    EXPECT_EQ(pScreen->Find(kConnectPortBox)->vecItems, std::vector<std::string>{"COM1"});

    // Grey while connecting, red before, green after.
    EXPECT_EQ(LightsOf(m_user.ValuesOf(kDialogConnect, kConnectLight, platform::Change::Image)),
              "grey red grey green ");
    // The digits of CB411 stand for rate, parity and stop bits in that order: 4 is 9600 baud, 1 is
    // no parity and the last 1 is one stop bit. The list is compared whole, so an extra or
    // repeated command fails the test as well.
    EXPECT_EQ(Received(instrument), (std::vector<std::string>{"<break>", "CB411", "CK"}));
    // Looks at the kept settings, not the ones in use, because storing them is the purpose of the
    // CK that follows the CB command.
    EXPECT_EQ(instrument.State().kept, (SimLineSettings{9600, 8, platform::NOPARITY, platform::ONESTOPBIT}));

    // Set only by the activation of the page after this one, so a value here also proves that Next
    // really led on.
    ASSERT_TRUE(m_atNext.has_value());
    EXPECT_EQ(*m_atNext, (AppConnection{"COM1", 9600, 0, 0, false}));
    EXPECT_TRUE(m_page.WasConnected());
    EXPECT_EQ(m_page.GetPortName(), "COM1");
    EXPECT_EQ(m_page.GetBaudRate(), 9600);
    EXPECT_FALSE(m_page.IsBootFirmware());
    // The arguments are the rate and the numeric parity and stop bit codes, not the digits sent:
    // 19200 becomes 5, parity 2 (even) becomes 2, and stop bits 0 (one stop bit) becomes 1, which
    // gives CB521. The call only builds the text; the instrument's log above holds no such
    // command.
    EXPECT_EQ(m_page.BuildSettingsCommand(19200, 2, 0), "CB521\r");
}

TEST_F(ConnectPageTest, ShowsTheWaitCursorOnlyWhileConnecting) {
    AddInstrument("stalwart-16.30");
    Configure(9600);
    ScriptConnect(WizardButton::Cancel);
    RunWizard();
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    std::vector<std::string> vecCursors;
    for (const platform::ChangeView& change : m_user.Changes()) {
        if (change.target == platform::ChangeView::Target::Cursor) {
            vecCursors.push_back(change.strValue);
        }
    }
    // The exact list rules out a second wait cursor as well as a missing return to the arrow. The
    // check after it reads the cursor itself, so that the record and the final state have to
    // agree.
    EXPECT_EQ(vecCursors, (std::vector<std::string>{"wait", "arrow"}));
    EXPECT_EQ(platform::GetCursor(), platform::Cursor::Arrow);
}

// The wake-up and the settings take seconds at the line's rate: while the
// cursor waits, the status line says what the page is doing; after it, the
// page's own texts as before.
struct ConnectingCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits, as googletest asks of parameter names.
    const char* pszName;
    // The rate the instrument listens at. The page connects at 9600 in both rows, so "9600" gets
    // an answer and "19200" leaves the page without a usable one.
    const char* pszInstrumentRate;
    const char* pszAfter;
};

// googletest finds this by the namespace of its argument, so it has to stay beside ConnectingCase;
// without it a failure would print the row as raw bytes.
void PrintTo(const ConnectingCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const ConnectingCase kConnecting[] = {
    {"Answers", "9600", kConnectedText},
    {"SilentAtThatRate", "19200", kPromptToConnect},
};

class ConnectingTest : public ConnectPageTest, public ::testing::WithParamInterface<ConnectingCase> {};

TEST_P(ConnectingTest, SaysItIsConnectingWhileTheWaitCursorShows) {
    AddInstrument("stalwart-16.30", "COM1", {{"baud", GetParam().pszInstrumentRate}});
    Configure(9600);
    ScriptConnect(WizardButton::Cancel);
    RunWizard();
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    // The status line's texts and the cursor, in the order they came.
    std::vector<std::string> vecSeen;
    // Both kinds of change go into one list because their order relative to each other is what is
    // tested. Two separate lists could not show that the text came while the cursor was waiting.
    for (const platform::ChangeView& change : m_user.Changes()) {
        if (change.target == platform::ChangeView::Target::Cursor) {
            vecSeen.push_back("cursor " + change.strValue);
        } else if (change.nDialogId == kDialogConnect && change.nControlId == kConnectStatusText &&
                   change.what == platform::Change::Text) {
            vecSeen.push_back(change.strValue);
        }
    }
    // Texts set before the click, such as those of the page's activation, are dropped by starting
    // at the first wait cursor. From there to the end everything must match, including the empty
    // text that clears the line before the connecting message.
    const auto itWait = std::find(vecSeen.begin(), vecSeen.end(), "cursor wait");
    ASSERT_NE(itWait, vecSeen.end());
    EXPECT_EQ(std::vector<std::string>(itWait, vecSeen.end()),
              (std::vector<std::string>{"cursor wait", "", "Connecting to COM1 at 9600 baud ...", GetParam().pszAfter,
                                        "cursor arrow"}));
}

INSTANTIATE_TEST_SUITE_P(ConnectPage, ConnectingTest, ::testing::ValuesIn(kConnecting),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(ConnectPageTest, AnInstrumentInItsBootCodeIsConnectedAtItsRateAndCommittedAt9600) {
    // A boot code moved to 19200 baud: the application still learns 9600,
    // the rate the boot code starts the download at.
    CSimInstrument& instrument = AddInstrument("boot-code");
    // Changes the rate the simulated instrument talks at directly in its state, before the wizard
    // runs. Configure then gets the same 19200, or the two would not understand each other.
    instrument.State().settings.nBaudRate = 19200;
    Configure(19200);
    ScriptConnect(WizardButton::Next);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    EXPECT_EQ(pScreen->Text(kConnectResultBox), "The ADCP is running boot firmware");
    EXPECT_EQ(pScreen->Text(kConnectStatusText), kConnectedText);
    // These boxes are locked because a boot code takes no settings command from this page; the
    // port box stays usable, so another port can still be picked.
    for (int nBox : {kConnectBaudBox, kConnectParityBox, kConnectDataBitsBox, kConnectStopBitsBox}) {
        EXPECT_FALSE(pScreen->Find(nBox)->bEnabled) << nBox;
    }
    EXPECT_TRUE(pScreen->Find(kConnectPortBox)->bEnabled);
    EXPECT_TRUE(pScreen->Find(kIdNext)->bEnabled);
    // The boot code is sent nothing but the break.
    EXPECT_EQ(Received(instrument), std::vector<std::string>{"<break>"});

    ASSERT_TRUE(m_atNext.has_value());
    // Two rates are kept apart here: the application gets 9600 while the page, checked next, still
    // reports the 19200 it connected at.
    EXPECT_EQ(*m_atNext, (AppConnection{"COM1", 9600, 0, 0, true}));
    EXPECT_EQ(m_page.GetBaudRate(), 19200);
    EXPECT_TRUE(m_page.IsBootFirmware());
    // For a boot code the command shrinks to B and the rate digit. The 4 is the same digit for
    // 9600 as in CB411, and the parity and stop bits passed in leave no trace.
    EXPECT_EQ(m_page.BuildSettingsCommand(9600, 2, 2), "B4\r");
}

// How the display modes show an instrument in its boot code or one whose
// banner reports an error; Next follows the connection, not the light.
struct ModeCase {
    const char* pszName;
    bool bBootCode;  // else a banner with a self-test error
    // 0 shows a failure, 1 a plain connection and 2 a warning. It is applied to the boot firmware
    // mode or to the error reply mode, depending on bBootCode.
    int32_t nMode;
    int nLight;
    const char* pszStatus;
    const char* pszResult;
};

class ConnectModeTest : public ConnectPageTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ConnectModeTest, TheLightAndTextFollowTheModeAndNextTheConnection) {
    const ModeCase& c = GetParam();
    // Only the chosen branch is evaluated, so just one instrument is bound to COM1. Both branches
    // give a reference, so the name refers to the fixture's own object and its log can be read
    // after the run.
    CSimInstrument& instrument =
        c.bBootCode ? AddInstrument("boot-code") : AddInstrument("stalwart-16.30", "COM1", {{"tempfault", "yes"}});
    // The mode under test goes to one setting while the other stays at 1, so that a row changes
    // one thing only. BootAsWarning calls Configure(9600, 2, 1), and ErrorAsFailure calls
    // Configure(9600, 1, 0).
    Configure(9600, c.bBootCode ? c.nMode : 1, c.bBootCode ? 1 : c.nMode);
    ScriptConnect(WizardButton::Next);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, c.nLight);
    EXPECT_EQ(pScreen->Text(kConnectStatusText), c.pszStatus);
    EXPECT_EQ(pScreen->Text(kConnectResultBox), c.pszResult);
    // Holds for the rows with a red light too: the page says it is not connected, yet Next was
    // enabled and led on.
    EXPECT_TRUE(m_atNext.has_value());
    // An error report in the banner does not stop the settings commands.
    const std::vector<std::string> vecExpected =
        c.bBootCode ? std::vector<std::string>{"<break>"} : std::vector<std::string>{"<break>", "CB411", "CK"};
    EXPECT_EQ(Received(instrument), vecExpected);
}

// A boot code in mode 1 needs no row, since the boot code test above runs with that default. The
// two kinds differ there: the boot firmware text is still shown, while an error report in mode 1
// leaves the result box empty.
INSTANTIATE_TEST_SUITE_P(
    Modes, ConnectModeTest,
    ::testing::Values(
        ModeCase{"BootAsFailure", true, 0, kBitmapLightRed, kPromptToConnect, "The ADCP is running boot firmware"},
        ModeCase{"BootAsWarning", true, 2, kBitmapLightYellow, kConnectedText, "The ADCP is running boot firmware"},
        ModeCase{"ErrorAsFailure", false, 0, kBitmapLightRed, kPromptToConnect, "The ADCP returned an error message"},
        ModeCase{"ErrorAsConnected", false, 1, kBitmapLightGreen, kConnectedText, ""},
        ModeCase{"ErrorAsWarning", false, 2, kBitmapLightYellow, kConnectedText, "The ADCP returned an error message"}),
    [](const ::testing::TestParamInfo<ModeCase>& row) { return std::string(row.param.pszName); });

TEST_F(ConnectPageTest, APortThatCannotBeOpenedGivesAMissingResponseAndARedLight) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30");
    // Lives outside the script so that the port stays taken until the test ends. Being a local of
    // the test body, it is released before the fixture destroys the instrument it came from.
    std::unique_ptr<platform::CCommPort> pHeld;
    Configure(9600);
    m_user.On(kDialogConnect)
        .Pick(kConnectPortBox, "COM1")
        .WaitUntil("another program has opened the port",
                   [&](const platform::ScreenView&) {
                       // Taken only after the pick, because a port that is already held when the
                       // list is made is not offered at all. Should the opening fail, the null
                       // pointer keeps this step waiting and Connect is never clicked against a
                       // free port.
                       pHeld = instrument.Open();
                       return pHeld != nullptr;
                   })
        .Click(kConnectButton)
        .Press(WizardButton::Cancel);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightRed);
    EXPECT_EQ(pScreen->Text(kConnectResultBox), "The response is missing or incomplete");
    EXPECT_EQ(pScreen->Text(kConnectReplyBox), "");
    EXPECT_EQ(pScreen->Text(kConnectStatusText), kPromptToConnect);
    EXPECT_FALSE(pScreen->Find(kIdNext)->bEnabled);
    EXPECT_TRUE(pScreen->Find(kConnectButton)->bEnabled);
    EXPECT_TRUE(Received(instrument).empty());
    EXPECT_FALSE(m_page.WasConnected());
    // Nothing reaches the application from a failed connection.
    EXPECT_EQ(m_app.m_strPortName, "");
}

// The real banner, but a character every 900 ms: the wake-up's read never
// falls silent for its 2000 ms, so its deadline ends it (3000 ms to the first
// character, the 2000 ms quiet, a full buffer at 9600 baud) and the page
// says why it is not connected. No settings command follows.
TEST_F(ConnectPageTest, ABannerTrickledACharacterAtATimeEndsByItsDeadlineNotConnected) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30", "COM1", {{"trickle", "900"}});
    Configure(9600);
    uint64_t nClicked = 0;
    m_user.On(kDialogConnect)
        .Pick(kConnectPortBox, "COM1")
        .WaitUntil("the time is noted",
                   [&](const platform::ScreenView&) {
                       // Noted right before the click, so the time spent on the welcome page and
                       // on the pick does not count against the limit checked at the end.
                       nClicked = m_clock.NowMillis();
                       return true;
                   })
        .Click(kConnectButton)
        .Press(WizardButton::Cancel);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightRed);
    EXPECT_EQ(pScreen->Text(kConnectResultBox), "The port sends without ever completing an answer");
    const std::string strReplies = pScreen->Text(kConnectReplyBox);
    EXPECT_TRUE(strReplies.starts_with("\r\n\r\nH")) << strReplies;
    // At 900 ms a character, the wake-up's 6067 ms have room for six or seven characters, and the
    // check above already accounts for five. Ten or more would mean that the read had outlived its
    // deadline.
    EXPECT_LT(strReplies.size(), 10u) << strReplies;
    EXPECT_FALSE(m_page.WasConnected());
    EXPECT_EQ(Received(instrument), std::vector<std::string>{"<break>"});
    // The break, then the wake-up's deadline of 3000 + 2000 + 1067 ms.
    EXPECT_LE(m_clock.NowMillis() - nClicked, 300u + 3000 + 2000 + 1067 + 100);
}

TEST_F(ConnectPageTest, ChangingOnlyTheStopBitsMovesTheConnectedInstrumentAndTheSameValuesSendNothing) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30");
    Configure(9600);
    m_user.On(kDialogConnect)
        .Pick(kConnectPortBox, "COM1")
        .Click(kConnectButton)
        .Pick(kConnectStopBitsBox, "2/1.5")
        .Pick(kConnectStopBitsBox, "2/1.5")
        .Pick(kConnectPortBox, "COM1")
        .Press(WizardButton::Next);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    // Only the first stop bits pick adds commands, and it needs no second break because the
    // connection is already up. The repeated pick and the pick of the same port leave no entry.
    EXPECT_EQ(Received(instrument), (std::vector<std::string>{"<break>", "CB411", "CK", "CB412", "CK"}));
    EXPECT_EQ(instrument.State().kept, (SimLineSettings{9600, 8, platform::NOPARITY, platform::TWOSTOPBITS}));
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightGreen);
    // The replies of the change alone, and the wake-up's clean result.
    EXPECT_EQ(pScreen->Text(kConnectReplyBox), std::string("\r\n>") + kKeptAnswer);
    EXPECT_EQ(pScreen->Text(kConnectResultBox), "");
    ASSERT_TRUE(m_atNext.has_value());
    // The box entry "2/1.5" reaches the application as the code 2, while one stop bit is the code
    // 0; in the command these are the last digits 2 and 1.
    EXPECT_EQ(*m_atNext, (AppConnection{"COM1", 9600, 0, 2, false}));
}

TEST_F(ConnectPageTest, AFailedSettingsChangeLeavesThePageUnconnectedWithTheNewValues) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30");
    Configure(9600);
    m_user.On(kDialogConnect)
        .Pick(kConnectPortBox, "COM1")
        .Click(kConnectButton)
        .Pick(kConnectBaudBox, "19200")
        .Press(WizardButton::Cancel);
    // The instrument falls silent as the change reaches it.
    instrument.Faults().strPowerLossStep = "CB";
    // The first CB is the one Connect itself sends, so the loss must wait for the second, which
    // the baud pick causes. With 1 the connection would already fail and no change would be
    // tested. Setting the fault after the script is fine, since the steps run only with the
    // wizard.
    instrument.Faults().nPowerLossOccurrence = 2;
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightRed);
    EXPECT_EQ(pScreen->Text(kConnectResultBox), "The response is missing or incomplete");
    EXPECT_FALSE(pScreen->Find(kIdNext)->bEnabled);
    // Entry 3 of the baud box is 19200, as 9600 is entry 4. The box and the page both keep the new
    // value although the instrument never confirmed it.
    EXPECT_EQ(pScreen->Find(kConnectBaudBox)->nSelection, 3);
    EXPECT_EQ(m_page.GetBaudRate(), 19200);
    // Remembers that a connection was once made and does not tell the present state: the light is
    // red and Next is disabled at the same moment.
    EXPECT_TRUE(m_page.WasConnected());
    // The application keeps the settings of the last good connection.
    EXPECT_EQ(m_app.m_nBaudRate, 9600);
}

TEST_F(ConnectPageTest, AnotherPortPickedWhileConnectedGreysTheLightAndClearsTheResults) {
    AddInstrument("stalwart-16.30", "COM1");
    CSimInstrument& other = AddInstrument("stalwart-16.30", "COM2");
    Configure(9600);
    m_user.On(kDialogConnect)
        .Pick(kConnectPortBox, "COM1")
        .Click(kConnectButton)
        .Pick(kConnectPortBox, "COM2")
        .Press(WizardButton::Cancel);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    // Grey and not red: the new port has not been tried, so nothing has failed yet. The empty log
    // of the second instrument confirms that picking a port sends nothing to it.
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightGrey);
    EXPECT_EQ(pScreen->Text(kConnectStatusText), kPromptToConnect);
    EXPECT_EQ(pScreen->Text(kConnectReplyBox), "");
    EXPECT_EQ(pScreen->Text(kConnectResultBox), "");
    EXPECT_FALSE(pScreen->Find(kIdNext)->bEnabled);
    EXPECT_TRUE(pScreen->Find(kConnectButton)->bEnabled);
    EXPECT_TRUE(Received(other).empty());
    EXPECT_TRUE(m_page.WasConnected());
    EXPECT_EQ(m_page.GetPortName(), "COM2");
}

TEST_F(ConnectPageTest, WithoutAUsablePortNothingCanBeStarted) {
    // A port another program holds exists but is not offered.
    CSimInstrument& instrument = AddInstrument("stalwart-16.30");
    // Opened before the wizard runs and held to the end of the test, so the port is already taken
    // when the page makes its list.
    const std::unique_ptr<platform::CCommPort> pHeld = instrument.Open();
    ASSERT_NE(pHeld, nullptr);
    Configure(9600);
    m_user.On(kDialogConnect).Press(WizardButton::Cancel);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    EXPECT_TRUE(pScreen->Find(kConnectPortBox)->vecItems.empty());
    EXPECT_FALSE(pScreen->Find(kConnectButton)->bEnabled);
    EXPECT_FALSE(pScreen->Find(kConnectAutoDetect)->bEnabled);
    EXPECT_FALSE(pScreen->Find(kIdNext)->bEnabled);
    EXPECT_TRUE(pScreen->Find(platform::kIdBack)->bEnabled);
    EXPECT_EQ(pScreen->Find(kConnectLight)->nImageId, kBitmapLightRed);
    // The status line says why the list is empty.
    EXPECT_EQ(pScreen->Text(kConnectStatusText), "another program holds the port COM1");
    EXPECT_FALSE(pScreen->Find(kConnectReadMe)->bVisible);
    EXPECT_FALSE(m_page.WasConnected());
}

TEST_F(ConnectPageTest, ANamedPortLeftOutOfTheListIsToldOnTheStatusLine) {
    AddInstrument("stalwart-16.30", "COM2");
    CSimInstrument& held = AddInstrument("stalwart-16.30", "COM5");
    const std::unique_ptr<platform::CCommPort> pHeld = held.Open();
    ASSERT_NE(pHeld, nullptr);
    Configure(9600);
    m_user.On(kDialogConnect).Press(WizardButton::Cancel);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    EXPECT_EQ(pScreen->Find(kConnectPortBox)->vecItems, std::vector<std::string>{"COM2"});
    // The reason takes the place of the usual prompt even though COM2 is there to be picked, so
    // the user learns why the expected port is missing.
    EXPECT_EQ(pScreen->Text(kConnectStatusText), "another program holds the port COM5");
}

TEST_F(ConnectPageTest, APortGivenByItsPathIsNamedSoOnTheStatusLine) {
    CSimInstrument& held = AddInstrument("stalwart-16.30", "COM5");
    const std::unique_ptr<platform::CCommPort> pHeld = held.Open();
    ASSERT_NE(pHeld, nullptr);
    // Changes only the name shown to the user; the instrument stays bound as COM5. It has to be
    // set before the run, as the status text is made while the page is up.
    platform::CPortMap::Instance().SetShownName("COM5",
                                                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    Configure(9600);
    m_user.On(kDialogConnect).Press(WizardButton::Cancel);
    const platform::ScreenView* pScreen = RunToLastScreen();
    ASSERT_NE(pScreen, nullptr);
    EXPECT_EQ(pScreen->Text(kConnectStatusText),
              "another program holds the port /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
}

TEST_F(ConnectPageTest, ThePortListIsMadeAgainAtEveryActivation) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30", "COM12");
    AddInstrument("stalwart-16.30", "COM257");
    std::unique_ptr<platform::CCommPort> pHeld = instrument.Open();
    int nFirstVisits = 0;
    // Back on the first page the other program lets the port go.
    m_first.m_fnOnActive = [&] {
        // The first activation is the start of the wizard and the second is the return by Back.
        // Letting go at the first would put COM12 in the list from the beginning, and the test
        // could not tell a new list from an old one.
        if (++nFirstVisits == 2) {
            pHeld.reset();
        }
    };
    Configure(9600);
    m_user.On(kDialogConnect).OnVisit(1).Press(WizardButton::Back);
    m_user.On(kDialogConnect).OnVisit(2).Press(WizardButton::Cancel);
    RunWizard();
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();

    std::vector<std::vector<std::string>> vecLists;
    for (const platform::ScreenView& screen : m_user.Screens()) {
        // The order of the tests matters: screens of other dialogs are skipped before the port box
        // is looked up, and back() is reached only once there is a list. Equal neighbours are
        // merged, so only real changes of the list remain.
        if (screen.nDialogId == kDialogConnect &&
            (vecLists.empty() || vecLists.back() != screen.Find(kConnectPortBox)->vecItems)) {
            vecLists.push_back(screen.Find(kConnectPortBox)->vecItems);
        }
    }
    EXPECT_EQ(vecLists, (std::vector<std::vector<std::string>>{{"COM257"}, {"COM12", "COM257"}}));
}

TEST_F(ConnectPageTest, AStartRateThatTheBaudBoxLacksShowsNoSelectionAndReadsBackAs9600) {
    CSimInstrument& instrument = AddInstrument("stalwart-16.30");
    Configure(300);
    m_user.On(kDialogConnect)
        .Pick(kConnectPortBox, "COM1")
        .Click(kConnectButton)
        .Pick(kConnectParityBox, "None")
        .Press(WizardButton::Cancel);
    RunWizard();
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();

    // Index 9 of the rate list is no entry of the box, and the box stays
    // empty: only an activation selects its entries.
    int nScreens = 0;
    for (const platform::ScreenView& screen : m_user.Screens()) {
        if (screen.nDialogId == kDialogConnect) {
            ++nScreens;
            EXPECT_EQ(screen.Find(kConnectBaudBox)->nSelection, platform::kNoSelection);
        }
    }
    // Guards the loop above, which would pass without checking anything if the page had never been
    // recorded.
    EXPECT_GT(nScreens, 1);
    // The pick of the port reads the empty baud box as 9600: the page
    // connects there, and the parity pick changes nothing more.
    EXPECT_EQ(Received(instrument), (std::vector<std::string>{"<break>", "CB411", "CK"}));
    EXPECT_EQ(m_page.GetBaudRate(), 9600);
}

TEST_F(ConnectPageTest, ReadMeOpensTheFileByItsFullPathAndSaysSoWithoutIt) {
    const CScopedFolder folder("connect_readme");
    const std::string& strDir = folder.Path();
    // Declared after the folder, so it is destroyed first and the process is no longer tied to the
    // directory when the folder object goes.
    const CScopedWorkingDirectory workingDirectory(strDir);
    { std::ofstream(strDir + "/README.TXT") << "notes\n"; }
    Configure(9600);
    m_page.SetShowReadMe(true);
    // Nothing hands the recorder to the page, so it has to exist before the wizard runs. It stays
    // alive over both runs, which is why its count can show that the second one opened nothing.
    platform::CTextViewerRecorder viewer;
    m_user.On(kDialogConnect).Click(kConnectReadMe).Press(WizardButton::Cancel);
    RunWizard();
    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    EXPECT_EQ(viewer.Paths(), std::vector<std::string>{strDir + "/README.TXT"});

    // The same click without the file: nothing to open, and a box says so.
    std::filesystem::remove(strDir + "/README.TXT");
    // The answer must be in place before the run, because the box comes up in the middle of it.
    // The click itself is not scripted again: the rule written for the first run serves the second
    // as well.
    m_user.AnswerBox("", platform::BoxAnswer::Ok);
    RunWizard();
    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    EXPECT_EQ(viewer.Paths().size(), 1u);
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    EXPECT_TRUE(m_user.Boxes()[0].request.strText.starts_with("The package folder " + strDir + " has no README.TXT."))
        << m_user.Boxes()[0].request.strText;
}

// The page re-reads the device database while it is shown: an adapter
// plugged in joins the list within a refresh, and one pulled out leaves it,
// taking the choice of it with it.
TEST_F(ConnectPageTest, ThePortListFollowsAnAdapterPluggedInAndOutWhileThePageIsShown) {
    CPtyPair adapterLine;
    CFakeDeviceTree tree;
    // Points the device lookup at the fake tree for as long as this object lives. It is declared
    // after the tree and so ends before the tree does.
    const platform::CDeviceRootsScope roots(tree.Roots());
    platform::CPortMap::Instance().Unbind("COM33");
    AddInstrument("stalwart-16.30");
    Configure(9600);
    const std::string strAdapter = "COM33  /dev/ttyUSB0  FT232R USB UART (A50285BI)";
    // Compares the whole entry, description included, so an adapter listed under another name or
    // device does not count as found.
    const auto fnListed = [&](const platform::ScreenView& screen) {
        const std::vector<std::string>& vecItems = screen.Find(kConnectPortBox)->vecItems;
        return std::find(vecItems.begin(), vecItems.end(), strAdapter) != vecItems.end();
    };
    uint64_t nPluggedAt = 0;
    uint64_t nPulledAt = 0;
    m_user.On(kDialogConnect)
        .Wait(300)
        .WaitUntil("the adapter plugged in is listed",
                   [&](const platform::ScreenView& screen) {
                       // The condition is asked again and again until it holds, so the adapter
                       // must be plugged in at the first call only. Zero can mean "not yet"
                       // because the Wait(300) before this step has moved the clock on.
                       if (nPluggedAt == 0) {
                           nPluggedAt = m_clock.NowMillis();
                           tree.PlugUsb({});
                           tree.MakeNode("ttyUSB0", adapterLine.SlavePath());
                       }
                       return fnListed(screen);
                   })
        .Pick(kConnectPortBox, strAdapter)
        .WaitUntil("the adapter pulled out is no longer listed",
                   [&](const platform::ScreenView& screen) {
                       // Pulled only after the pick, so the entry that disappears is the chosen
                       // one; the checks at the end on the selection and the port name depend on
                       // that.
                       if (nPulledAt == 0) {
                           nPulledAt = m_clock.NowMillis();
                           tree.Unplug("ttyUSB0");
                       }
                       return !fnListed(screen);
                   })
        .Press(WizardButton::Cancel);
    RunWizard();
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();

    std::vector<std::vector<std::string>> vecLists;
    uint64_t nListedAt = 0;
    uint64_t nGoneAt = 0;
    for (const platform::ScreenView& screen : m_user.Screens()) {
        if (screen.nDialogId != kDialogConnect) {
            continue;
        }
        // Records the time of a list only when it differs from the one before. The first list,
        // without the adapter, sets nGoneAt as well, but the third overwrites it, so the value
        // left is the time of the removal. The comparison with three lists below makes sure of
        // this.
        if (vecLists.empty() || vecLists.back() != screen.Find(kConnectPortBox)->vecItems) {
            vecLists.push_back(screen.Find(kConnectPortBox)->vecItems);
            (fnListed(screen) ? nListedAt : nGoneAt) = screen.nMillis;
        }
    }
    EXPECT_EQ(vecLists, (std::vector<std::vector<std::string>>{{"COM1"}, {"COM1", strAdapter}, {"COM1"}}));
    // Within one refresh, on the virtual clock.
    EXPECT_GT(nListedAt, nPluggedAt);
    EXPECT_LE(nListedAt, nPluggedAt + 1000);
    EXPECT_GT(nGoneAt, nPulledAt);
    EXPECT_LE(nGoneAt, nPulledAt + 1000);
    const platform::ScreenView* pLast = m_user.LastScreen(kDialogConnect);
    ASSERT_NE(pLast, nullptr);
    EXPECT_EQ(pLast->Find(kConnectPortBox)->nSelection, platform::kNoSelection);
    EXPECT_FALSE(pLast->Find(kConnectButton)->bEnabled);
    // With the chosen entry gone the page must not go on naming COM33, or Connect could be aimed
    // at a port that no longer exists.
    EXPECT_EQ(m_page.GetPortName(), "None");
}

// The refresh runs only while the page is shown.
TEST_F(ConnectPageTest, LeavingThePageStopsTheRefreshOfItsList) {
    AddInstrument("stalwart-16.30");
    Configure(9600);
    // Empty until the next page is reached, which keeps "never got there" apart from "got there
    // and nothing was refreshing".
    std::optional<bool> bRefreshingOnTheNextPage;
    // This must be a copy: the handler is replaced in the next statement, and a reference would
    // make the new one call itself without end.
    const std::function<void()> fnNoted = m_next.m_fnOnActive;
    m_next.m_fnOnActive = [&] {
        fnNoted();
        // Asked at the moment the next page becomes active. After the run the whole wizard is
        // closed, and a false then would say nothing about leaving the page.
        bRefreshingOnTheNextPage = platform::ThreadTimers().AnyRefreshing();
    };
    ScriptConnect(WizardButton::Next);
    RunWizard();
    ASSERT_FALSE(m_user.Failed()) << m_user.Failure();
    ASSERT_TRUE(bRefreshingOnTheNextPage.has_value());
    EXPECT_FALSE(*bRefreshingOnTheNextPage);
}

// A script with nothing left to do on the page fails instead of waiting for
// ever on the refresh of the list.
TEST_F(ConnectPageTest, TheListsRefreshKeepsNoScriptWaiting) {
    AddInstrument("stalwart-16.30");
    Configure(9600);
    m_user.On(kDialogConnect).Pick(kConnectPortBox, "COM1");
    // RunToLastScreen would not do here, since it counts a failed script as a failure of the test,
    // and a failed script is what this test wants.
    RunWizard();
    EXPECT_TRUE(m_user.Failed());
    // The text matters as well as the failure: it shows that the script ended because the list's
    // refresh was not counted as a timer worth waiting for, and not for some other reason.
    EXPECT_NE(m_user.Failure().find("no timer runs"), std::string::npos) << m_user.Failure();
}

// An instrument at another rate answers with bytes that are no text: the
// reply box shows them as escapes, every byte of them, and nothing else.
TEST_F(ConnectPageTest, RepliesAtAWrongRateAreShownAsEscapes) {
    for (const char* pszRate : {"19200", "2400"}) {
        SCOPED_TRACE(pszRate);
        // The second round binds a new instrument to COM1 while the first object stays in the
        // fixture until the end. Both talk at a rate other than the page's 9600, one faster and
        // one slower.
        AddInstrument("stalwart-16.30", "COM1", {{"baud", pszRate}});
        Configure(9600);
        ScriptConnect(WizardButton::Cancel);
        const platform::ScreenView* pScreen = RunToLastScreen();
        ASSERT_NE(pScreen, nullptr);
        const std::string strReplies = pScreen->Text(kConnectReplyBox);
        EXPECT_NE(strReplies.find("\\x"), std::string::npos) << strReplies;
        // Allows printable ASCII, line breaks and tabs. Bytes from 0x80 up are rejected whether
        // char is signed or not: as negative values they fail the lower bound, as positive ones
        // the upper.
        EXPECT_TRUE(std::all_of(strReplies.begin(), strReplies.end(), [](char ch) {
            return (ch >= 0x20 && ch < 0x7F) || ch == '\r' || ch == '\n' || ch == '\t';
        })) << strReplies;
    }
}

}  // namespace
}  // namespace connect_test
