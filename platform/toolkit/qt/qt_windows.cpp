/*
 * Shows the model's wizard frames, pages, dialogs and controls as Qt widgets, joined by one map
 * from window handle to View. Create sorts a window into frame, page or dialog and builds the
 * controls along with it; a frame has to come before its pages, whose widgets sit in its page
 * area. Changed copies model state onto the widget, while clicks, picks, closing and minimising
 * are posted to m_input. The callbacks hold a window's handle, not its address. Focus runs both
 * ways, with m_bMovingFocus marking the moves made here.
 */
#include "platform/toolkit/qt/qt_windows.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QComboBox>

#include <utility>

#include "platform/toolkit/control.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "platform/toolkit/qt/control_widgets.h"
#include "platform/toolkit/qt/qt_images.h"
#include "platform/toolkit/qt/qt_paint_context.h"
#include "platform/toolkit/qt/top_level_widget.h"
#include "platform/toolkit/resources.h"

namespace platform {

namespace {
// Every widget knows the model window it shows.
constexpr const char* kWindowProperty = "sondrelWindow";
// The etched line above the wizard's buttons, in dialog units below the pages.
constexpr int kSeparatorGap = 3;
// The line's inset from the left and right edges, in horizontal dialog units.
constexpr int kSeparatorMargin = 7;

// A template's font counts when its style has kDialogSetFont; without that bit, or without a
// template, the system dialog font is used.
QFont FontOfTemplate(const DialogTemplate* pTemplate) {
    const bool bOwnFont = pTemplate && (pTemplate->nStyle & kDialogSetFont) != 0;
    return DialogFontOf(bOwnFont ? pTemplate->font : SystemDialogFont());
}

// Reasons such as window activation or a setFocus call from code do not count, so those leave the
// model's focus where it is.
bool IsPersonsFocusMove(Qt::FocusReason reason) {
    return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}
}  // namespace

// The Qt application must exist by now: the filter is installed on it, which lets eventFilter see
// the focus events of every widget.
CQtWindows::CQtWindows(std::function<bool()> fnInWait) : m_fnInWait(std::move(fnInWait)) {
    // The combo box already shows the person's pick when it is refused, so it has to be set back
    // to the model's selection.
    m_input.SetPickRefusedHandler([this](WindowId hList) { ResyncSelection(hList); });
    qApp->installEventFilter(this);
}

CQtWindows::~CQtWindows() {
    qApp->removeEventFilter(this);
    // Deleting a top-level widget deletes its child widgets and the windows it owns. The QPointers
    // of those turn null, so an owned dialog met later in the map is not deleted twice.
    for (auto& [hWnd, view] : m_mapViews) {
        if (view.bTopLevel && view.pWidget) {
            delete view.pWidget.data();
        }
    }
}

// The pointer outlives the adding or erasing of other entries, since std::map does not move its
// nodes; it ends when this entry is erased.
CQtWindows::View* CQtWindows::Find(WindowId hWnd) {
    const auto it = m_mapViews.find(hWnd);
    return it == m_mapViews.end() ? nullptr : &it->second;
}

QWidget* CQtWindows::WidgetOf(WindowId hWnd) const {
    const auto it = m_mapViews.find(hWnd);
    return it == m_mapViews.end() ? nullptr : it->second.pWidget.data();
}

// Walks from the innermost loop outwards and passes over loops whose window has no view, is not
// top-level or is hidden. With a hidden dialog's loop inside a visible wizard's, the wizard is
// returned.
QWidget* CQtWindows::ActiveWindow() const {
    for (const CModalLoop* pLoop = CModalLoop::Innermost(); pLoop; pLoop = pLoop->Outer()) {
        const auto it = m_mapViews.find(pLoop->Window().GetSafeHwnd());
        if (it != m_mapViews.end() && it->second.bTopLevel && it->second.pWidget && it->second.pWidget->isVisible()) {
            return it->second.pWidget.data();
        }
    }
    return nullptr;
}

// A window that is neither sheet nor dialog gets nothing here; controls are made along with the
// frame, page or dialog that holds them.
void CQtWindows::Create(CWindow& window) {
    if (auto* pSheet = dynamic_cast<CPropertySheet*>(&window)) {
        CreateFrame(*pSheet);
        return;
    }
    auto* pDialog = dynamic_cast<CDialog*>(&window);
    if (!pDialog) {
        return;
    }
    if (CWindow* pParent = pDialog->GetParent(); pParent && dynamic_cast<CPropertySheet*>(pParent)) {
        // Without a view for the parent sheet there is no page area to sit in, and the page
        // becomes a window of its own through CreateDialog.
        if (const View* pFrame = Find(pParent->GetSafeHwnd()); pFrame && pFrame->pPageArea) {
            CreatePage(*pDialog, *pFrame);
            return;
        }
    }
    CreateDialog(*pDialog);
}

QWidget* CQtWindows::CreateTopLevel(CWindow& window, const QFont& font, QSize size, bool& bMainWindow) {
    // The handlers capture this handle and look the window up on each call, so one that runs after
    // the window is gone finds null and does nothing.
    const WindowId hWnd = window.GetSafeHwnd();
    // The first window the program runs is its main window; a window made
    // while another runs its loop is modal over it.
    bMainWindow = CModalLoop::Innermost() == nullptr;
    CTopLevelWidget::Handlers handlers;
    handlers.fnClose = [this, hWnd] { m_input.PostClose(hWnd, m_fnInWait()); };
    handlers.fnMinimised = [this, hWnd](bool bMinimised) {
        const CWindow* pWindow = FindWindow(hWnd);
        // Reports just a real difference: a minimise that began in the model comes back through
        // the widget's state change with the same value and is dropped here.
        if (pWindow && pWindow->IsIconic() != bMinimised) {
            m_input.PostMinimised(hWnd, bMinimised);
        }
    };
    handlers.fnPaint = [hWnd](QPainter& painter, const QWidget& widget) {
        if (CWindow* pWindow = FindWindow(hWnd)) {
            CQtPaintContext context(painter, widget);
            pWindow->OnPaint(context);
        }
    };
    // The owner is the window of the running loop, or null for the first one. Qt deletes an owned
    // widget with its owner, which is why views hold QPointers.
    auto* pWidget = new CTopLevelWidget(ActiveWindow(), std::move(handlers));
    // Modality must be set before the window is shown, as Qt does not apply a change to a visible
    // one.
    pWidget->setWindowModality(bMainWindow ? Qt::NonModal : Qt::ApplicationModal);
    pWidget->setFont(font);
    pWidget->setFixedSize(size);
    pWidget->setWindowTitle(QString::fromStdString(window.GetWindowText()));
    pWidget->setEnabled(window.IsWindowEnabled());
    pWidget->setProperty(kWindowProperty, hWnd);
    return pWidget;
}

void CQtWindows::CreateFrame(CPropertySheet& sheet) {
    // The frame is measured in its pages' units, so they fit its page area.
    const DialogTemplate* pFirst = nullptr;
    // Stops at the first page that has a template; if none has one, the system dialog font gives
    // the units.
    for (int i = 0; i < sheet.GetPageCount() && !pFirst; ++i) {
        pFirst = sheet.GetPage(i)->Template();
    }
    const QFont font = FontOfTemplate(pFirst);
    const CDialogUnits units(font);
    const DialogRect frame = sheet.FrameRect();
    const DialogRect pages = sheet.PageRect();

    View view;
    view.units = units;
    view.bTopLevel = true;
    QWidget* pWidget = CreateTopLevel(sheet, font, QSize(units.X(frame.cx), units.Y(frame.cy)), view.bMainWindow);
    auto* pPageArea = new QWidget(pWidget);
    pPageArea->setGeometry(units.Map(pages));
    auto* pLine = new QFrame(pWidget);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    const int nMargin = units.X(kSeparatorMargin);
    // The margin comes off both ends: if it maps to 10 pixels and the frame to 500, the line
    // starts at 10 and is 480 wide. Its height is 2 pixels whatever the font.
    pLine->setGeometry(nMargin, units.Y(pages.y + pages.cy + kSeparatorGap), units.X(frame.cx) - 2 * nMargin, 2);
    view.pWidget = pWidget;
    view.pPageArea = pPageArea;
    // AddControl puts more entries into the map below, and this reference stays valid because
    // inserting into std::map moves nothing.
    View& stored = m_mapViews[sheet.GetSafeHwnd()] = view;
    for (const auto& pButton : sheet.Buttons()) {
        AddControl(*pButton, *pWidget, units);
    }
    // Has to follow the loop above, since it finds the buttons' widgets through the map.
    UpdateFrameDefault(sheet);
    ApplyIcon(sheet, stored);
}

void CQtWindows::CreatePage(CDialog& page, const View& frame) {
    const DialogTemplate* pTemplate = page.Template();
    const QFont font = FontOfTemplate(pTemplate);
    const CDialogUnits units(font);
    auto* pWidget = new QWidget(frame.pPageArea);
    pWidget->setFont(font);
    pWidget->setProperty(kWindowProperty, page.GetSafeHwnd());
    if (pTemplate) {
        // Pages with a template all start at the page area's corner and overlap, so their shown
        // state decides which one is seen.
        pWidget->setGeometry(0, 0, units.X(pTemplate->rect.cx), units.Y(pTemplate->rect.cy));
    }
    pWidget->setEnabled(page.IsWindowEnabled());
    pWidget->setVisible(page.IsShown());
    View view;
    view.pWidget = pWidget;
    view.units = units;
    m_mapViews[page.GetSafeHwnd()] = view;
    CreateControls(page, *pWidget, units);
}

void CQtWindows::CreateDialog(CDialog& dialog) {
    const DialogTemplate* pTemplate = dialog.Template();
    // A dialog without a template gets no view; later changes, focus moves and its destruction
    // find no entry and return.
    if (!pTemplate) {
        return;
    }
    const QFont font = FontOfTemplate(pTemplate);
    const CDialogUnits units(font);
    View view;
    view.units = units;
    view.bTopLevel = true;
    view.pWidget =
        CreateTopLevel(dialog, font, QSize(units.X(pTemplate->rect.cx), units.Y(pTemplate->rect.cy)), view.bMainWindow);
    View& stored = m_mapViews[dialog.GetSafeHwnd()] = view;
    CreateControls(dialog, *stored.pWidget, units);
    ApplyIcon(dialog, stored);
}

void CQtWindows::CreateControls(CWindow& parent, QWidget& container, const CDialogUnits& units) {
    if (auto* pDialog = dynamic_cast<CDialog*>(&parent)) {
        for (const auto& pControl : pDialog->Controls()) {
            AddControl(*pControl, container, units);
        }
    }
}

// Adds one widget and its view. The container owns the widget, so it goes when the container is
// deleted, even if the control's entry is still in the map.
void CQtWindows::AddControl(CControl& control, QWidget& container, const CDialogUnits& units) {
    const WindowId hWnd = control.GetSafeHwnd();
    QWidget* pWidget = MakeControlWidget(control, &container);
    pWidget->setProperty(kWindowProperty, hWnd);
    pWidget->setObjectName(QStringLiteral("control%1").arg(control.GetDlgCtrlID()));
    ApplyControlState(control, *pWidget, units);
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget)) {
        // The clicked signal also comes from QPushButton::click, so a press by the Enter key takes
        // this same path.
        connect(pButton, &QPushButton::clicked, this, [this, hWnd] { m_input.PostClick(hWnd); });
    } else if (auto* pCombo = qobject_cast<QComboBox*>(pWidget)) {
        // The activated signal comes from the person's choice and not from setting the index in
        // code, so showing the model's selection does not post a pick.
        connect(pCombo, &QComboBox::activated, this, [this, hWnd](int nIndex) { m_input.PostPick(hWnd, nIndex); });
    } else if (qobject_cast<QGroupBox*>(pWidget)) {
        // A group box goes beneath its siblings, or it would cover controls made before it and
        // take their mouse clicks.
        pWidget->lower();
    }
    View view;
    view.pWidget = pWidget;
    view.units = units;
    m_mapViews[hWnd] = view;
}

