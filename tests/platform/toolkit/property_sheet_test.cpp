/*
 * Checks the wizard: a property sheet that shows one page at a time in a frame with Back, Next,
 * Finish, Cancel and Help. The fixture adds four probe pages with the template ids 300 to 303, and
 * each test sets their fields and the script before the sheet runs. On activation a page asks for
 * its buttons and posts itself a message, through which a test can act from inside the running
 * page. Button requests are posted and take effect later, while a press is carried out before the
 * call returns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using platform::kIdBack;
using platform::kIdCancel;
using platform::kIdFinish;
using platform::kIdNext;
using platform::WizardButton;

// The page posts this to itself, so the test's action runs from the message loop after the
// activation has finished.
constexpr uint32_t kAfterActivation = platform::WM_USER + 100;

// A page steered by its fields: the first ones decide how it answers the sheet, the counters tell
// how often the sheet called it.
class CProbePage : public platform::CPropertyPage {
public:
    explicit CProbePage(int nTemplateId) : CPropertyPage(nTemplateId) {}

    uint32_t m_nButtons = platform::kWizardBack | platform::kWizardNext;
    // What OnWizardNext returns: 0 goes to the following page, -1 stays, and a template id such as
    // 302 jumps to that page.
    intptr_t m_nNext = 0;
    bool m_bKeep = false;    // OnKillActive refuses
    bool m_bRefuse = false;  // OnSetActive refuses
    std::function<void(CProbePage&)> m_fnAfterActivation;
    int m_nInits = 0;
    int m_nActivations = 0;
    int m_nDestroys = 0;
    int m_nHelps = 0;

    bool OnSetActive() override {
        // A refusal returns before the count and the posts, so m_nActivations counts accepted
        // activations only.
        if (m_bRefuse) {
            return false;
        }
        ++m_nActivations;
        // The button request is itself posted, so it stands in the queue ahead of
        // kAfterActivation; the buttons are already set when m_fnAfterActivation runs.
        GetSheet()->SetWizardButtons(m_nButtons);
        PostMessage(kAfterActivation);
        return CPropertyPage::OnSetActive();
    }
    bool OnKillActive() override { return !m_bKeep; }
    intptr_t OnWizardNext() override { return m_nNext; }

protected:
    bool OnInitDialog() override {
        ++m_nInits;
        return CPropertyPage::OnInitDialog();
    }
    intptr_t OnUserMessage(uint32_t nMessage, uintptr_t, intptr_t) override {
        // The action is optional: a page without one takes the message and does nothing.
        if (nMessage == kAfterActivation && m_fnAfterActivation) {
            m_fnAfterActivation(*this);
        }
        return 0;
    }
    bool OnCommand(int nId, int nCode) override {
        // The condition is true or false and so adds 1 or 0; only a click on Help counts.
        m_nHelps += nId == platform::kIdHelp && nCode == platform::BN_CLICKED;
        return true;
    }
    void OnDestroy() override { ++m_nDestroys; }
};

class PropertySheetTest : public ToolkitTest {
protected:
    // The sheet gets plain pointers while m_vecPages owns the pages, so a page must not be removed
    // while the sheet may still run. The default count lets GoogleTest construct the fixture
    // without arguments.
    explicit PropertySheetTest(int nPages = 4) {
        for (int i = 0; i < nPages; ++i) {
            m_vecPages.push_back(std::make_unique<CProbePage>(kTestDialog + i));
            m_sheet.AddPage(m_vecPages.back().get());
        }
        m_sheet.SetWizardMode();
    }
    CProbePage& Page(int i) { return *m_vecPages[static_cast<size_t>(i)]; }
    // For runs that should go well: a script failure is reported together with its reason. Tests
    // that expect a failure, or that bring their own user, call DoModal directly.
    intptr_t Run() {
        const intptr_t nResult = m_sheet.DoModal();
        EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
        return nResult;
    }

    platform::CPropertySheet m_sheet{"Frame"};
    std::vector<std::unique_ptr<CProbePage>> m_vecPages;
};

TEST_F(PropertySheetTest, NextAndBackWalkThePagesEachMadeOnceAndAllDestroyedAtTheEnd) {
    Page(0).m_nButtons = platform::kWizardNext;
    Page(3).m_nButtons = platform::kWizardBack | platform::kWizardFinish;
    m_user.On(300).Press(WizardButton::Next);
    // OnVisit tells the first showing of a page from the second, so the same page can be left in
    // different directions.
    m_user.On(301).OnVisit(1).Press(WizardButton::Next);
    m_user.On(301).OnVisit(2).Press(WizardButton::Next);
    m_user.On(302).OnVisit(1).Press(WizardButton::Back);
    m_user.On(302).OnVisit(2).Press(WizardButton::Next);
    m_user.On(303).Press(WizardButton::Finish);

    EXPECT_EQ(Run(), kIdFinish);
    // Next twice leads to 302, Back to 301, then Next twice to 303, where Finish ends the wizard.
    EXPECT_EQ(m_user.Shown(), (std::vector<int>{300, 301, 302, 301, 302, 303}));
    for (int i = 0; i < 4; ++i) {
        // Pages 301 and 302 were shown twice but initialised once: going back shows the existing
        // window again.
        EXPECT_EQ(Page(i).m_nInits, 1) << i;
        EXPECT_EQ(Page(i).m_nDestroys, 1) << i;
        EXPECT_FALSE(Page(i).IsCreated());
    }
    EXPECT_EQ(Page(1).m_nActivations, 2);
    EXPECT_FALSE(m_sheet.IsCreated());
    // The first page offered Next alone: Back was disabled there.
    const platform::ScreenView* pFirst = m_user.LastScreen(300);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_FALSE(pFirst->Find(kIdBack)->bEnabled);
    EXPECT_TRUE(pFirst->Find(kIdNext)->bEnabled);
}

TEST_F(PropertySheetTest, PagesDecideWhetherAndWhereTheWizardGoes) {
    // From 300, Next jumps over 301 to 302, where Next stays. Back then tries 301, which refuses,
    // and so ends at 300 for its second visit.
    Page(0).m_nNext = 302;     // jump
    Page(2).m_nNext = -1;      // stay
    Page(1).m_bRefuse = true;  // skipped going back
    m_user.On(300).OnVisit(1).Press(WizardButton::Next);
    m_user.On(302).Press(WizardButton::Next).Press(WizardButton::Back);
    m_user.On(300).OnVisit(2).Press(WizardButton::Cancel);

    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_EQ(m_user.Shown(), (std::vector<int>{300, 302, 300}));
    EXPECT_EQ(Page(1).m_nInits, 1);  // made, but it would not be shown
    // Page 303 was not reached, so it was not made and there is nothing to destroy.
    EXPECT_EQ(Page(3).m_nInits, 0);
    EXPECT_EQ(Page(3).m_nDestroys, 0);
}

TEST_F(PropertySheetTest, AScriptThatGoesRoundInCirclesFailsInsteadOfHanging) {
    // Neither rule is tied to a visit, so Next and Back would repeat for ever; the run is cut off
    // with -1.
    m_user.On(300).Press(WizardButton::Next);
    m_user.On(301).Press(WizardButton::Back);
    EXPECT_EQ(m_sheet.DoModal(), -1);
    EXPECT_NE(m_user.Failure().find("goes round in circles"), std::string::npos) << m_user.Failure();
}

TEST_F(PropertySheetTest, APageThatKeepsItselfStays) {
    Page(0).m_bKeep = true;
    // OnKillActive holds the page against Next, but Cancel still ends the wizard.
    m_user.On(300).Press(WizardButton::Next).Press(WizardButton::Cancel);
    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_EQ(m_user.Shown(), std::vector<int>{300});
}

TEST_F(PropertySheetTest, SetWizardButtonsIsPostedAndShowsFinishInPlaceOfNext) {
    // Each row gives the flags a page asks for and the state of Back, Next and Finish that must
    // follow. Next and Finish take turns: with a finish flag Next is hidden, even when its own
    // flag is set, and without one Next stays visible but may be disabled.
    const struct {
        uint32_t nFlags;
        bool bBack, bNextShown, bNext, bFinishShown, bFinish;
    } kCases[] = {
        {platform::kWizardBack | platform::kWizardNext, true, true, true, false, false},
        {platform::kWizardNext, false, true, true, false, false},
        {platform::kWizardBack, true, true, false, false, false},
        {0, false, true, false, false, false},
        {platform::kWizardFinish, false, false, false, true, true},
        {platform::kWizardBack | platform::kWizardNext | platform::kWizardFinish, true, false, true, true, true},
        {platform::kWizardDisabledFinish, false, false, false, true, false},
    };
    for (const auto& c : kCases) {
        // The same sheet runs once for each row, so DoModal must leave it fit to run again; the
        // new user keeps the rows' screens apart.
        platform::CScriptedUser user;
        user.On(300).Press(WizardButton::Cancel);
        Page(0).m_nButtons = c.nFlags;
        ASSERT_EQ(m_sheet.DoModal(), kIdCancel) << user.Failure();
        // A screen is taken when the loop waits, so even the first one shows the buttons after the
        // posted request was handled.
        const platform::ScreenView& screen = user.Screens().front();
        EXPECT_EQ(screen.Find(kIdBack)->bEnabled, c.bBack) << c.nFlags;
        EXPECT_EQ(screen.Find(kIdNext)->bVisible, c.bNextShown) << c.nFlags;
        EXPECT_EQ(screen.Find(kIdNext)->bEnabled, c.bNext) << c.nFlags;
        EXPECT_EQ(screen.Find(kIdFinish)->bVisible, c.bFinishShown) << c.nFlags;
        EXPECT_EQ(screen.Find(kIdFinish)->bEnabled, c.bFinish) << c.nFlags;
    }
}

// Return presses the focused button: once a page is shown, that is the
// frame's default button if the page left it enabled, else the page's own
// first button.
TEST_F(PropertySheetTest, TheDefaultButtonTakesTheFocusWhenThePageLeavesItEnabled) {
    const struct {
        uint32_t nFlags;
        int nFocus;
    } kCases[] = {
        {platform::kWizardBack | platform::kWizardNext, kIdNext},
        {platform::kWizardNext, kIdNext},
        {platform::kWizardBack | platform::kWizardFinish, kIdFinish},
        {platform::kWizardBack, kButton},
        {platform::kWizardDisabledFinish, kButton},
    };
    for (const auto& c : kCases) {
        platform::CScriptedUser user;
        int nFocus = 0;
        // The condition serves as a probe: it notes the focus while the page is up and returns
        // true at once, so the script goes on to Cancel.
        user.On(300)
            .WaitUntil("the focus noted",
                       [&](const platform::ScreenView&) {
                           // The focus may be nowhere or on a window that is not a control; both
                           // give 0, which matches no row.
                           const auto* pFocus = dynamic_cast<const platform::CControl*>(platform::GetFocus());
                           nFocus = pFocus ? pFocus->GetDlgCtrlID() : 0;
                           return true;
                       })
            .Press(WizardButton::Cancel);
        Page(0).m_nButtons = c.nFlags;
        ASSERT_EQ(m_sheet.DoModal(), kIdCancel) << user.Failure();
        EXPECT_EQ(nFocus, c.nFocus) << c.nFlags;
    }
}

TEST_F(PropertySheetTest, TheRequestIsReallyPostedNotApplied) {
    bool bEnabledAtOnce = true;
    Page(0).m_fnAfterActivation = [&](CProbePage& page) {
        page.GetSheet()->SetWizardButtons(platform::kWizardBack);
        // Read right after the call, Next is still enabled, because the request waits in the
        // queue; the last screen shows it disabled.
        bEnabledAtOnce = page.GetSheet()->GetDlgItem(kIdNext)->IsWindowEnabled();
    };
    m_user.On(300).Press(WizardButton::Cancel);
    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_TRUE(bEnabledAtOnce);
    EXPECT_FALSE(m_user.Screens().back().Find(kIdNext)->bEnabled);
}

TEST_F(PropertySheetTest, PressButtonIsSentAndRunsTheButtonsActionBeforeItReturns) {
    int nIndexAfterPress = -1;
    Page(0).m_nButtons = platform::kWizardNext;
    Page(0).m_fnAfterActivation = [&](CProbePage& page) {
        page.GetSheet()->PressButton(WizardButton::Next);
        // Pressing Next has already activated page 1 when PressButton returns, so the index is 1
        // here and not 0.
        nIndexAfterPress = page.GetSheet()->GetActiveIndex();
    };
    // A button that is disabled cannot be pressed.
    Page(1).m_nButtons = platform::kWizardBack;
    Page(1).m_fnAfterActivation = [&](CProbePage& page) { page.GetSheet()->PressButton(WizardButton::Next); };
    m_user.On(301).Press(WizardButton::Cancel);
    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_EQ(nIndexAfterPress, 1);
    EXPECT_EQ(m_user.Shown(), (std::vector<int>{300, 301}));
}

TEST_F(PropertySheetTest, APageCanEndTheWizardWithMinusOne) {
    // The page ends the sheet itself, so 301 needs no rule; the -1 is the page's own result here
    // and not a script failure.
    Page(1).m_fnAfterActivation = [](CProbePage& page) { page.GetSheet()->EndDialog(-1); };
    m_user.On(300).Press(WizardButton::Next);
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(Page(0).m_nDestroys, 1);
    EXPECT_EQ(Page(1).m_nDestroys, 1);
}

TEST_F(PropertySheetTest, APageCaptionBecomesTheTitleAtActivationAndAPageMaySetItAgain) {
    m_sheet.SetTitle("Application title");
    // Runs after the activation has put the page's caption in the title, so this text is the one
    // that stays on page 301.
    Page(1).m_fnAfterActivation = [](CProbePage& page) { page.GetSheet()->SetTitle("Application title"); };
    m_user.On(300).Press(WizardButton::Next);
    m_user.On(301).Press(WizardButton::Cancel);
    EXPECT_EQ(Run(), kIdCancel);
    // The title set before the run is gone on page 300: activation replaced it with the page's
    // caption.
    EXPECT_EQ(m_user.LastScreen(300)->strTitle, "Test 300");
    EXPECT_EQ(m_user.LastScreen(301)->strTitle, "Application title");
    EXPECT_EQ(m_sheet.Caption(), "Frame");
}

TEST_F(PropertySheetTest, TheCloseBoxCancelsOnlyWhileCancelIsOffered) {
    Page(0).m_nButtons = platform::kWizardFinish;
    Page(0).m_fnAfterActivation = [](CProbePage& page) { page.GetSheet()->GetDlgItem(kIdCancel)->ShowWindow(false); };
    // Close does nothing while Cancel is hidden, so the script goes on to Finish, and its id is
    // the result.
    m_user.On(300).Close().Press(WizardButton::Finish);
    EXPECT_EQ(Run(), kIdFinish);

    platform::CScriptedUser user;
    user.On(300).Close();
    // Without the action Cancel stays visible in the second run, so the same Close now ends the
    // wizard as Cancel does.
    Page(0).m_fnAfterActivation = nullptr;
    EXPECT_EQ(m_sheet.DoModal(), kIdCancel);
}

TEST_F(PropertySheetTest, HelpReachesTheActivePage) {
    m_user.On(300).Press(WizardButton::Help).Press(WizardButton::Cancel);
    EXPECT_EQ(Run(), kIdCancel);
    // The click on the frame's Help button arrives in the page's own OnCommand, and the wizard
    // goes on until Cancel.
    EXPECT_EQ(Page(0).m_nHelps, 1);
}

TEST_F(PropertySheetTest, OnlyAWizardWithPagesRuns) {
    platform::CPropertySheet notWizard("Frame");
    notWizard.AddPage(&Page(0));
    // Both sheets return -1 before anything is shown, and the script is not blamed for it, so
    // m_user has no failure.
    EXPECT_EQ(notWizard.DoModal(), -1);
    platform::CPropertySheet empty("Frame");
    empty.SetWizardMode();
    EXPECT_EQ(empty.DoModal(), -1);
    EXPECT_FALSE(m_user.Failed());
}

TEST_F(PropertySheetTest, TheFrameKeepsItsButtonsBelowThePagesInDialogUnits) {
    m_user.On(300).Press(WizardButton::Cancel);
    platform::DialogRect nextRect;
    // The rectangle is copied during the run, because the frame's buttons no longer exist once
    // DoModal has returned.
    Page(0).m_fnAfterActivation = [&](CProbePage& page) { nextRect = page.GetSheet()->GetDlgItem(kIdNext)->Rect(); };
    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_EQ(m_sheet.PageRect(), (platform::DialogRect{0, 0, 200, 100}));
    // The pages take up the height from 0 to 100, so the button must start at 100 or lower down
    // and still end inside the frame.
    EXPECT_GE(nextRect.y, 100);
    EXPECT_LE(nextRect.y + nextRect.cy, m_sheet.FrameRect().cy);
    EXPECT_EQ(m_sheet.GetDlgItem(kIdFinish), nullptr);  // the buttons go with the window
}

}  // namespace
}  // namespace toolkit_test
