/*
 * Turns Qt's events for a top-level window into calls to the owner's handlers, each of which may
 * be empty. Closing and Escape both end in fnClose and leave the window open, so whoever supplied
 * the handler has to hide or delete it.
 */
#include "platform/toolkit/qt/top_level_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

#include <utility>

namespace platform {

CTopLevelWidget::CTopLevelWidget(QWidget* pOwner, Handlers handlers)
    : QDialog(pOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_handlers(std::move(handlers)) {}

void CTopLevelWidget::closeEvent(QCloseEvent* pEvent) {
    pEvent->ignore();
    if (m_handlers.fnClose) {
        m_handlers.fnClose();
    }
}

// Escape returns before QDialog sees it, since QDialog would reject and hide the window itself.
// Enter on a disabled button, or on another kind of widget, goes on to QDialog, which clicks the
// default button.
void CTopLevelWidget::keyPressEvent(QKeyEvent* pEvent) {
    // Escape is the dialog's cancel, which the model treats as its close.
    if (pEvent->key() == Qt::Key_Escape && pEvent->modifiers() == Qt::NoModifier) {
        pEvent->accept();
        if (m_handlers.fnClose) {
            m_handlers.fnClose();
        }
        return;
    }
    // Enter presses the focused push button, else the default one.
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that bit is masked out; Ctrl or Shift still
    // rules the key out.
    if (bEnter && (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* pButton = qobject_cast<QPushButton*>(focusWidget()); pButton && pButton->isEnabled()) {
            pEvent->accept();
            pButton->click();
            return;
        }
    }
    QDialog::keyPressEvent(pEvent);
}

void CTopLevelWidget::changeEvent(QEvent* pEvent) {
    QDialog::changeEvent(pEvent);
    if (pEvent->type() == QEvent::WindowStateChange && m_handlers.fnMinimised) {
        m_handlers.fnMinimised(isMinimized());
    }
}

void CTopLevelWidget::paintEvent(QPaintEvent*) {
    if (m_handlers.fnPaint) {
        QPainter painter(this);
        m_handlers.fnPaint(painter, *this);
    }
}

}  // namespace platform