void CQtWindows::Destroy(CWindow& window) {
    const auto it = m_mapViews.find(window.GetSafeHwnd());
    if (it == m_mapViews.end()) {
        return;
    }
    // Copied out because the entry is erased before the widget is deleted: events sent during the
    // deletion then find no view. The QPointer is null if an owner or parent already took the
    // widget along.
    const QPointer<QWidget> pWidget = it->second.pWidget;
    const bool bTopLevel = it->second.bTopLevel;
    m_mapViews.erase(it);
    if (pWidget) {
        if (bTopLevel) {
            pWidget->hide();
        }
        delete pWidget.data();
    }
}

void CQtWindows::Changed(CWindow& window, Change what) {
    View* pView = Find(window.GetSafeHwnd());
    if (!pView || !pView->pWidget) {
        return;
    }
    if (auto* pControl = dynamic_cast<CControl*>(&window)) {
        ApplyControlChange(*pControl, *pView->pWidget, *pView->units, what);
        CWindow* pParent = pControl->GetParent();
        // Showing, hiding or restyling a button of the frame can change which one is the default,
        // so the choice is made again.
        if ((what == Change::Visible || what == Change::Style) && pParent && dynamic_cast<CPropertySheet*>(pParent)) {
            UpdateFrameDefault(*pParent);
        }
        return;
    }
    ApplyWindowChange(window, *pView, what);
}

