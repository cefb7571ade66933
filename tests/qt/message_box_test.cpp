// Message boxes: the text with its line breaks, the icon and buttons asked
// for, modal over the window that runs, and the pressed button returned.
#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <ostream>
#include <string>

#include "platform/toolkit/message_box.h"
#include "qt_fixture.h"

namespace qt_test {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;

// Each row of the table opens one box through platform::MessageBox, which returns only once a
// button is pressed. The checks therefore sit in a step queued beforehand with Then: it runs
// inside the box's own wait, compares the widget with the row and clicks the row's button, and the
// returned answer is compared afterwards. The last test opens its box from a step inside the
// wizard's modal loop, to see whose child the box becomes.
struct BoxCase {
    const char* pszName;
    BoxIcon icon;
    BoxButtons buttons;
    QMessageBox::StandardButton pressed;
    QMessageBox::Icon qicon;
    QMessageBox::StandardButtons shown;
    BoxAnswer answer;
};

// GoogleTest prints a failing row through this operator; without it the row would appear as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const BoxCase& row) { return out << row.pszName; }

// QtTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MessageBoxTest : public QtTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTest, ShowsItsTextAndReturnsThePressedButton) {
    const BoxCase& row = GetParam();
    const std::string strText =
        "A temporary calibration data file from an incomplete upgrade was found.\n\nUse this data?";
    QMessageBox* pSeen = nullptr;
    Then([&] {
        pSeen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only this lambda, so no button gets pressed and the fixture's
        // watchdog has to end the wait.
        ASSERT_NE(pSeen, nullptr);
        EXPECT_EQ(pSeen->text().toStdString(), strText);
        EXPECT_EQ(pSeen->textFormat(), Qt::PlainText);
        EXPECT_EQ(pSeen->windowTitle(), "Halvard Flash Utility");
        EXPECT_EQ(pSeen->icon(), row.qicon);
        EXPECT_EQ(pSeen->standardButtons(), row.shown);
        EXPECT_EQ(pSeen->windowModality(), Qt::ApplicationModal);
        QTest::mouseClick(pSeen->button(row.pressed), Qt::LeftButton);
    });
    EXPECT_EQ(platform::MessageBox(strText, row.icon, row.buttons, "Halvard Flash Utility"), row.answer);
    // Still null if the step never ran. The pointer is only compared here, not followed, as the
    // box has closed by now.
    EXPECT_NE(pSeen, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    ::testing::Values(BoxCase{"ErrorOk", BoxIcon::Error, BoxButtons::Ok, QMessageBox::Ok, QMessageBox::Critical,
                              QMessageBox::Ok, BoxAnswer::Ok},
                      BoxCase{"InformationOk", BoxIcon::Information, BoxButtons::Ok, QMessageBox::Ok,
                              QMessageBox::Information, QMessageBox::Ok, BoxAnswer::Ok},
                      BoxCase{"QuestionYes", BoxIcon::Question, BoxButtons::YesNo, QMessageBox::Yes,
                              QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, BoxAnswer::Yes},
                      BoxCase{"QuestionNo", BoxIcon::Question, BoxButtons::YesNo, QMessageBox::No,
                              QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, BoxAnswer::No}),
    [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(WizardTest, BoxStandsOverTheWizard) {
    // Starts as a value the test does not expect, so an answer that is never assigned fails the
    // last check.
    BoxAnswer answer = BoxAnswer::Ok;
    bool bChecked = false;
    When([this] { return Showing(m_welcome); },
         [&] {
             Then([&] {
                 auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                 ASSERT_NE(pBox, nullptr);
                 EXPECT_EQ(pBox->parentWidget(), Widget(&m_sheet));
                 EXPECT_EQ(pBox->windowModality(), Qt::ApplicationModal);
                 bChecked = true;
                 pBox->button(QMessageBox::Yes)->click();
             });
             answer = platform::MessageBox("The firmware is up to date. \n\nDownload anyway?", BoxIcon::Question,
                                           BoxButtons::YesNo);
             // Runs once the box has returned. The 7 comes back from DoModal and differs from the
             // watchdog's -1.
             m_sheet.EndDialog(7);
         });
    EXPECT_EQ(m_sheet.DoModal(), 7);
    EXPECT_TRUE(bChecked);
    EXPECT_EQ(answer, BoxAnswer::Yes);
}

}  // namespace
}  // namespace qt_test
