#include "platform/toolkit/qt/control_widgets.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/toolkit/qt/bitmap_widget.h"
#include "platform/toolkit/qt/qt_images.h"
#include "platform/toolkit/resources.h"

namespace platform {

namespace {
bool HasStyle(const CControl& control, uint32_t nStyle) { return (control.GetStyle() & nStyle) != 0; }

Qt::Alignment AlignmentOf(TextAlign align) {
    switch (align) {
        case TextAlign::Centre: return Qt::AlignHCenter | Qt::AlignTop;
        case TextAlign::Right: return Qt::AlignRight | Qt::AlignTop;
        case TextAlign::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// Gives a null image for a control that is not a bitmap or whose bitmap is not found; the widget
// then paints nothing and keeps the template's size.
QImage BitmapImage(const CControl& control) {
    const auto* pBitmap = dynamic_cast<const CBitmapControl*>(&control);
    const Image* pImage = pBitmap ? Resources().FindBitmap(pBitmap->GetBitmap()) : nullptr;
    return pImage ? ToQImage(*pImage) : QImage();
}

void ApplyGeometry(const CControl& control, QWidget& widget, const CDialogUnits& units) {
    QRect rect = units.Map(control.Rect());
    if (auto* pBitmap = dynamic_cast<CBitmapWidget*>(&widget)) {
        // A bitmap control takes the size of its picture; only a centred one
        // keeps the template's rectangle.
        if (!pBitmap->IsCentred() && !pBitmap->GetImage().isNull()) {
            rect.setSize(pBitmap->GetImage().size());
        }
    } else if (auto* pCombo = qobject_cast<QComboBox*>(&widget)) {
        // The template's height includes the opened list; closed, the box is
        // as high as its font needs.
        const int nClosed = pCombo->sizeHint().height();
        // Estimated row height: the font's height plus two pixels.
        const int nItem = QFontMetrics(pCombo->font()).height() + 2;
        // With a mapped height of 120, a closed box of 24 and rows of 16, (120 - 24) / 16 shows 6
        // entries. The lower bound of 1 covers a template no taller than the closed box.
        pCombo->setMaxVisibleItems(std::max(1, (rect.height() - nClosed) / nItem));
        rect.setHeight(nClosed);
    }
    widget.setGeometry(rect);
}

void ApplyText(const CControl& control, QWidget& widget) {
    const std::string& strText = control.GetWindowText();
    if (auto* pLabel = qobject_cast<QLabel*>(&widget)) {
        // A label without a buddy would show the '&' itself, so it is taken out here. Buttons and
        // group boxes get the text unchanged, as Qt reads their mnemonics.
        pLabel->setText(StripMnemonics(strText));
    } else if (auto* pButton = qobject_cast<QPushButton*>(&widget)) {
        pButton->setText(QString::fromStdString(strText));
    } else if (auto* pGroup = qobject_cast<QGroupBox*>(&widget)) {
        pGroup->setTitle(QString::fromStdString(strText));
    } else if (auto* pEdit = qobject_cast<QPlainTextEdit*>(&widget)) {
        pEdit->setPlainText(EditText(strText));
    } else if (auto* pLine = qobject_cast<QLineEdit*>(&widget)) {
        pLine->setText(EditText(strText));
    }
}

void ApplyStyle(const CControl& control, QWidget& widget, const CDialogUnits& units) {
    const bool bTabStop = HasStyle(control, kControlTabStop);
    if (auto* pLabel = qobject_cast<QLabel*>(&widget)) {
        pLabel->setAlignment(AlignmentOf(control.Align()));
    } else if (auto* pButton = qobject_cast<QPushButton*>(&widget)) {
        pButton->setDefault(HasStyle(control, kControlDefaultButton));
        // Without the tab stop the Tab key skips the widget, but a click still gives it the focus.
        pButton->setFocusPolicy(bTabStop ? Qt::StrongFocus : Qt::ClickFocus);
    } else if (auto* pCombo = qobject_cast<QComboBox*>(&widget)) {
        pCombo->setFocusPolicy(bTabStop ? Qt::StrongFocus : Qt::ClickFocus);
    } else if (auto* pEdit = qobject_cast<QPlainTextEdit*>(&widget)) {
        const bool bReadOnly = HasStyle(control, kControlReadOnly);
        pEdit->setReadOnly(bReadOnly);
        pEdit->setVerticalScrollBarPolicy(HasStyle(control, kControlVScroll) ? Qt::ScrollBarAlwaysOn
                                                                             : Qt::ScrollBarAlwaysOff);
        pEdit->setFrameShape(HasStyle(control, kControlBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
        pEdit->setFocusPolicy(bTabStop ? Qt::StrongFocus : Qt::ClickFocus);
        // A read-only edit is drawn on the dialog's ground, as the platform does.
        QPalette palette = pEdit->palette();
        // The writable case takes the base colour afresh from the application's palette, so an
        // edit that stops being read-only loses the dialog's ground again.
        palette.setBrush(QPalette::Base, bReadOnly ? palette.window() : QApplication::palette(pEdit).base());
        pEdit->setPalette(palette);
    } else if (auto* pLine = qobject_cast<QLineEdit*>(&widget)) {
        pLine->setReadOnly(HasStyle(control, kControlReadOnly));
        pLine->setFrame(HasStyle(control, kControlBorder));
    } else if (auto* pBitmap = dynamic_cast<CBitmapWidget*>(&widget)) {
        // Hands the widget its own picture back to change only the centring, which ApplyGeometry
        // reads below.
        pBitmap->SetImage(pBitmap->GetImage(), HasStyle(control, kControlCentreImage));
    }
    ApplyGeometry(control, widget, units);
}

void ApplyItems(const CControl& control, QWidget& widget) {
    const auto* pList = dynamic_cast<const CDropDownList*>(&control);
    auto* pCombo = qobject_cast<QComboBox*>(&widget);
    if (!pList || !pCombo) {
        return;
    }
    // Clearing and refilling would emit index changes that look like a choice by the user; the
    // blocker holds them back until the function returns.
    const QSignalBlocker blocker(pCombo);
    pCombo->clear();
    // Entries that say more than the box is wide (a port and what it is)
    // are shown whole in the open list.
    const QFontMetrics metrics = pCombo->fontMetrics();
    int nWidest = 0;
    for (const std::string& strItem : pList->Items()) {
        const QString text = QString::fromStdString(strItem);
        pCombo->addItem(text);
        nWidest = std::max(nWidest, metrics.horizontalAdvance(text));
    }
    // Leaves room for two average characters and the frame on both sides: a widest text of 200,
    // characters of 7 and a frame of 1 give 216.
    pCombo->view()->setMinimumWidth(nWidest + 2 * metrics.averageCharWidth() + 2 * pCombo->view()->frameWidth());
    // Comes last because Qt selects the first entry by itself when items are added to an empty
    // box.
    pCombo->setCurrentIndex(pList->GetCurSel());
}

void ApplySelection(const CControl& control, QWidget& widget) {
    const auto* pList = dynamic_cast<const CDropDownList*>(&control);
    auto* pCombo = qobject_cast<QComboBox*>(&widget);
    if (pList && pCombo) {
        const QSignalBlocker blocker(pCombo);
        pCombo->setCurrentIndex(pList->GetCurSel());
    }
}

// Whether the bar's fill ends at another pixel for the position. Qt works
// that out itself on every step, at a cost a download of thousands of
// packets notices; a step within the pixel is left to the next one.
bool FillMoves(const QProgressBar& bar, int nPos) {
    const int nLength = bar.orientation() == Qt::Horizontal ? bar.width() : bar.height();
    // These cases are always written: the ends must be reached exactly, a bar that has no value
    // yet needs its first one, and a hidden or empty bar has no pixels to compare.
    if (nPos <= bar.minimum() || nPos >= bar.maximum() || bar.value() < bar.minimum() || !bar.isVisible() ||
        nLength <= 0) {
        return true;
    }
    // Computed in 64 bits, so neither the span of a wide range nor the product below overflows an
    // int.
    const int64_t nSpan = int64_t{bar.maximum()} - bar.minimum();
    // With a span of 1000 on 200 pixels, a step of 4 gives 800 and is skipped, while 5 gives 1000
    // and is drawn. The distance is taken from the last value written, so skipped steps add up
    // until one shows.
    return std::abs(int64_t{nPos} - bar.value()) * nLength >= nSpan;
}

void ApplyProgress(const CControl& control, QWidget& widget, bool bStepOnly = false) {
    const auto* pBar = dynamic_cast<const CProgressBar*>(&control);
    auto* pProgress = qobject_cast<QProgressBar*>(&widget);
    if (pBar && pProgress) {
        if (bStepOnly && !FillMoves(*pProgress, pBar->GetPos())) {
            return;
        }
        if (pBar->IsMoving()) {
            // Qt's own busy fill: it moves while events are handled.
            pProgress->setRange(0, 0);
            return;
        }
        pProgress->setRange(std::min(pBar->GetLower(), pBar->GetUpper()), std::max(pBar->GetLower(), pBar->GetUpper()));
        pProgress->setValue(pBar->GetPos());
    }
}

void ApplyImage(const CControl& control, QWidget& widget, const CDialogUnits& units) {
    if (auto* pBitmap = dynamic_cast<CBitmapWidget*>(&widget)) {
        pBitmap->SetImage(BitmapImage(control), HasStyle(control, kControlCentreImage));
        // A new picture can have another size, so the geometry is computed again.
        ApplyGeometry(control, widget, units);
    }
}
}  // namespace

// Each '&' is dropped and the character after it kept unread, so "A && &B" becomes "A & B". An '&'
// at the very end has nothing to mark and stays.
QString StripMnemonics(const std::string& strText) {
    QString strOut;
    const QString strIn = QString::fromStdString(strText);
    for (qsizetype i = 0; i < strIn.size(); ++i) {
        if (strIn[i] == u'&' && i + 1 < strIn.size()) {
            ++i;
        }
        strOut += strIn[i];
    }
    return strOut;
}

// Qt breaks at "\n" alone, and a "\r" without one is dropped: "a\r\nb\rc" becomes "a\nbc".
QString EditText(const std::string& strText) {
    QString strOut = QString::fromStdString(strText);
    strOut.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    strOut.remove(u'\r');
    return strOut;
}

QWidget* MakeControlWidget(const CControl& control, QWidget* pParent) {
    switch (control.Kind()) {
        case ControlKind::StaticText: {
            auto* pLabel = new QLabel(pParent);
            // Keeps Qt from taking text with angle brackets for markup.
            pLabel->setTextFormat(Qt::PlainText);
            pLabel->setWordWrap(true);
            return pLabel;
        }
        case ControlKind::Bitmap: return new CBitmapWidget(pParent);
        case ControlKind::GroupBox: {
            // A frame drawn behind its neighbours; clicks pass through it.
            auto* pGroup = new QGroupBox(pParent);
            pGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
            pGroup->setFocusPolicy(Qt::NoFocus);
            return pGroup;
        }
        case ControlKind::PushButton: {
            // The default is the model's; Enter on a focused button is the
            // window's to handle.
            auto* pButton = new QPushButton(pParent);
            pButton->setAutoDefault(false);
            return pButton;
        }
        case ControlKind::DropDownList: return new QComboBox(pParent);
        case ControlKind::MultiLineEdit:
            // The style is read once, at creation: ApplyStyle cannot turn one kind of edit into
            // the other, so a later change of this flag does not swap the widget.
            if (HasStyle(control, kControlMultiLine)) {
                return new QPlainTextEdit(pParent);
            }
            return new QLineEdit(pParent);
        case ControlKind::ProgressBar: {
            auto* pProgress = new QProgressBar(pParent);
            pProgress->setTextVisible(false);
            return pProgress;
        }
    }
    // Reached only by a kind outside the cases above; the caller still gets a widget.
    return new QLabel(pParent);
}

void ApplyControlChange(const CControl& control, QWidget& widget, const CDialogUnits& units, Change what) {
    switch (what) {
        case Change::Text: ApplyText(control, widget); break;
        case Change::Visible: widget.setVisible(control.IsShown()); break;
        case Change::Enabled: widget.setEnabled(control.IsWindowEnabled()); break;
        case Change::Style: ApplyStyle(control, widget, units); break;
        case Change::Items: ApplyItems(control, widget); break;
        case Change::Selection: ApplySelection(control, widget); break;
        case Change::Range: ApplyProgress(control, widget); break;
        case Change::Position: ApplyProgress(control, widget, true); break;
        case Change::Image: ApplyImage(control, widget, units); break;
        // Icon changes have nothing to show on a control's widget.
        case Change::Icon:
        case Change::Iconic: break;
    }
}

// The picture goes first, since ApplyStyle ends by computing the geometry from it. Visibility goes
// last, so the widget appears with its text, items and position already set.
void ApplyControlState(const CControl& control, QWidget& widget, const CDialogUnits& units) {
    ApplyImage(control, widget, units);
    ApplyStyle(control, widget, units);
    ApplyText(control, widget);
    ApplyItems(control, widget);
    ApplyProgress(control, widget);
    widget.setEnabled(control.IsWindowEnabled());
    widget.setVisible(control.IsShown());
}

}  // namespace platform