// Handles the kinds of change that a frame, page or dialog shows; the others, such as Items or
// Range, fall to the default and do nothing.
void CQtWindows::ApplyWindowChange(CWindow& window, View& view, Change what) {
    QWidget& widget = *view.pWidget;
    switch (what) {
        case Change::Text:
            if (view.bTopLevel) {
                widget.setWindowTitle(QString::fromStdString(window.GetWindowText()));
            }
            break;
        case Change::Visible:
            if (!window.IsShown()) {
                widget.hide();
            } else if (view.bTopLevel) {
                widget.show();
                // Showing a window does not by itself make it active, so a top-level one also asks
                // for the keyboard.
                widget.activateWindow();
            } else {
                widget.show();
            }
            break;
        case Change::Enabled: widget.setEnabled(window.IsWindowEnabled()); break;
        case Change::Icon: ApplyIcon(window, view); break;
        case Change::Iconic:
            // Acts on a difference alone, so a widget the person has already minimised is not told
            // to minimise again.
            if (view.bTopLevel && widget.isMinimized() != window.IsIconic()) {
                if (window.IsIconic()) {
                    widget.showMinimized();
                } else {
                    widget.showNormal();
                }
            }
            break;
        default: break;
    }
}

void CQtWindows::ApplyIcon(CWindow& window, View& view) {
    if (!view.bTopLevel || !view.pWidget) {
        return;
    }
    // The big icon comes first and the small one fills in: big 0 and small 5 give 5. With both 0,
    // or a number not in the table, the window's icon is cleared.
    const int nIcon = window.GetIcon(true) != 0 ? window.GetIcon(true) : window.GetIcon(false);
    const Icon* pIcon = nIcon != 0 ? Resources().FindIcon(nIcon) : nullptr;
    const QIcon icon = pIcon ? ToQIcon(*pIcon) : QIcon();
    view.pWidget->setWindowIcon(icon);
    // An empty icon is not passed on, so the application keeps the one it had.
    if (view.bMainWindow && !icon.isNull()) {
        // Boxes and dialogs of the program show its icon too.
        QApplication::setWindowIcon(icon);
    }
}

