#pragma once
// The Qt windows and widgets that show the model's windows: the wizard frame
// with its pages' area and buttons, dialogs laid out from their templates in
// dialog units, and their controls. The model is the truth; the widgets
// follow each change it reports, and a person's actions go back through the
// input window.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "platform/toolkit/qt/dialog_units.h"
#include "platform/toolkit/qt/input_window.h"
#include "platform/toolkit/window.h"

namespace platform {

class CControl;
class CDialog;
class CPropertySheet;

class CQtWindows final : public QObject {
public:
    // fnInWait tells whether the program is in a wait of its own rather than
    // in a modal loop waiting for input.
    explicit CQtWindows(std::function<bool()> fnInWait);
    ~CQtWindows() override;

    void Create(CWindow& window);
    void Destroy(CWindow& window);
    void Changed(CWindow& window, Change what);
    void FocusChanged(CWindow* pWindow);

    QWidget* WidgetOf(WindowId hWnd) const;
    // The window of the innermost running modal loop: what a box or a new
    // modal dialog stands over. Null when none is shown.
    QWidget* ActiveWindow() const;

protected:
    // A person moving the focus in Qt moves the model's focus with it.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    struct View {
        QPointer<QWidget> pWidget;
        QPointer<QWidget> pPageArea;  // the wizard frame's place for pages
        std::optional<CDialogUnits> units;
        bool bTopLevel = false;
        bool bMainWindow = false;
    };

    void CreateFrame(CPropertySheet& sheet);
    void CreatePage(CDialog& page, const View& frame);
    void CreateDialog(CDialog& dialog);
    QWidget* CreateTopLevel(CWindow& window, const QFont& font, QSize size, bool& bMainWindow);
    void CreateControls(CWindow& parent, QWidget& container, const CDialogUnits& units);
    void AddControl(CControl& control, QWidget& container, const CDialogUnits& units);
    void ApplyWindowChange(CWindow& window, View& view, Change what);
    void ApplyIcon(CWindow& window, View& view);
    // A wizard's hidden default button hands the default to the visible
    // button that took its place (Finish for Next).
    void UpdateFrameDefault(CWindow& frame);
    void ResyncSelection(WindowId hList);
    View* Find(WindowId hWnd);

    std::function<bool()> m_fnInWait;
    CInputWindow m_input;
    std::map<WindowId, View> m_mapViews;
    bool m_bMovingFocus = false;
};

}  // namespace platform
