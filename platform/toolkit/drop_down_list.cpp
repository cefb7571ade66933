/*
 * Holds the entries and the selection of a list, and keeps the selection either at kNoSelection or
 * at a valid index.
 */
#include "platform/toolkit/drop_down_list.h"

#include "platform/toolkit/messages.h"

namespace platform {

CDropDownList::CDropDownList(CWindow& parent, const ControlTemplate& control)
    : CControl(parent, control), m_vecItems(control.vecItems) {}

int CDropDownList::AddString(const std::string& strEntry) {
    m_vecItems.push_back(strEntry);
    NotifyChanged(Change::Items);
    return GetCount() - 1;
}

void CDropDownList::ResetContent() {
    // Remembered before the clearing, since the selection notice is due only if there was one;
    // both notices go out when list and selection already agree.
    const bool bHadSelection = m_nSelection != kNoSelection;
    m_vecItems.clear();
    m_nSelection = kNoSelection;
    NotifyChanged(Change::Items);
    if (bHadSelection) {
        NotifyChanged(Change::Selection);
    }
}

std::string CDropDownList::GetLBText(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetCount()) {
        return {};
    }
    return m_vecItems[static_cast<size_t>(nIndex)];
}

// The first of several equal entries wins, and case counts.
int CDropDownList::FindStringExact(const std::string& strEntry) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_vecItems[static_cast<size_t>(i)] == strEntry) {
            return i;
        }
    }
    return kNoSelection;
}

int CDropDownList::SetCurSel(int nIndex) {
    // With three entries, 0 to 2 are kept, while 3 or -4 becomes kNoSelection.
    const int nSelection = nIndex >= 0 && nIndex < GetCount() ? nIndex : kNoSelection;
    if (nSelection != m_nSelection) {
        m_nSelection = nSelection;
        NotifyChanged(Change::Selection);
    }
    return nSelection;
}

bool CDropDownList::Pick(int nIndex) {
    if (!IsCreated() || !IsWindowVisible() || !IsWindowEnabled() || nIndex < 0 || nIndex >= GetCount()) {
        return false;
    }
    SetFocus();
    SetCurSel(nIndex);
    // Sent after SetCurSel so that the parent's handler reads the new selection.
    NotifyParent(CBN_SELCHANGE);
    return true;
}

}  // namespace platform
