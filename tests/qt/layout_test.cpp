// Each dialog template laid out in real widgets: the window's size and every
// control's place and size in pixels from the dialog-unit rule and the real
// metrics of the dialog's font.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>

#include "app/run_stop.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_sheet.h"
#include "platform/toolkit/qt/bitmap_widget.h"
#include "qt_fixture.h"

namespace qt_test {
namespace {

using platform::ControlKind;

struct TemplateCase {
    int nId;
    const char* pszName;
    QStringList faces;  // the named face, or its metric-compatible stand-in
    int nPixelSize;     // points at 96 dots per inch, rounded as the platform does
};

// GoogleTest prints a parameter with this operator. Without it a failure would show the row as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const TemplateCase& row) { return out << row.pszName; }

// The pixel sizes follow from 72 points to the inch: 11 points are 11 * 96 / 72 = 14.67, rounded
// to 15, and 8 points are 10.67, rounded to 11.
const TemplateCase kTemplates[] = {
    {kDialogWelcome, "welcome", {"Times New Roman", "Liberation Serif"}, 15},
    {kDialogConnect, "connect", {"Times New Roman", "Liberation Serif"}, 15},
    {kDialogSystemConfiguration, "system_configuration", {"Times New Roman", "Liberation Serif"}, 15},
    {kDialogProgress, "progress", {"Times New Roman", "Liberation Serif"}, 15},
    {kDialogFinish, "finish", {"Times New Roman", "Liberation Serif"}, 15},
    {kDialogAutoDetect, "auto_detect", {"MS Sans Serif", "Liberation Sans"}, 11},
};

bool IsOfKind(QWidget* pWidget, ControlKind kind) {
    switch (kind) {
        case ControlKind::StaticText: return qobject_cast<QLabel*>(pWidget) != nullptr;
        // dynamic_cast goes by the C++ type and needs no Qt meta-object of the class, unlike the
        // qobject_cast of the other cases.
        case ControlKind::Bitmap: return dynamic_cast<platform::CBitmapWidget*>(pWidget) != nullptr;
        case ControlKind::GroupBox: return qobject_cast<QGroupBox*>(pWidget) != nullptr;
        case ControlKind::PushButton: return qobject_cast<QPushButton*>(pWidget) != nullptr;
        case ControlKind::DropDownList: return qobject_cast<QComboBox*>(pWidget) != nullptr;
        case ControlKind::MultiLineEdit: return qobject_cast<QPlainTextEdit*>(pWidget) != nullptr;
        case ControlKind::ProgressBar: return qobject_cast<QProgressBar*>(pWidget) != nullptr;
    }
    // Reached for a value outside the listed kinds. The switch has no default, so a compiler that
    // warns about missing cases can point out a newly added kind.
    return false;
}

// Where the control must be: its template rectangle in pixels, except that a
// bitmap takes its picture's size and a closed drop-down list its own height.
QRect ExpectedGeometry(const platform::CControl& control, QWidget& widget, const Units& units) {
    QRect rect = units.Map(control.Rect());
    if (const auto* pBitmap = dynamic_cast<const platform::CBitmapControl*>(&control)) {
        // A bitmap control whose picture is not found keeps its template size.
        if (const platform::Image* pImage = platform::Resources().FindBitmap(pBitmap->GetBitmap())) {
            rect.setSize(QSize(pImage->nWidth, pImage->nHeight));
        }
    }
    // The template's height for a drop-down list is that of the opened list, so the closed box is
    // measured by the widget's own size hint. Place and width still come from the template.
    if (control.Kind() == ControlKind::DropDownList) {
        rect.setHeight(widget.sizeHint().height());
    }
    return rect;
}

class TemplateLayoutTest : public QtTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateLayoutTest, ControlsSitWhereTheTemplatePutsThem) {
    const TemplateCase& row = GetParam();
    platform::CDialog dialog(row.nId);
    ASSERT_TRUE(dialog.Create(nullptr));
    QWidget* pWindow = Widget(&dialog);
    ASSERT_NE(pWindow, nullptr);

