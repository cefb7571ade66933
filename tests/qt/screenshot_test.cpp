// Pictures of the templates in the wizard frame and the detection dialog,
// and of a message box, under the build tree's screenshots/. The pages as a
// whole run fills them are pictured by the run against the simulator.
#include <QAbstractButton>

#include <string>
#include <utility>

#include "platform/toolkit/progress_bar.h"
#include "qt_fixture.h"

namespace qt_test {
namespace {

// The steps are set up before DoModal, which blocks until the wizard ends, and each runs once its
// page shows. The array lists the pages in the order in which the clicks on Next reach them.
TEST_F(WizardTest, ScreenshotsOfEveryTemplateInTheFrame) {
    const std::pair<platform::CPropertyPage*, const char*> pages[] = {{&m_welcome, "welcome"},
                                                                      {&m_connect, "connect"},
                                                                      {&m_system, "system_configuration"},
                                                                      {&m_progress, "progress"},
                                                                      {&m_finish, "finish"}};
    int nTaken = 0;
    for (const auto& [pPage, pszName] : pages) {
        // The page pointer and the name are copied into the lambdas because the loop is over when
        // they run; nTaken goes by reference and lives until DoModal has returned.
        When([this, pShown = pPage] { return Showing(*pShown); },
             [this, pShown = pPage, strName = std::string(pszName), &nTaken] {
                 SaveScreenshot(Widget(&m_sheet), "template_" + strName);
                 ++nTaken;
                 // The last page is left by Finish instead, and that click makes DoModal return
                 // kIdFinish.
                 const int nButton = pShown == &m_finish ? platform::kIdFinish : platform::kIdNext;
                 FrameButton(nButton)->click();
             });
    }
    EXPECT_EQ(m_sheet.DoModal(), platform::kIdFinish);
    EXPECT_EQ(nTaken, 5);
}

TEST_F(WizardTest, ScreenshotOfADetectionAndABox) {
    bool bTaken = false;
    When([this] { return Showing(m_welcome); },
         [&] {
             platform::CDialog dialog(kDialogAutoDetect);
             // Queued ahead of dialog.DoModal(), which blocks until the dialog is ended.
             Then([&] {
                 dialog.SetDlgItemText(kAutoDetectAttemptText, "COM1, 19200, 8, Even, 1");
                 auto* pBar = dialog.GetDlgItemAs<platform::CProgressBar>(kAutoDetectProgress);
                 // A position of 44 in 180 fills the bar to about a quarter.
                 pBar->SetRange(0, 180);
                 pBar->SetPos(44);
                 When([] { return true; },
                      [&] {
                          SaveScreenshot(Widget(&dialog), "template_auto_detect");
                          dialog.EndDialog(platform::kIdCancel);
                      });
             });
             dialog.DoModal();
             // MessageBox blocks as well, so the step that pictures and answers it is queued
             // first.
             Then([&] {
                 // The box is made inside MessageBox, so it is found as the active modal widget.
                 auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                 SaveScreenshot(pBox, "message_box");
                 bTaken = true;
                 pBox->button(QMessageBox::Yes)->click();
             });
             platform::MessageBox(
                 "A temporary calibration data file from an incomplete upgrade was found.\n\nUse this data?\n"
                 "    Yes if an upgrade just failed.\n    No  for a file with old data.\n",
                 platform::BoxIcon::Question, platform::BoxButtons::YesNo);
             // Ends the wizard from its first page, so that the outer DoModal returns.
             m_sheet.EndDialog(platform::kIdCancel);
         });
    m_sheet.DoModal();
    EXPECT_TRUE(bTaken);
}

}  // namespace
}  // namespace qt_test
