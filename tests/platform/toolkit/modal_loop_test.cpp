/*
 * Checks the modal loop that runs a dialog: how it ends, how nested loops end together, and how
 * the scripted user acts while it waits. DoModal creates the window, shows it unless its
 * initialisation has ended it, and returns the result given to it, or -1 when the run fails. The
 * script acts by the rules set for a template id, so these must be in place before DoModal is
 * called. Time is virtual and moves only when the script or a timer needs it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using platform::kIdCancel;
using platform::kIdOk;

// Counts its events; its button opens a nested dialog, a timer can enable
// the button later.
class CProbeDialog : public platform::CDialog {
public:
    explicit CProbeDialog(int nTemplateId = kTestDialog) : CDialog(nTemplateId) {}

    // These options are read in OnInitDialog, so a test has to set them before DoModal; the
    // counters below them can be read after it returns.
    bool m_bEndInInit = false;
    bool m_bDisableButton = false;
    uint32_t m_nEnableAfterMillis = 0;
    int m_nShown = 0;
    intptr_t m_nNestedResult = 0;

protected:
    bool OnInitDialog() override {
        if (m_bDisableButton) {
            GetDlgItem(kButton)->EnableWindow(false);
        }
        if (m_nEnableAfterMillis) {
            SetTimer(1, m_nEnableAfterMillis);
        }
        if (m_bEndInInit) {
            EndDialog(77);
        }
        return true;
    }
    void OnShowWindow(bool) override { ++m_nShown; }
    void OnTimer(uintptr_t nIdEvent) override {
        // Killed on its first tick, so the timer fires once. The button is enabled before the text
        // says "Ready", so a script waiting for that text finds it clickable.
        KillTimer(nIdEvent);
        GetDlgItem(kButton)->EnableWindow(true);
        SetDlgItemText(kText, "Ready");
    }
    bool OnCommand(int nId, int nCode) override {
        if (nId == kButton) {
            // The nested dialog uses the next template, 301, so that the script can have separate
            // rules for it. DoModal returns here only when the nested loop has ended.
            CProbeDialog nested(kTestDialog + 1);
            m_nNestedResult = nested.DoModal();
            return true;
        }
        // OK and Cancel are left to the base class, which ends the dialog with their ids as the
        // result.
        return CDialog::OnCommand(nId, nCode);
    }
};

TEST_F(ToolkitTest, OkCancelAndTheCloseBoxEndTheDialogWithTheirResults) {
    const struct {
        const char* pszName;
        void (*fnScript)(platform::CUserRule&);
        intptr_t nResult;
    } kCases[] = {
        {"ok", [](platform::CUserRule& rule) { rule.Click(kIdOk); }, kIdOk},
        {"cancel", [](platform::CUserRule& rule) { rule.Click(kIdCancel); }, kIdCancel},
        {"close box", [](platform::CUserRule& rule) { rule.Close(); }, kIdCancel},
    };
    for (const auto& c : kCases) {
        // Each row gets its own user, so the rules and the list of shown dialogs start empty every
        // time.
        platform::CScriptedUser user;
        c.fnScript(user.On(kTestDialog));
        CProbeDialog dialog;
        EXPECT_EQ(dialog.DoModal(), c.nResult) << c.pszName;
        EXPECT_FALSE(user.Failed()) << user.Failure();
        EXPECT_EQ(dialog.m_nShown, 1);
        EXPECT_FALSE(dialog.IsCreated());
        EXPECT_EQ(user.Shown(), std::vector<int>{kTestDialog});
    }
}

TEST_F(ToolkitTest, ADialogEndedInItsInitialisationIsNeverShown) {
    CProbeDialog dialog;
    dialog.m_bEndInInit = true;
    // The result given during initialisation comes back from DoModal although the window was not
    // shown and no script rule exists for it.
    EXPECT_EQ(dialog.DoModal(), 77);
    EXPECT_EQ(dialog.m_nShown, 0);
    EXPECT_TRUE(m_user.Shown().empty());
    EXPECT_FALSE(m_user.Failed());
}

TEST_F(ToolkitTest, AMissingTemplateCannotRun) {
    CProbeDialog dialog(999);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.IsCreated());
}

TEST_F(ToolkitTest, ALoopThatWaitsForInputNobodyGivesFailsAtOnceInsteadOfHanging) {
    CProbeDialog dialog;
    // There is no rule and no timer here, so nothing could ever wake the loop; it fails with the
    // clock still at 0.
    EXPECT_EQ(dialog.DoModal(), -1);
    ASSERT_TRUE(m_user.Failed());
    EXPECT_NE(m_user.Failure().find("on 300 (visit 1)"), std::string::npos) << m_user.Failure();
    EXPECT_NE(m_user.Failure().find("waits for input that will never come"), std::string::npos);
    EXPECT_NE(m_user.Failure().find("the script has nothing (more) to do here"), std::string::npos);
    EXPECT_EQ(NowMillis(), 0u);
}

TEST_F(ToolkitTest, AnActionThatCannotBeDoneFailsWithItsReasonUnlessATimerMayChangeThat) {
    {
        platform::CScriptedUser user;
        user.On(kTestDialog).Click(kButton);
        CProbeDialog dialog;
        // Without a timer nothing can enable the button later, so the click fails at once with the
        // reason.
        dialog.m_bDisableButton = true;
        EXPECT_EQ(dialog.DoModal(), -1);
        EXPECT_NE(user.Failure().find("the script wants to click 1003, but button 1003 \"&Go\" is disabled"),
                  std::string::npos)
            << user.Failure();
    }
    {
        platform::CScriptedUser user;
        // The text turns to "Ready" at 1500 ms, when the timer has enabled the button; the click
        // then opens dialog 301, whose own rule cancels it.
        user.On(kTestDialog).WaitForText(kText, "Ready").Click(kButton).Click(kIdOk);
        user.On(kTestDialog + 1).Click(kIdCancel);
        CProbeDialog dialog;
        dialog.m_bDisableButton = true;
        dialog.m_nEnableAfterMillis = 1500;
        EXPECT_EQ(dialog.DoModal(), kIdOk);
        EXPECT_FALSE(user.Failed()) << user.Failure();
        EXPECT_EQ(dialog.m_nNestedResult, kIdCancel);
        // The failed run in the block above used no virtual time, so the clock shows the timer's
        // 1500 ms alone.
        EXPECT_EQ(NowMillis(), 1500u);
        EXPECT_EQ(user.Shown(), (std::vector<int>{kTestDialog, kTestDialog + 1}));
    }
}

TEST_F(ToolkitTest, AFailureInANestedDialogEndsTheOuterLoopsToo) {
    m_user.On(kTestDialog).Click(kButton).Click(kIdOk);  // the nested one has no rule
    CProbeDialog dialog;
    // The outer script still had a click on OK left, but the failure inside 301 gives -1 to both
    // loops.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.m_nNestedResult, -1);
    EXPECT_NE(m_user.Failure().find("on 301 (visit 1)"), std::string::npos) << m_user.Failure();
}

TEST_F(ToolkitTest, EndAllEndsTheNestedLoopsAndTheOuterOneWithOneResult) {
    class CEndingDialog : public platform::CDialog {
    public:
        CEndingDialog() : CDialog(kTestDialog + 1) {}

    protected:
        // EndAll is called from a posted message, so it runs inside the nested loop once that is
        // waiting for messages, not while the window is being shown.
        void OnShowWindow(bool) override { PostMessage(platform::WM_USER); }
        intptr_t OnUserMessage(uint32_t, uintptr_t, intptr_t) override {
            platform::CModalLoop::EndAll(0);
            return 0;
        }
    };
    // One click is enough: after EndAll the outer loop ends as well and asks the script for
    // nothing more.
    m_user.On(kTestDialog).Click(kButton);
    class COuter : public CProbeDialog {
    protected:
        bool OnCommand(int nId, int nCode) override {
            if (nId == kButton) {
                CEndingDialog nested;
                m_nNestedResult = nested.DoModal();
                return true;
            }
            return CProbeDialog::OnCommand(nId, nCode);
        }
    } outer;
    EXPECT_EQ(outer.DoModal(), 0);
    EXPECT_EQ(outer.m_nNestedResult, 0);
    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    // Both loops have ended and taken themselves off, so none is left as the innermost.
    EXPECT_EQ(platform::CModalLoop::Innermost(), nullptr);
}

TEST_F(ToolkitTest, WaitLetsTheWindowRunOnVirtualTime) {
    m_user.On(kTestDialog).Wait(2500).Click(kIdOk);
    CProbeDialog dialog;
    EXPECT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_EQ(NowMillis(), 2500u);
}

TEST_F(ToolkitTest, AQuitMessageEndsTheLoopAndStaysForTheLoopOutside) {
    platform::PostQuitMessage(4);
    CProbeDialog dialog;
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(m_user.Failed());
    platform::Message msg;
    // The quit message is still in the queue after the dialog has ended, with its code 4, so a
    // loop further out would end by it too.
    EXPECT_FALSE(platform::GetMessage(msg));
    EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(ToolkitTest, ScreensAreTakenWhenTheLoopWaitsAndTheyChanged) {
    m_user.On(kTestDialog).WaitForText(kText, "Ready").Wait(10).Click(kIdOk);
    CProbeDialog dialog;
    dialog.m_nEnableAfterMillis = 100;
    EXPECT_EQ(dialog.DoModal(), kIdOk);
    // One screen is taken at 0 ms and one at 100 ms, when the timer changes the text. The further
    // wait of 10 ms changes nothing on the window and adds no third.
    ASSERT_EQ(m_user.Screens().size(), 2u);
    const platform::ScreenView& first = m_user.Screens()[0];
    EXPECT_EQ(first.nMillis, 0u);
    EXPECT_EQ(first.strTitle, "Test 300");
    EXPECT_EQ(first.Text(kText), "Text");
    EXPECT_TRUE(first.ShowsText("Label"));
    EXPECT_FALSE(first.ShowsText("Hidden"));
    // An id that is not on the screen gives a readable marker, so a wrong id shows up in the
    // failure message.
    EXPECT_EQ(first.Text(4242), "<no control 4242>");
    EXPECT_EQ(m_user.Screens()[1].nMillis, 100u);
    EXPECT_EQ(m_user.LastScreen(kTestDialog)->Text(kText), "Ready");
}

}  // namespace
}  // namespace toolkit_test
