#pragma once
// A drop-down list: entries in the order they were added (never sorted) and
// at most one selected; -1 is no selection.
#include <string>
#include <vector>

#include "platform/toolkit/control.h"

namespace platform {

constexpr int kNoSelection = -1;

class CDropDownList : public CControl {
public:
    CDropDownList(CWindow& parent, const ControlTemplate& control);

    // Returns the new entry's index.
    int AddString(const std::string& strEntry);
    void ResetContent();
    int GetCount() const { return static_cast<int>(m_vecItems.size()); }
    std::string GetLBText(int nIndex) const;
    const std::vector<std::string>& Items() const { return m_vecItems; }
    // The index of the entry equal to the text, or kNoSelection.
    int FindStringExact(const std::string& strEntry) const;

    int GetCurSel() const { return m_nSelection; }
    // An index outside the list leaves no selection and returns kNoSelection;
    // the program's own selection tells nobody.
    int SetCurSel(int nIndex);

    // A person's pick: selects and tells the parent, also when the entry was
    // already selected. False when the list cannot be used or lacks it.
    bool Pick(int nIndex);

private:
    std::vector<std::string> m_vecItems;
    int m_nSelection = kNoSelection;
};

}  // namespace platform