void CQtWindows::UpdateFrameDefault(CWindow& frame) {
    auto* pSheet = dynamic_cast<CPropertySheet*>(&frame);
    if (!pSheet) {
        return;
    }
    // The frame's own choice, so Return presses what the model would.
    const CControl* pDefault = pSheet->DefaultButton();
    // A hidden default counts as none, and the loop then clears the mark on all the frame's
    // buttons.
    const CControl* pChosen = pDefault && pDefault->IsShown() ? pDefault : nullptr;
    for (const auto& pButton : pSheet->Buttons()) {
        if (auto* pWidget = qobject_cast<QPushButton*>(WidgetOf(pButton->GetSafeHwnd()))) {
            pWidget->setDefault(pButton.get() == pChosen);
        }
    }
}

void CQtWindows::ResyncSelection(WindowId hList) {
    CWindow* pWindow = FindWindow(hList);
    View* pView = Find(hList);
    auto* pControl = dynamic_cast<CControl*>(pWindow);
    if (pControl && pView && pView->pWidget) {
        ApplyControlChange(*pControl, *pView->pWidget, *pView->units, Change::Selection);
    }
}

// Null leaves Qt's focus alone, as does a window without a live widget.
void CQtWindows::FocusChanged(CWindow* pWindow) {
    if (!pWindow) {
        return;
    }
    const View* pView = Find(pWindow->GetSafeHwnd());
    if (!pView || !pView->pWidget) {
        return;
    }
    // setFocus can deliver FocusIn before it returns; the flag makes eventFilter let that event
    // pass.
    m_bMovingFocus = true;
    pView->pWidget->setFocus(Qt::OtherFocusReason);
    m_bMovingFocus = false;
}

// Returns false on every path, so the widget still handles the event itself; the filter just
// watches.
bool CQtWindows::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pEvent->type() != QEvent::FocusIn || m_bMovingFocus ||
        !IsPersonsFocusMove(static_cast<QFocusEvent*>(pEvent)->reason())) {
        return false;
    }
    const QVariant value = pObject->property(kWindowProperty);
    // Objects that carry no window handle, such as Qt's own helper widgets, are ignored.
    if (!value.isValid()) {
        return false;
    }
    auto* pControl = dynamic_cast<CControl*>(FindWindow(value.value<WindowId>()));
    // When the model's focus is already here there is nothing to move, which also ends any echo
    // between the two sides.
    if (pControl && !pControl->HasFocus()) {
        m_bMovingFocus = true;
        pControl->SetFocus();
        m_bMovingFocus = false;
    }
    return false;
}

}  // namespace platform