    // QFontInfo tells which font is really used, while QFont tells which was asked for. A silent
    // replacement by another face therefore fails here.
    const QFontInfo font(pWindow->font());
    EXPECT_TRUE(row.faces.contains(font.family())) << font.family().toStdString();
    EXPECT_EQ(font.pixelSize(), row.nPixelSize);
    const Units units(pWindow->font());
    // A font of the wrong size or face would give other units altogether.
    EXPECT_GE(units.nAverage, row.nPixelSize / 3);
    // In whole numbers, a 15 pixel font must have an average width of 5 to 9 and a height of 15 to
    // 19. For 11 pixels the ranges are 3 to 6 and 11 to 14.
    EXPECT_LE(units.nAverage, row.nPixelSize * 3 / 5);
    EXPECT_GE(units.nHeight, row.nPixelSize);
    EXPECT_LE(units.nHeight, row.nPixelSize * 13 / 10);

    const platform::DialogTemplate* pTemplate = dialog.Template();
    // QWidget::size leaves out the title bar and borders, so the template's size is compared with
    // the area that holds the controls.
    EXPECT_EQ(pWindow->size(), QSize(units.X(pTemplate->rect.cx), units.Y(pTemplate->rect.cy)));
    EXPECT_EQ(pWindow->windowTitle().toStdString(), pTemplate->strCaption);
    for (const auto& pControl : dialog.Controls()) {
        SCOPED_TRACE("control " + std::to_string(pControl->GetDlgCtrlID()) + " \"" + pControl->GetWindowText() + "\"");
        QWidget* pWidget = Widget(pControl.get());
        ASSERT_NE(pWidget, nullptr);
        EXPECT_TRUE(IsOfKind(pWidget, pControl->Kind()));
        // Geometry is relative to the parent widget, so the next check means something only if the
        // control sits directly in the window.
        EXPECT_EQ(pWidget->parentWidget(), pWindow);
        EXPECT_EQ(pWidget->geometry(), ExpectedGeometry(*pControl, *pWidget, units));
        // isVisibleTo asks whether the control would show along with its window, so the answer
        // does not depend on the window being on the screen.
        EXPECT_EQ(pWidget->isVisibleTo(pWindow), pControl->IsShown());
    }
    dialog.DestroyWindow();
    // Once the model's window is destroyed, looking up its widget must give null and not a stale
    // pointer.
    EXPECT_EQ(Widget(&dialog), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateLayoutTest, ::testing::ValuesIn(kTemplates),
                         [](const auto& row) { return std::string(row.param.pszName); });

class ControlLookTest : public QtTest {
protected:
    // Creates and shows the dialog without a modal loop, so a test can go on reading it. A second
    // call replaces the dialog, and widget pointers taken from the earlier one must not be used
    // after that.
    void Open(int nTemplateId) {
        m_pDialog = std::make_unique<platform::CDialog>(nTemplateId);
        ASSERT_TRUE(m_pDialog->Create(nullptr));
        m_pDialog->ShowWindow(true);
        // Lets Qt handle the show and layout events first; sizes read before that may not be
        // final.
        QCoreApplication::processEvents();
    }
    // Runs before the base fixture's destructor, so the window goes while the fixture is still
    // whole. The pointer is null if a test opened nothing.
    ~ControlLookTest() override {
        if (m_pDialog) {
            m_pDialog->DestroyWindow();
        }
    }
    template <class T>
    T* ControlWidget(int nId) const {
        return WidgetAs<T>(m_pDialog->GetDlgItem(nId));
    }
    template <class T>
    T* ControlWidgetWithText(const std::string& strText) const {
        // Finds a control by its exact text, taking the first match in the dialog's order, and
        // gives null when none has it. The callers check for null before using the widget.
        for (const auto& pControl : m_pDialog->Controls()) {
            if (pControl->GetWindowText() == strText) {
                return WidgetAs<T>(pControl.get());
            }
        }
        return nullptr;
    }

