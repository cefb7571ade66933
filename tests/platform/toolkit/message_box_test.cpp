/*
 * Checks how message boxes are answered by the scripted user and what is recorded of them. A rule
 * matches by the start of the box's text, and the answer must be one the box offers. A box without
 * a usable answer returns a fallback and marks the run as failed, which also ends a dialog that is
 * running.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/toolkit/message_box.h"
#include "platform/toolkit/messages.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;

TEST_F(ToolkitTest, BoxesAreAnsweredByTheFirstRuleWhoseTextStartsTheirsAndRecordedWithIconAndButtons) {
    // The longer text has to come first: "The firmware" also starts the first box's text and would
    // answer it with No.
    m_user.AnswerBox("The firmware is up to date", BoxAnswer::Yes);
    m_user.AnswerBox("The firmware", BoxAnswer::No);
    m_user.AnswerBox("Connection Failed!", BoxAnswer::Ok);
    platform::SetApplicationName("Upgrade");

    EXPECT_EQ(
        platform::MessageBox("The firmware is up to date. \n\nDownload anyway?", BoxIcon::Question, BoxButtons::YesNo),
        BoxAnswer::Yes);
    EXPECT_EQ(platform::MessageBox("The firmware file is damaged", BoxIcon::Question, BoxButtons::YesNo),
              BoxAnswer::No);
    EXPECT_EQ(platform::MessageBox("Connection Failed!", BoxIcon::Error), BoxAnswer::Ok);
    // The name is set for the whole program and not for this test alone, so it is emptied again
    // for the tests that follow.
    platform::SetApplicationName("");

    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    ASSERT_EQ(m_user.Boxes().size(), 3u);
    const platform::BoxView& box = m_user.Boxes()[2];
    EXPECT_EQ(box.request.strText, "Connection Failed!");
    EXPECT_EQ(box.request.strCaption, "Upgrade");
    EXPECT_EQ(box.request.icon, BoxIcon::Error);
    EXPECT_EQ(box.request.buttons, BoxButtons::Ok);
    EXPECT_TRUE(box.bScripted);
    EXPECT_EQ(box.nDialogId, 0);  // no window was open
}

TEST_F(ToolkitTest, ABoxNobodyAnswersGetsItsSafeAnswerAndFailsTheRun) {
    EXPECT_EQ(platform::MessageBox("Use this data?", BoxIcon::Question, BoxButtons::YesNo), BoxAnswer::No);
    ASSERT_TRUE(m_user.Failed());
    EXPECT_NE(m_user.Failure().find("nobody answers the message box (question) \"Use this data?\""), std::string::npos)
        << m_user.Failure();
    EXPECT_FALSE(m_user.Boxes().back().bScripted);
}

TEST_F(ToolkitTest, AnAnswerTheBoxDoesNotOfferIsRefused) {
    m_user.AnswerBox("Please run", BoxAnswer::Yes);
    // This box offers OK alone, so the scripted Yes is turned down, OK is returned and the failure
    // says why.
    EXPECT_EQ(platform::MessageBox("Please run the Compass Calibration Upgrade", BoxIcon::Information), BoxAnswer::Ok);
    EXPECT_NE(m_user.Failure().find("which has no such button"), std::string::npos) << m_user.Failure();
}

// Asks from its button, as a page asks in the middle of its work.
class CAskingDialog : public platform::CDialog {
public:
    CAskingDialog() : CDialog(kTestDialog) {}
    BoxAnswer m_answer = BoxAnswer::Ok;

protected:
    bool OnCommand(int nId, int nCode) override {
        if (nId == kButton) {
            // The text is set just before the box opens, so the screen recorded behind the box
            // must already show it.
            SetDlgItemText(kText, "Asking");
            m_answer = platform::MessageBox("Proceed?", BoxIcon::Question, BoxButtons::YesNo);
            return true;
        }
        return CDialog::OnCommand(nId, nCode);
    }
};

TEST_F(ToolkitTest, ABoxRecordsTheScreenBehindItAndAnUnansweredOneEndsTheDialog) {
    // The click on OK is not reached: the unanswered box fails the run, and DoModal returns -1
    // instead of the OK result.
    m_user.On(kTestDialog).Click(kButton).Click(platform::kIdOk);
    CAskingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.m_answer, BoxAnswer::No);
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    EXPECT_EQ(m_user.Boxes()[0].nDialogId, kTestDialog);
    EXPECT_EQ(m_user.LastScreen(kTestDialog)->Text(kText), "Asking");
}

}  // namespace
}  // namespace toolkit_test
