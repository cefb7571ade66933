// The wait cursor while the model asks for it (the arrow over a box), and
// the focus moved by the program and by the person, kept in step.
#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QTest>

#include "platform/toolkit/cursor.h"
#include "platform/toolkit/message_box.h"
#include "qt_fixture.h"

namespace qt_test {
namespace {

bool ShowsWaitCursor() {
    const QCursor* pCursor = QApplication::overrideCursor();
    return pCursor && pCursor->shape() == Qt::WaitCursor;
}

TEST_F(QtTest, WaitCursorShowsWhileTheModelAsksForIt) {
    EXPECT_FALSE(ShowsWaitCursor());
    bool bArrowOverBox = false;
    {
        const platform::CWaitCursor wait;
        EXPECT_TRUE(ShowsWaitCursor());
        Then([&] {
            bArrowOverBox = QApplication::overrideCursor() == nullptr;
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->button(QMessageBox::Ok)->click();
        });
        platform::MessageBox("Connection Failed!", platform::BoxIcon::Error);
        EXPECT_TRUE(ShowsWaitCursor()) << "back after the box";
    }
    EXPECT_TRUE(bArrowOverBox);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtTest, FocusMovesWithTheModelAndWithThePerson) {
    platform::CDialog dialog(kDialogConnect);
    bool bChecked = false;
    When([&] { return Widget(&dialog) && QApplication::activeWindow() == Widget(&dialog); },
         [&] {
             // The dialog gives its first control that takes the focus the focus.
             EXPECT_EQ(QApplication::focusWidget(), Widget(dialog.GetDlgItem(kConnectPortBox)));
             dialog.GetDlgItem(kConnectStopBitsBox)->SetFocus();
             EXPECT_EQ(QApplication::focusWidget(), Widget(dialog.GetDlgItem(kConnectStopBitsBox)));
             // Tab goes on in the template's order, and the model follows.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             EXPECT_EQ(QApplication::focusWidget(), Widget(dialog.GetDlgItem(kConnectReadMe)));
             EXPECT_EQ(platform::GetFocus(), dialog.GetDlgItem(kConnectReadMe));
             QTest::mouseClick(WidgetAs<QPushButton>(dialog.GetDlgItem(kConnectAutoDetect)), Qt::LeftButton);
             bChecked = true;
         });
    When([&] { return bChecked; },
         [&] {
             EXPECT_EQ(platform::GetFocus(), dialog.GetDlgItem(kConnectAutoDetect))
                 << "a clicked button takes the focus";
             EXPECT_EQ(QApplication::focusWidget(), Widget(dialog.GetDlgItem(kConnectAutoDetect)));
             dialog.EndDialog(1);
         });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(bChecked);
}

}  // namespace
}  // namespace qt_test