    std::unique_ptr<platform::CDialog> m_pDialog;
};

// The download's words and, under them, what a stop would cost: each whole
// in its own place, neither cut off by the other.
TEST_F(ControlLookTest, TheProgressPageShowsTheDownloadsWordsAndTheStopNoticeWhole) {
    Open(kDialogProgress);
    // Without its closing line end: an empty last line shows nothing.
    m_pDialog->SetDlgItemText(
        kProgressStepText,
        "Downloading firmware. DO NOT INTERUPT\n\nIf this does not complete\n     - Cycle the ADCP "
        "power\n     - Run Sondrel again\n     - If asked, use the data in temporary files");
    m_pDialog->SetDlgItemText(kProgressStopNotice, kStopDuringUpgradeText);
    for (const int nId : {kProgressStepText, kProgressStopNotice}) {
        SCOPED_TRACE(nId);
        auto* pLabel = ControlWidget<QLabel>(nId);
        ASSERT_NE(pLabel, nullptr);
        EXPECT_TRUE(pLabel->wordWrap());
        // heightForWidth is the height the wrapped text needs at the label's present width. If
        // that is more than the label has, the last lines would be cut off.
        EXPECT_LE(pLabel->heightForWidth(pLabel->width()), pLabel->height()) << pLabel->text().toStdString();
    }
}

TEST_F(ControlLookTest, TextsKeepTheirAlignmentAndLineBreaks) {
    Open(kDialogWelcome);
    auto* pTitle = ControlWidgetWithText<QLabel>("Welcome to the Sondrel Download Utility");
    ASSERT_NE(pTitle, nullptr);
    // The mask keeps the horizontal part alone, so the vertical alignment may be anything.
    EXPECT_EQ(pTitle->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    auto* pPowerOn = ControlWidget<QLabel>(kWelcomePowerOnText);
    ASSERT_NE(pPowerOn, nullptr);
    EXPECT_EQ(pPowerOn->text().toStdString(), m_pDialog->GetDlgItemText(kWelcomePowerOnText));
    const int nLine = QFontMetrics(pPowerOn->font()).lineSpacing();
    // At least two line heights are needed if the break is kept, and the control must have room
    // for those two, so both bounds use the font's line spacing.
    EXPECT_GE(pPowerOn->heightForWidth(pPowerOn->width()), 2 * nLine) << "the line break is kept";
    EXPECT_LE(2 * nLine, pPowerOn->height()) << "both lines fit the control";

    auto* pPlacement = ControlWidgetWithText<QGroupBox>("Runtime placement of logo");
    ASSERT_NE(pPlacement, nullptr);
    EXPECT_EQ(pPlacement->title(), "Runtime placement of logo");
    // The group box is hidden but still has a widget with its title: hiding a control does not
    // leave it out of the dialog.
    EXPECT_FALSE(pPlacement->isVisible());

    m_pDialog->SetDlgItemText(kWelcomeFirmwareText, "Stalwart Firmware Version 16.30");
    // Read right after the model is changed, with no events run in between, so the new text must
    // reach the label at once.
    EXPECT_EQ(ControlWidget<QLabel>(kWelcomeFirmwareText)->text(), "Stalwart Firmware Version 16.30");

    Open(kDialogConnect);
    auto* pLabel = ControlWidgetWithText<QLabel>("Serial port");
    ASSERT_NE(pLabel, nullptr);
    EXPECT_EQ(pLabel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST_F(ControlLookTest, ReadOnlyEditsScrollThroughLongReplies) {
    Open(kDialogConnect);
    auto* pReply = ControlWidget<QPlainTextEdit>(kConnectReplyBox);
    ASSERT_NE(pReply, nullptr);
    EXPECT_TRUE(pReply->isReadOnly());
    EXPECT_EQ(pReply->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    std::string strReply;
    for (int i = 0; i < 40; ++i) {
        strReply += "line " + std::to_string(i) + "\r\n";
    }
    m_pDialog->SetDlgItemText(kConnectReplyBox, strReply);
    // The scroll bar's range is worked out as the text is laid out, so pending events run before
    // it is read.
    QCoreApplication::processEvents();
    // Forty lines that each end in a break make 41 blocks, the last one empty. Counting \r and \n
    // as separate breaks would give more.
    EXPECT_EQ(pReply->document()->blockCount(), 41) << "\\r\\n breaks the lines";
    EXPECT_EQ(pReply->toPlainText().count('\r'), 0);
    EXPECT_GT(pReply->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(pReply->verticalScrollBar()->value(), 0) << "a new text shows from its start";
}

TEST_F(ControlLookTest, DropDownListsShowTheModelsEntriesAndSelection) {
    Open(kDialogConnect);
    auto* pList = m_pDialog->GetDlgItemAs<platform::CDropDownList>(kConnectParityBox);
    auto* pCombo = ControlWidget<QComboBox>(kConnectParityBox);
    ASSERT_NE(pCombo, nullptr);
    QStringList entries;
    for (const std::string& strItem : pList->Items()) {
        entries << QString::fromStdString(strItem);
    }
    QStringList shown;
    for (int i = 0; i < pCombo->count(); ++i) {
        shown << pCombo->itemText(i);
    }
    // Comparing whole lists checks the order and the number of entries as well as their words.
    EXPECT_EQ(shown, entries);
    EXPECT_EQ(pCombo->currentIndex(), -1);

    // Indexes start at 0, so this picks the third entry.
    pList->SetCurSel(2);
    EXPECT_EQ(pCombo->currentText(), "Odd");
    pList->AddString("Extra");
    EXPECT_EQ(pCombo->count(), static_cast<int>(entries.size()) + 1);
    // Adding an entry must not disturb the selection, even if the widget's list is filled again to
    // do it.
    EXPECT_EQ(pCombo->currentIndex(), 2);
    pList->ResetContent();
    EXPECT_EQ(pCombo->count(), 0);
    // The template's height holds the opened list.
    EXPECT_GE(pCombo->maxVisibleItems(), 2);
}

TEST_F(ControlLookTest, TheOpenPortListShowsEntriesWiderThanTheBoxWhole) {
    Open(kDialogConnect);
    auto* pList = m_pDialog->GetDlgItemAs<platform::CDropDownList>(kConnectPortBox);
    auto* pCombo = ControlWidget<QComboBox>(kConnectPortBox);
    ASSERT_NE(pCombo, nullptr);
    const std::string strEntry = "COM33  /dev/ttyUSB0  FT232R USB UART (A50285BI)";
    // Added while the dialog is open, so the width of the opened list has to follow a change in
    // its entries and cannot be fixed when the widget is made.
    pList->AddString(strEntry);
    QCoreApplication::processEvents();
    const int nEntryWidth = pCombo->fontMetrics().horizontalAdvance(QString::fromStdString(strEntry));
    // If the entry fitted the closed box, the check below would pass without proving anything, so
    // this comes first.
    ASSERT_GT(nEntryWidth, pCombo->width()) << "the entry is wider than the closed box";
    // The opened list is a view of its own and may be wider than the box, whose width the template
    // sets.
    EXPECT_GE(pCombo->view()->minimumWidth(), nEntryWidth);
}

TEST_F(WizardTest, FrameCarriesThePagesAndTheButtonsTheModelAsksFor) {
    bool bChecked = false;
    When([&] { return Showing(m_welcome); },
         [&] {
             QWidget* pFrame = Widget(&m_sheet);
             ASSERT_NE(pFrame, nullptr);
             ASSERT_TRUE(pFrame->isVisible());
             const Units units(pFrame->font());
             EXPECT_TRUE(QFontInfo(pFrame->font()).family().contains("Serif"))
                 << QFontInfo(pFrame->font()).family().toStdString();
             // The size alone is compared, since where the frame stands on the screen is not the
             // template's matter.
             EXPECT_EQ(pFrame->size(), units.Map(m_sheet.FrameRect()).size());
             QWidget* pPage = Widget(&m_welcome);
             ASSERT_NE(pPage, nullptr);
             // The page lies inside a container widget, and it is this container that takes the
             // sheet's page rectangle.
             EXPECT_EQ(pPage->parentWidget()->geometry(), units.Map(m_sheet.PageRect()));
             EXPECT_TRUE(pPage->isVisible());
             // A page not yet visited may have no widget at all or a hidden one; both are
             // accepted.
             EXPECT_FALSE(Widget(&m_connect) && Widget(&m_connect)->isVisible());
             for (const auto& pButton : m_sheet.Buttons()) {
                 SCOPED_TRACE(pButton->GetWindowText());
                 QPushButton* pWidget = FrameButton(pButton->GetDlgCtrlID());
                 ASSERT_NE(pWidget, nullptr);
                 EXPECT_EQ(pWidget->geometry(), units.Map(pButton->Rect()));
                 EXPECT_EQ(pWidget->text().toStdString(), pButton->GetWindowText());
             }
             EXPECT_FALSE(FrameButton(platform::kIdBack)->isEnabled());
             EXPECT_TRUE(FrameButton(platform::kIdNext)->isEnabled());

             EXPECT_TRUE(FrameButton(platform::kIdNext)->isDefault());
             EXPECT_FALSE(FrameButton(platform::kIdFinish)->isVisible());
             EXPECT_TRUE(FrameButton(platform::kIdCancel)->isVisible());
             EXPECT_EQ(pFrame->windowTitle().toStdString(), m_sheet.GetWindowText());
             EXPECT_FALSE(pFrame->windowIcon().isNull());
             bChecked = true;
             // Cancel is pressed through the model here, not by a click on the widget, and that
             // ends DoModal with kIdCancel.
             m_sheet.PressButton(platform::WizardButton::Cancel);
         });
    EXPECT_EQ(m_sheet.DoModal(), platform::kIdCancel);
    // The checks are made inside a step. Without this flag a sheet that ended before the step ran
    // to its end could pass unchecked.
    EXPECT_TRUE(bChecked);
    EXPECT_EQ(Widget(&m_sheet), nullptr) << "the frame's window goes with the model's";
}

TEST_F(WizardTest, FinishPageLeavesOnlyFinishAsTheDefault) {
    bool bChecked = false;
    for (platform::CPropertyPage* pPage :
         std::initializer_list<platform::CPropertyPage*>{&m_welcome, &m_connect, &m_system, &m_progress}) {
        // A click on the real Next button brings up the following page, for which the next step is
        // waiting. The pointer is copied into the step because the loop is over by the time it
        // runs.
        When([this, pPage] { return Showing(*pPage); }, [this] { FrameButton(platform::kIdNext)->click(); });
    }
    When([&] { return Showing(m_finish); },
         [&] {
             EXPECT_FALSE(FrameButton(platform::kIdCancel)->isVisible());
             EXPECT_FALSE(FrameButton(platform::kIdNext)->isVisible());
             EXPECT_TRUE(FrameButton(platform::kIdFinish)->isVisible());
             EXPECT_TRUE(FrameButton(platform::kIdFinish)->isEnabled());
             EXPECT_TRUE(FrameButton(platform::kIdFinish)->isDefault());
             EXPECT_FALSE(FrameButton(platform::kIdBack)->isEnabled());
             EXPECT_EQ(Widget(&m_sheet)->windowTitle().toStdString(), m_app.m_strTitle);
             // Set before the click, which ends the sheet and so is the step's last act.
             bChecked = true;
             FrameButton(platform::kIdFinish)->click();
         });
    EXPECT_EQ(m_sheet.DoModal(), platform::kIdFinish);
    EXPECT_TRUE(bChecked);
}

}  // namespace
}  // namespace qt_test
