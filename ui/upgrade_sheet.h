#pragma once

#include <cstdint>

// The wizard frame of the five pages: carries the title and the program's
// icon; the pages drive its buttons. Help shows the package's README.TXT in
// the same viewer as Read Me, or says where the program's manual is.
#include "platform/toolkit/property_sheet.h"

class CUpgradeSheet : public platform::CPropertySheet {
public:
    // Opens on the page of that index (tests start part-way through).
    explicit CUpgradeSheet(int nStartPage = 0);

    int GetProgramIcon() const { return m_nIcon; }

    // Minimised, the frame shows its icon in the middle of its client area.
    void OnPaint(platform::CPaintContext& context) override;
    int OnQueryDragIcon() const override { return m_nIcon; }

protected:
    bool OnInitDialog() override;
    intptr_t WindowProc(const platform::Message& msg) override;

private:
    int m_nIcon;
};
