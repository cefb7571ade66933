#include "platform/toolkit/moving_bar.h"

#include "platform/toolkit/progress_bar.h"

namespace platform {

CMovingBar::CMovingBar(CDialog& owner, int nBarId, uintptr_t nTimerId)
    : m_owner(owner), m_nBarId(nBarId), m_nTimerId(nTimerId) {}

void CMovingBar::Start() {
    auto* pBar = m_owner.GetDlgItemAs<CProgressBar>(m_nBarId);
    if (m_bRunning || !pBar) {
        return;
    }
    m_bRunning = true;
    pBar->SetMoving(true);
    pBar->ShowWindow(true);
    m_owner.SetRefreshTimer(m_nTimerId, kStepMillis);
}

void CMovingBar::Stop() {
    if (!m_bRunning) {
        return;
    }
    m_bRunning = false;
    m_owner.KillTimer(m_nTimerId);
    if (auto* pBar = m_owner.GetDlgItemAs<CProgressBar>(m_nBarId)) {
        pBar->ShowWindow(false);
        pBar->SetMoving(false);
    }
}

bool CMovingBar::OnTimer(uintptr_t nIdEvent) {
    if (nIdEvent != m_nTimerId) {
        return false;
    }
    if (auto* pBar = m_owner.GetDlgItemAs<CProgressBar>(m_nBarId); pBar && m_bRunning) {
        pBar->Step();
    }
    return true;
}

}  // namespace platform
