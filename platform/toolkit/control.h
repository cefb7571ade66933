#pragma once
// A child control of a dialog, made from its template: id, kind, geometry in
// dialog units, style and alignment stay with it for the renderer.
#include "platform/toolkit/dialog_template.h"
#include "platform/toolkit/window.h"

namespace platform {

class CControl : public CWindow {
public:
    CControl(CWindow& parent, const ControlTemplate& control);

    int GetDlgCtrlID() const { return m_nId; }
    ControlKind Kind() const { return m_kind; }
    const DialogRect& Rect() const { return m_rect; }
    TextAlign Align() const { return m_align; }

protected:
    // What a person's action tells the parent: WM_COMMAND with id and code.
    void NotifyParent(int nCode);

private:
    int m_nId;
    ControlKind m_kind;
    DialogRect m_rect;
    TextAlign m_align;
};

}  // namespace platform
