#include "platform/toolkit/progress_bar.h"

#include <algorithm>

namespace platform {

int CProgressBar::Clamp(int nPosition) const {
    // std::clamp needs its bounds in order, so a reversed range is sorted first: with 100..0,
    // position 120 becomes 100.
    return std::clamp(nPosition, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
}

void CProgressBar::SetRange(int nLower, int nUpper) {
    if (nLower != m_nLower || nUpper != m_nUpper) {
        m_nLower = nLower;
        m_nUpper = nUpper;
        NotifyChanged(Change::Range);
    }
    // A new range can push the position: 80 in a range cut to 0..50 becomes 50, reported after the
    // range.
    const int nPosition = Clamp(m_nPosition);
    if (nPosition != m_nPosition) {
        m_nPosition = nPosition;
        NotifyChanged(Change::Position);
    }
}

int CProgressBar::SetPos(int nPosition) {
    const int nPrevious = m_nPosition;
    const int nClamped = Clamp(nPosition);
    if (nClamped != m_nPosition) {
        m_nPosition = nClamped;
        NotifyChanged(Change::Position);
    }
    return nPrevious;
}

void CProgressBar::SetMoving(bool bMoving) {
    if (bMoving != m_bMoving) {
        m_bMoving = bMoving;
        NotifyChanged(Change::Range);
    }
}

void CProgressBar::Step() {
    const int nLower = std::min(m_nLower, m_nUpper);
    const int nSpan = std::max(m_nLower, m_nUpper) - nLower;
    // Ten steps round the bar.
    const int nStep = std::max(1, nSpan / 10);
    SetPos(nSpan > 0 && m_nPosition + nStep <= nLower + nSpan ? m_nPosition + nStep : nLower);
}

}  // namespace platform
