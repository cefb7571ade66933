/*
 * Turns a template entry into a child window and reports a person's actions to its parent as
 * WM_COMMAND.
 */
#include "platform/toolkit/control.h"

#include <cstdint>

#include "platform/toolkit/messages.h"

namespace platform {

CControl::CControl(CWindow& parent, const ControlTemplate& control)
    : m_nId(control.nId), m_kind(control.kind), m_rect(control.rect), m_align(control.align) {
    // Hidden and disabled are passed as separate flags, so their bits are masked out of the style:
    // 0x0007 leaves 0x0004, the tab stop.
    InitState(control.strText, (control.nStyle & kControlHidden) == 0, (control.nStyle & kControlDisabled) == 0,
              control.nStyle & ~(kControlHidden | kControlDisabled));
    CreateHandle(&parent);
}

void CControl::NotifyParent(int nCode) {
    if (CWindow* pParent = GetParent()) {
        pParent->SendMessage(WM_COMMAND, MakeCommandParam(m_nId, nCode), static_cast<intptr_t>(GetSafeHwnd()));
    }
}

}  // namespace platform
