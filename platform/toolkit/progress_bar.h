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

    // A bar for work without a measure of how far it has got: the renderer
    // moves its fill by itself, and Step() moves the position round the range.
    void SetMoving(bool bMoving);
    bool IsMoving() const { return m_bMoving; }
    void Step();

private:
    int Clamp(int nPosition) const;

    bool m_bMoving = false;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPosition = 0;
};

}  // namespace platform
