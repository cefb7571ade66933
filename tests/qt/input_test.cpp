// What a person does in the widgets reaches the model as the events its
// pages and dialogs handle: clicks, picks, the close box and Escape, also
// while the program is busy in a wait of its own.
#include <QComboBox>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text_viewer.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_sheet.h"
#include "qt_fixture.h"

namespace qt_test {
namespace {

using platform::ControlKind;

constexpr int kInputDialog = 400;
constexpr int kGoButton = 1001;
constexpr int kDisabledButton = 1002;
constexpr int kList = 1003;

platform::ControlTemplate Control(int nId, ControlKind kind, std::string strText, platform::DialogRect rect,
                                  uint32_t nStyle = platform::kControlTabStop) {
    platform::ControlTemplate control;
    control.nId = nId;
    control.kind = kind;
    control.strText = std::move(strText);
    control.rect = rect;
    // A style passed in replaces the default instead of adding to it, which is why the disabled
    // button names kControlTabStop again.
    control.nStyle = nStyle;
    return control;
}

platform::DialogTemplate InputTemplate() {
    platform::DialogTemplate dialog;
    dialog.nId = kInputDialog;
    dialog.strCaption = "Input";
    dialog.rect = {0, 0, 180, 80};
    dialog.font = {"MS Sans Serif", 8};
    dialog.nStyle =
        platform::kDialogPopup | platform::kDialogCaption | platform::kDialogSystemMenu | platform::kDialogSetFont;
    dialog.vecControls = {
        Control(kGoButton, ControlKind::PushButton, "&Go", {10, 10, 50, 14}),
        Control(kDisabledButton, ControlKind::PushButton, "&Stop", {70, 10, 50, 14},
                platform::kControlTabStop | platform::kControlDisabled),
        Control(kList, ControlKind::DropDownList, "", {10, 30, 60, 50}),
        Control(platform::kIdCancel, ControlKind::PushButton, "Cancel", {120, 60, 50, 14}),
    };
    // Index 2 is the list's place in the braces above. A control put in before it would move the
    // entries to another control unless this index changes too.
    dialog.vecControls[2].vecItems = {"9600", "19200", "38400"};
    return dialog;
}

// Records the commands it gets; Go ends it with 77.
class CInputDialog : public platform::CDialog {
public:
    CInputDialog() : CDialog(InputTemplate()) {}
    std::vector<std::pair<int, int>> m_vecCommands;

protected:
    // The command is recorded before anything handles it, so the tests also see those that the
    // base class deals with. 77 differs from the other results used here, so it shows that Go's
    // own handler ended the dialog.
    bool OnCommand(int nId, int nCode) override {
        m_vecCommands.emplace_back(nId, nCode);
        if (nId == kGoButton && nCode == platform::BN_CLICKED) {
            EndDialog(77);
            return true;
        }
        return CDialog::OnCommand(nId, nCode);
    }
};

class InputTest : public QtTest {
protected:
    template <class T>
    T* ItemWidget(int nId) const {
        return WidgetAs<T>(m_dialog.GetDlgItem(nId));
    }
    CInputDialog m_dialog;
};

TEST_F(InputTest, ClicksAndPicksReachTheDialogAsItsCommands) {
    // DoModal blocks until the dialog ends, so the steps are set up before it and run from inside
    // its loop.
    Then([this] {
        QTest::mouseClick(ItemWidget<QPushButton>(kDisabledButton), Qt::LeftButton);
        QTest::keyClick(ItemWidget<QComboBox>(kList), Qt::Key_Down);
    });
    // Go waits for the first recorded command. Clicked in the same step as the key, it could end
    // the dialog while the pick was still on its way.
    When([this] { return !m_dialog.m_vecCommands.empty(); },
         [this] { QTest::mouseClick(ItemWidget<QPushButton>(kGoButton), Qt::LeftButton); });
    EXPECT_EQ(m_dialog.DoModal(), 77);
    // The pairs are compared in order of arrival: one selection change from the Down key, then
    // Go's click.
    const std::vector<std::pair<int, int>> vecExpected = {{kList, platform::CBN_SELCHANGE},
                                                          {kGoButton, platform::BN_CLICKED}};
    EXPECT_EQ(m_dialog.m_vecCommands, vecExpected) << "the disabled button gives nothing";
}

TEST_F(InputTest, PickTheProgramRefusedMeanwhileShowsTheModelsSelectionAgain) {
    // The pointer is also the flag between the two steps: the second one waits until the first has
    // set it.
    platform::CDropDownList* pList = nullptr;
    Then([&] {
        pList = m_dialog.GetDlgItemAs<platform::CDropDownList>(kList);
        QTest::keyClick(ItemWidget<QComboBox>(kList), Qt::Key_Down);
        // The program disables the list before the pick is dispatched.
        pList->EnableWindow(false);
    });
    When([&] { return pList != nullptr; },
         [&] {
             EXPECT_EQ(pList->GetCurSel(), platform::kNoSelection);
             // The Down key had moved the widget's own selection while the model kept none, so the
             // widget has to go back to -1 to agree with the model.
             EXPECT_EQ(ItemWidget<QComboBox>(kList)->currentIndex(), -1);
             m_dialog.EndDialog(5);
         });
    EXPECT_EQ(m_dialog.DoModal(), 5);
    // The refused pick gives no command, and calling EndDialog directly does not give one either,
    // so the record stays empty.
    EXPECT_TRUE(m_dialog.m_vecCommands.empty());
}

TEST_F(InputTest, CloseBoxAndEscapeCancelTheDialog) {
    for (const bool bEscape : {false, true}) {
        SCOPED_TRACE(bEscape ? "Escape" : "close box");
        // Each way of closing gets a new dialog, so the second pass starts with no result or
        // commands from the first.
        CInputDialog dialog;
        Then([&] {
            QWidget* pWindow = Widget(&dialog);
            if (bEscape) {
                QTest::keyClick(pWindow, Qt::Key_Escape);
            } else {
                pWindow->close();
            }
        });
        EXPECT_EQ(dialog.DoModal(), platform::kIdCancel);
    }
}

// A stop signal wakes a window that waits for the person and, when the run
// takes it as a cancel, ends every loop.
TEST_F(InputTest, AStopSignalWakesTheWaitAndCancelsTheDialog) {
    // The handler must be in place before the thread starts, as SIGINT would otherwise end the
    // test program. Clearing drops earlier signals, so the count of 1 below belongs to this test.
    platform::CatchStopSignals();
    platform::ClearStopSignals();
    m_presenter.SetCancelCheck([] { return platform::StopSignalled(); });
    // The signal comes from another thread because this one is blocked in DoModal. The 50 ms give
    // the dialog time to open and start waiting.
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(::getpid(), SIGINT);
    });

