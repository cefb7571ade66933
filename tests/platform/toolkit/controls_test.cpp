/*
 * Checks the toolkit's controls on one dialog made from the test template: what the template
 * creates, which actions notify the parent, and which changes the presenter hears of. The fixture
 * creates the dialog hidden before each test and destroys it afterwards. The dialog collects its
 * commands as pairs of id and code, so a test can tell a person's Click or Pick, which notifies,
 * from a change made by the program, which does not. Changes meant for the presenter are read back
 * from the scripted user m_user.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/progress_bar.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using platform::Change;

// Remembers the commands its controls send it.
class CCommandDialog : public platform::CDialog {
public:
    CCommandDialog() : CDialog(kTestDialog) {}
    std::vector<std::pair<int, int>> m_vecCommands;

protected:
    // The base class is not called, so OK and Cancel would be noted here like other commands and
    // not acted on.
    bool OnCommand(int nId, int nCode) override {
        m_vecCommands.emplace_back(nId, nCode);
        return true;
    }
};

class ControlsTest : public ToolkitTest {
protected:
    // The dialog starts hidden and without a parent. Tests that need a click or a pick to be
    // accepted must show it first.
    void SetUp() override { ASSERT_TRUE(m_dialog.Create(nullptr)); }
    // This also runs after the test that destroys the dialog itself, so DestroyWindow has to
    // accept a second call.
    void TearDown() override { m_dialog.DestroyWindow(); }
    CCommandDialog m_dialog;
};

TEST_F(ControlsTest, TheTemplateMakesEveryControlWithItsKindTextAndStateAndOnlyIdsAreFound) {
    using platform::ControlKind;
    // The table below names seven of the ten controls; the rest, the OK button among them, are
    // only counted.
    ASSERT_EQ(m_dialog.Controls().size(), 10u);
    EXPECT_EQ(m_dialog.GetWindowText(), "Test 300");
    EXPECT_FALSE(m_dialog.IsShown());  // shown by a modal run or its wizard

    const struct {
        int nId;
        ControlKind kind;
        const char* pszText;
        bool bShown;
    } kCases[] = {
        {kText, ControlKind::StaticText, "Text", true},  {kHiddenText, ControlKind::StaticText, "Hidden", false},
        {kButton, ControlKind::PushButton, "&Go", true}, {kList, ControlKind::DropDownList, "", true},
        {kEdit, ControlKind::MultiLineEdit, "", true},   {kBar, ControlKind::ProgressBar, "", true},
        {kLight, ControlKind::Bitmap, "", true},
    };
    for (const auto& c : kCases) {
        const platform::CControl* pControl = m_dialog.GetDlgItem(c.nId);
        ASSERT_NE(pControl, nullptr) << c.nId;
        EXPECT_EQ(pControl->Kind(), c.kind) << c.nId;
        EXPECT_EQ(pControl->GetWindowText(), c.pszText) << c.nId;
        // IsShown is the control's own state: it is true here for most rows although the dialog
        // around them is hidden.
        EXPECT_EQ(pControl->IsShown(), c.bShown) << c.nId;
        EXPECT_EQ(pControl->GetParent(), &m_dialog);
    }
    // The value that stands for "no id" must not find a control, just as an unknown id does not.
    EXPECT_EQ(m_dialog.GetDlgItem(platform::kNoControlId), nullptr);
    EXPECT_EQ(m_dialog.GetDlgItem(4242), nullptr);
    EXPECT_NE(m_dialog.GetDlgItemAs<platform::CDropDownList>(kList), nullptr);
    // The control exists but is static text, so asking for it as a list gives null instead of a
    // wrongly typed pointer.
    EXPECT_EQ(m_dialog.GetDlgItemAs<platform::CDropDownList>(kText), nullptr);
    EXPECT_TRUE(m_dialog.GetDlgItemAs<platform::CEditControl>(kEdit)->IsReadOnly());
    // The first control that takes the focus has it after initialisation.
    EXPECT_TRUE(m_dialog.GetDlgItem(kButton)->HasFocus());
}

TEST_F(ControlsTest, APersonsClickReachesTheParentOnlyFromAVisibleEnabledButton) {
    auto* pButton = m_dialog.GetDlgItemAs<platform::CPushButton>(kButton);
    m_dialog.ShowWindow(true);
    // The button has the focus after initialisation, so it is moved to OK first; otherwise the
    // test could not see that the accepted click takes it.
    m_dialog.GetDlgItem(platform::kIdOk)->SetFocus();

    pButton->EnableWindow(false);
    EXPECT_FALSE(pButton->Click());
    pButton->EnableWindow(true);
    m_dialog.ShowWindow(false);  // a hidden dialog hides its buttons
    EXPECT_FALSE(pButton->Click());
    m_dialog.ShowWindow(true);
    EXPECT_TRUE(m_dialog.GetDlgItem(platform::kIdOk)->HasFocus());
    EXPECT_TRUE(pButton->Click());

    // Three clicks were tried, but the disabled and the hidden one leave no command behind.
    EXPECT_EQ(m_dialog.m_vecCommands, (std::vector<std::pair<int, int>>{{kButton, platform::BN_CLICKED}}));
    EXPECT_TRUE(pButton->HasFocus());
    EXPECT_EQ(platform::GetFocus(), pButton);
}

TEST_F(ControlsTest, DropDownListKeepsItsOrderAndOnlyAPersonsPickNotifiesEvenForTheSameEntry) {
    auto* pList = m_dialog.GetDlgItemAs<platform::CDropDownList>(kList);
    m_dialog.ShowWindow(true);
    EXPECT_EQ(pList->GetCurSel(), platform::kNoSelection);
    // The template brings three entries at 0 to 2, so the new one gets index 3, which is what
    // AddString returns.
    EXPECT_EQ(pList->AddString("Four"), 3);
    EXPECT_EQ(pList->Items(), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
    EXPECT_EQ(pList->FindStringExact("Three"), 2);
    EXPECT_EQ(pList->FindStringExact("three"), platform::kNoSelection);
    EXPECT_EQ(pList->GetLBText(9), "");

    EXPECT_EQ(pList->SetCurSel(1), 1);
    EXPECT_EQ(pList->SetCurSel(8), platform::kNoSelection);  // outside: no selection at all
    EXPECT_EQ(pList->GetCurSel(), platform::kNoSelection);
    EXPECT_TRUE(m_dialog.m_vecCommands.empty());

    EXPECT_TRUE(pList->Pick(2));
    EXPECT_TRUE(pList->Pick(2));
    // With four entries the last index is 3, so 4 is the first one outside; the refused pick
    // leaves entry 2 selected.
    EXPECT_FALSE(pList->Pick(4));
    pList->EnableWindow(false);
    EXPECT_FALSE(pList->Pick(0));
    EXPECT_EQ(pList->GetCurSel(), 2);
    // Both accepted picks of entry 2 are here, the second although nothing changed; SetCurSel and
    // the refused picks added nothing.
    EXPECT_EQ(m_dialog.m_vecCommands,
              (std::vector<std::pair<int, int>>{{kList, platform::CBN_SELCHANGE}, {kList, platform::CBN_SELCHANGE}}));
    pList->ResetContent();
    EXPECT_EQ(pList->GetCount(), 0);
    EXPECT_EQ(pList->GetCurSel(), platform::kNoSelection);
}

TEST_F(ControlsTest, ProgressBarHoldsItsPositionInsideTheRange) {
    auto* pBar = m_dialog.GetDlgItemAs<platform::CProgressBar>(kBar);
    EXPECT_EQ(pBar->GetUpper(), 100);
    pBar->SetRange(0, 180);
    const struct {
        int nSet;
        int nHeld;
    } kCases[] = {{44, 44}, {180, 180}, {181, 180}, {-3, 0}, {0, 0}};
    for (const auto& c : kCases) {
        pBar->SetPos(c.nSet);
        EXPECT_EQ(pBar->GetPos(), c.nHeld) << c.nSet;
    }
    // The last row of the table left the position at 0, so that is the value returned while 90 is
    // set.
    EXPECT_EQ(pBar->SetPos(90), 0);  // returns the position before
    pBar->SetRange(0, 50);           // a smaller range pulls the position in
    EXPECT_EQ(pBar->GetPos(), 50);
}

TEST_F(ControlsTest, ThePresenterHearsEachRealChangeOnceWithItsValue) {
    auto* pLight = m_dialog.GetDlgItemAs<platform::CBitmapControl>(kLight);
    m_dialog.SetDlgItemText(kText, "Connected");
    m_dialog.SetDlgItemText(kText, "Connected");
    m_dialog.GetDlgItem(kText)->ShowWindow(false);
    EXPECT_EQ(pLight->SetBitmap(131), 0);
    EXPECT_EQ(pLight->SetBitmap(130), 131);
    // The image is 130 already, so this call must not add a third entry to the Image values
    // checked below.
    pLight->SetBitmap(130);

    EXPECT_EQ(m_user.ValuesOf(kTestDialog, kText, Change::Text), std::vector<std::string>{"Connected"});
    EXPECT_EQ(m_user.ValuesOf(kTestDialog, kText, Change::Visible), std::vector<std::string>{"hidden"});
    EXPECT_EQ(m_user.ValuesOf(kTestDialog, kLight, Change::Image), (std::vector<std::string>{"131", "130"}));
    EXPECT_EQ(m_dialog.GetDlgItemText(kText), "Connected");
}

TEST_F(ControlsTest, DestroyingTheDialogTakesItsControlsTimersAndFocus) {
    platform::CControl* pButton = m_dialog.GetDlgItem(kButton);
    ASSERT_TRUE(pButton->HasFocus());
    // The id is copied while the control exists; after DestroyWindow the dialog holds no controls,
    // and pButton must not be used.
    const platform::WindowId hButton = pButton->GetSafeHwnd();
    m_dialog.SetTimer(7, 100);
    m_dialog.DestroyWindow();
    EXPECT_FALSE(m_dialog.IsCreated());
    EXPECT_EQ(platform::FindWindow(hButton), nullptr);
    EXPECT_EQ(platform::GetFocus(), nullptr);
    EXPECT_FALSE(platform::ThreadTimers().AnyActive());
    EXPECT_TRUE(m_dialog.Controls().empty());
}

}  // namespace
}  // namespace toolkit_test
