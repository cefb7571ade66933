#pragma once
// A progress bar: a range and a position kept inside it.
#include "platform/toolkit/control.h"

namespace platform {

class CProgressBar : public CControl {
public:
    using CControl::CControl;

    void SetRange(int nLower, int nUpper);
    int GetLower() const { return m_nLower; }
    int GetUpper() const { return m_nUpper; }
    // Returns the position before; a position outside the range is held at
    // its nearer end.
    int SetPos(int nPosition);
    int GetPos() const { return m_nPosition; }

private:
    int Clamp(int nPosition) const;

    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPosition = 0;
};

}  // namespace platform