    // -1 tells a cancelled run apart from a person's Cancel, which gives kIdCancel.
    EXPECT_EQ(m_dialog.DoModal(), -1);

    // A thread still joinable when its object is destroyed ends the program, so it is joined
    // before the checks.
    signaller.join();
    m_presenter.SetCancelCheck({});
    EXPECT_EQ(platform::StopSignalCount(), 1);
    platform::ClearStopSignals();
}

TEST_F(WizardTest, ReadMeClickReachesTheWelcomePage) {
    platform::CTextViewerRecorder viewer;
    When([this] { return Showing(m_welcome); },
         [this] {
             QTest::mouseClick(WidgetAs<QPushButton>(m_welcome.GetDlgItem(kWelcomeReadMe)), Qt::LeftButton);
             // Cancel is pressed in a step of its own, so the Read Me click can be handled before
             // the sheet ends.
             When([] { return true; }, [this] { FrameButton(platform::kIdCancel)->click(); });
         });
    EXPECT_EQ(m_sheet.DoModal(), platform::kIdCancel);
    EXPECT_EQ(viewer.Paths(), std::vector<std::string>{SONDREL_PACKAGE_DIR "/README.TXT"});
}

// The window system gives a key to the focused widget of the active window.
void PressKeyInWindow(QWidget* pWindow, Qt::Key key) {
    // QWidget::focusWidget gives the window's own focused child even when the window is not the
    // active one. With no such child the key goes to the window itself.
    QWidget* pFocus = pWindow->focusWidget();
    QTest::keyClick(pFocus ? pFocus : pWindow, key);
}

