/*
 * Turns the process-wide count of stop signals into answers for the run and its waits. While the
 * instrument is untouched, each look stores the count in m_nStopsHeeded. The first look that finds
 * the progress or finish page shown freezes that value as m_nStopsBeforeUpgrade, and from then on
 * only the stops beyond it count.
 */
#include "app/run_stop.h"

#include <utility>

#include "app/batch/batch_report.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/property_sheet.h"
#include "ui/resource_ids.h"
#include "ui/progress_dlg.h"

CRunStop::CRunStop(std::function<void(const std::string&)> fnTell, bool bCatchFromUpgrade)
    : m_fnTell(std::move(fnTell)), m_bCatchFromUpgrade(bCatchFromUpgrade) {
    platform::SetWaitStopper([this] { return WaitsStopped(); });
}

// The installed stopper captures this, so it must be taken out before the object is gone.
CRunStop::~CRunStop() { platform::SetWaitStopper({}); }

bool CRunStop::InstrumentBeingChanged() {
    const int nShown = ShownDialogId();
    return nShown == kDialogProgress || nShown == kDialogFinish;
}

void CRunStop::TellOnTheProgressPage(const std::string& strText) {
    platform::CModalLoop* pLoop = platform::CModalLoop::Innermost();
    auto* pSheet = pLoop ? dynamic_cast<platform::CPropertySheet*>(&pLoop->Window()) : nullptr;
    if (auto* pPage = pSheet ? dynamic_cast<CProgressDlg*>(pSheet->GetActivePage()) : nullptr) {
        pPage->ShowStopNotice(strText);
    }
}

bool CRunStop::Stopped() const { return platform::StopSignalCount() > 0; }

bool CRunStop::CancelRequested() {
    if (m_nStopsBeforeUpgrade >= 0 || InstrumentBeingChanged()) {
        // Called for its effects: it fixes the starting count and tells the first stop, though
        // cancelling is no longer possible.
        WaitsStopped();
        return false;
    }
    m_nStopsHeeded = platform::StopSignalCount();
    return m_nStopsHeeded > 0;
}

bool CRunStop::WaitsStopped() {
    const int nStops = platform::StopSignalCount();
    if (m_nStopsBeforeUpgrade < 0) {
        if (!InstrumentBeingChanged()) {
            m_nStopsHeeded = nStops;
            return nStops > 0;
        }
        // A stop seen before the upgrade has cancelled it already; one that
        // came after the last look is the upgrade's own.
        m_nStopsBeforeUpgrade = m_nStopsHeeded;
        if (m_bCatchFromUpgrade) {
            platform::CatchStopSignals();
        }
    }
    // With 0 stops before the upgrade and 2 at the next look, that one call both tells and ends
    // the waits.
    const int nDuringUpgrade = nStops - m_nStopsBeforeUpgrade;
    if (nDuringUpgrade >= 1 && !m_bTold) {
        m_bTold = true;
        if (m_fnTell) {
            m_fnTell(kStopDuringUpgradeText);
        }
    }
    if (nDuringUpgrade >= 2) {
        m_bStoppedUpgrade = true;
    }
    return m_bStoppedUpgrade;
}
