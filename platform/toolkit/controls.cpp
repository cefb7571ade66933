/*
 * Makes controls from their templates and carries out a button's click and a picture's change.
 */
#include "platform/toolkit/controls.h"

#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/progress_bar.h"

namespace platform {

CBitmapControl::CBitmapControl(CWindow& parent, const ControlTemplate& control)
    : CControl(parent, control), m_nBitmap(control.nImageId) {}

int CBitmapControl::SetBitmap(int nBitmap) {
    const int nPrevious = m_nBitmap;
    // Setting the bitmap already shown sends no change notice; otherwise the member is updated
    // first, so whoever receives the notice can read the new one.
    if (nBitmap != m_nBitmap) {
        m_nBitmap = nBitmap;
        NotifyChanged(Change::Image);
    }
    return nPrevious;
}

bool CPushButton::Click() {
    if (!IsCreated() || !IsWindowVisible() || !IsWindowEnabled()) {
        return false;
    }
    // Focus moves before the parent hears of the click, so a handler that sets the focus elsewhere
    // has the last word.
    SetFocus();
    NotifyParent(BN_CLICKED);
    return true;
}

std::unique_ptr<CControl> CreateControl(CWindow& parent, const ControlTemplate& control) {
    switch (control.kind) {
        case ControlKind::StaticText: return std::make_unique<CStaticText>(parent, control);
        case ControlKind::Bitmap: return std::make_unique<CBitmapControl>(parent, control);
        case ControlKind::GroupBox: return std::make_unique<CGroupBox>(parent, control);
        case ControlKind::PushButton: return std::make_unique<CPushButton>(parent, control);
        case ControlKind::DropDownList: return std::make_unique<CDropDownList>(parent, control);
        case ControlKind::MultiLineEdit: return std::make_unique<CEditControl>(parent, control);
        case ControlKind::ProgressBar: return std::make_unique<CProgressBar>(parent, control);
    }
    // A kind outside the enumeration becomes a static text, so the caller never gets a null
    // pointer.
    return std::make_unique<CStaticText>(parent, control);
}

}  // namespace platform