TEST_F(WizardTest, ReturnOnAPagePressesTheDefaultButton) {
    platform::CTextViewerRecorder viewer;
    bool bOnTheConnectionPage = false;
    When([this] { return Showing(m_welcome); },
         [this] {
             EXPECT_EQ(Widget(&m_sheet)->focusWidget(), FrameButton(platform::kIdNext));
             PressKeyInWindow(Widget(&m_sheet), Qt::Key_Return);
         });
    // Getting here shows that the first Return pressed Next, and reaching the system page shows
    // the same for the second. If either did nothing, the later steps would never run.
    When([this] { return Showing(m_connect); },
         [this, &bOnTheConnectionPage] {
             bOnTheConnectionPage = true;
             // The stand-in page leaves Next enabled: Return goes on again.
             PressKeyInWindow(Widget(&m_sheet), Qt::Key_Return);
         });
    When([this] { return Showing(m_system); }, [this] { FrameButton(platform::kIdCancel)->click(); });
    EXPECT_EQ(m_sheet.DoModal(), platform::kIdCancel);
    EXPECT_TRUE(bOnTheConnectionPage);
    EXPECT_EQ(viewer.Paths(), std::vector<std::string>{}) << "Read Me was not pressed";
}

TEST_F(WizardTest, EnterPressesTheFocusedButtonOrElseTheDefault) {
    platform::CTextViewerRecorder viewer;
    When([this] { return Showing(m_welcome); },
         [this] {
             QWidget* pFrame = Widget(&m_sheet);
             m_welcome.GetDlgItem(kWelcomeReadMe)->SetFocus();
             ASSERT_EQ(pFrame->focusWidget(), Widget(m_welcome.GetDlgItem(kWelcomeReadMe)));
             // The key is sent to the frame and not to Read Me, so the frame itself has to pass it
             // to the button that has the focus.
             QTest::keyClick(pFrame, Qt::Key_Return);
             When([] { return true; },
                  [pFrame] {
                      // With the focus cleared there is no focused button left, so this Return
                      // must fall to the default one, Next. The connection page showing is the
                      // proof.
                      pFrame->focusWidget()->clearFocus();
                      QTest::keyClick(pFrame, Qt::Key_Return);
                  });
         });
    When([this] { return Showing(m_connect); }, [this] { FrameButton(platform::kIdCancel)->click(); });
    EXPECT_EQ(m_sheet.DoModal(), platform::kIdCancel);
    // Two Returns but one path: the first opened the Read Me, the second did not open it again.
    EXPECT_EQ(viewer.Paths(), std::vector<std::string>{SONDREL_PACKAGE_DIR "/README.TXT"}) << "Read Me had the focus";
}

TEST_F(WizardTest, ClosingTheFrameIsCancelWhileOfferedAndFinishOnTheLastPage) {
    for (platform::CPropertyPage* pPage :
         std::initializer_list<platform::CPropertyPage*>{&m_welcome, &m_connect, &m_system, &m_progress}) {
        // Each step waits for its own page and then clicks Next, so the four steps walk the wizard
        // in order to the finish page. pPage is captured by value because the loop variable is
        // gone when the step runs.
        When([this, pPage] { return Showing(*pPage); }, [this] { FrameButton(platform::kIdNext)->click(); });
    }
    When([this] { return Showing(m_finish); }, [this] { Widget(&m_sheet)->close(); });
    EXPECT_EQ(m_sheet.DoModal(), platform::kIdFinish) << "the last page closes as Finish";

    CUpgradeSheet sheet;
    CWelcomeDlg welcome;
    sheet.AddPage(&welcome);
    sheet.SetWizardMode();
    Then([&] { Widget(&sheet)->close(); });
    EXPECT_EQ(sheet.DoModal(), platform::kIdCancel);
}

// A page whose Connect button runs a wait as the direct port's waits do:
// peek, dispatch what comes, idle the clock, and stop at the quit message.
class CWaitingPage : public platform::CPropertyPage {
public:
    // None is the value before a wait has ended, so a test whose Connect click never arrived does
    // not pass for one that ended.
    enum class WaitEnd { None, Quit, Done };
    CWaitingPage() : CPropertyPage(kDialogConnect) {}

    // Must be set before Connect is clicked: calling an empty std::function throws.
    std::function<void()> m_fnBeforeWait;
    bool m_bDone = false;
    WaitEnd m_end = WaitEnd::None;

protected:
    bool OnCommand(int nId, int nCode) override {
        if (nId != kConnectButton || nCode != platform::BN_CLICKED) {
            return CPropertyPage::OnCommand(nId, nCode);
        }
        m_fnBeforeWait();
        m_end = Wait();
        // A finished wait ends the sheet itself with 42. After a quit the page leaves the result
        // alone, so DoModal gives the one that closing the window set.
        if (m_end == WaitEnd::Done) {
            GetSheet()->EndDialog(42);
        }
        return true;
    }

private:
    WaitEnd Wait() {
        for (;;) {
            platform::Message msg;
            // Peeking without removing leaves a quit message in the queue, where the sheet's own
            // loop can still find it after this inner wait returns.
            if (!platform::PeekMessage(msg, platform::PeekMode::NoRemove)) {
                // The flag is looked at when the queue is empty, so messages already waiting, a
                // quit among them, come before a normal end.
                if (m_bDone) {
                    return WaitEnd::Done;
                }
                platform::Idle();
                continue;
            }
            if (msg.nMessage == platform::WM_QUIT) {
                return WaitEnd::Quit;
            }
            // Takes out the message just peeked at. It does not have to wait, since one is known
            // to be there.
            platform::GetMessage(msg);
            platform::TranslateMessage(msg);
            platform::DispatchMessage(msg);
        }
    }
};

// One row: whether Cancel is offered when the window is closed, how the page's wait must then end,
// what DoModal returns, and whether the quit message is still pending afterwards.
struct CloseDuringWaitCase {
    const char* pszName;
    bool bCancelOffered;
    CWaitingPage::WaitEnd end;
    intptr_t nResult;
    bool bQuitLeft;
};

class CloseDuringWaitTest : public QtTest, public ::testing::WithParamInterface<CloseDuringWaitCase> {};

TEST_P(CloseDuringWaitTest, ClosedMainWindowEndsTheWaitAsTheQuitMessage) {
    const CloseDuringWaitCase& row = GetParam();
    // Real time: the wait's idle is where Qt's events run.
    platform::CRealClock clock;
    platform::CClockScope clockScope(clock);
    m_presenter.HookClock(clock);

    platform::CPropertySheet sheet("Waiting");
    CWaitingPage page;
    sheet.AddPage(&page);
    sheet.SetWizardMode();
    page.m_fnBeforeWait = [&] {
        // Whether Cancel is shown decides what the close does: shown, the close counts as Cancel;
        // hidden, it is refused and the wait goes on.
        sheet.GetDlgItem(platform::kIdCancel)->ShowWindow(row.bCancelOffered);
        Then([&] {
            Widget(&sheet)->close();
            // Set one step after the close. With Cancel offered the quit message ends the wait as
            // Quit; with Cancel hidden nothing else would end it, so this flag does, and the sheet
            // returns 42.
            When([] { return true; }, [&] { page.m_bDone = true; });
        });
    };
    // This click's handler stays inside Wait, so the close happens while the page is still busy in
    // its command.
    Then([&] { QTest::mouseClick(WidgetAs<QPushButton>(page.GetDlgItem(kConnectButton)), Qt::LeftButton); });
    EXPECT_EQ(sheet.DoModal(), row.nResult);
    EXPECT_EQ(page.m_end, row.end);
    EXPECT_EQ(platform::ThreadQueue().IsQuitPending(), row.bQuitLeft);
    // The presenter belongs to the fixture and outlives the local clock, so it must let go of the
    // clock before the test returns.
    m_presenter.UnhookClock();
}

INSTANTIATE_TEST_SUITE_P(Closes, CloseDuringWaitTest,
                         ::testing::Values(CloseDuringWaitCase{"CancelOffered", true, CWaitingPage::WaitEnd::Quit,
                                                               platform::kIdCancel, true},
                                           CloseDuringWaitCase{"CancelHidden", false, CWaitingPage::WaitEnd::Done, 42,
                                                               false}),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace qt_test
