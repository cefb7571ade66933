#include "ui/auto_detect_dlg.h"

#include <cstdio>

#include "platform/ports/port_map.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/trace.h"
#include "protocol/settings_command.h"
#include "ui/resource_ids.h"

CAutoDetectDlg::CAutoDetectDlg() : CDialog(kDialogAutoDetect) {}

CAutoDetectDlg::~CAutoDetectDlg() = default;

bool CAutoDetectDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_pAttemptText = GetDlgItemAs<platform::CStaticText>(kAutoDetectAttemptText);
    m_pProgress = GetDlgItemAs<platform::CProgressBar>(kAutoDetectProgress);
    if (m_pProgress) {
        m_pProgress->SetRange(0, kAttemptsPerCycle);
    }
    if (m_nIcon != 0) {
        SetIcon(m_nIcon, true);
    }
    m_search.SetPortName(m_strPortName);
    if (m_search.AnswersAtStartSettings()) {
        // Already at the settings the connection tries first: nothing to
        // change or keep.
        TakeFound();
        EndDialog(platform::kIdOk);
        return true;
    }
    m_search.Reset();
    return true;
}

void CAutoDetectDlg::OnShowWindow(bool bShow) {
    CDialog::OnShowWindow(bShow);
    if (bShow) {
        SetTimer(kTimerId, kTimerMillis);
        m_search.Start(m_nSearchLimit);
    }
}

void CAutoDetectDlg::ShowAttemptCount(int32_t nAttempts) {
    if (m_pProgress) {
        m_pProgress->SetPos(nAttempts);
    }
}

void CAutoDetectDlg::ShowAttempt(const SerialSettings& settings) {
    if (!m_pAttemptText) {
        return;
    }
    char szText[128];
    const std::string strShown = platform::CPortMap::Instance().ShownName(m_strPortName);
    std::snprintf(szText, sizeof szText, "%s, %d, %d, %s, %s", strShown.c_str(), static_cast<int>(settings.nBaudRate),
                  static_cast<int>(m_nDataBits), ParityName(static_cast<int32_t>(settings.nParity)),
                  settings.nStopBits == kStopBitsTwo ? "2" : "1");
    m_pAttemptText->SetWindowText(szText);
}

void CAutoDetectDlg::TakeFound() {
    const SerialSettings found = m_search.Current();
    m_nBaudRate = static_cast<int32_t>(found.nBaudRate);
    m_nParity = static_cast<int32_t>(found.nParity);
    m_nStopBits = static_cast<int32_t>(found.nStopBits);
}

void CAutoDetectDlg::OnTimer(uintptr_t) {
    switch (m_search.OnBeat()) {
        case CSettingsSearch::Beat::Searching: return;
        case CSettingsSearch::Beat::GaveUp:
            platform::Trace("CAutoDetectDlg: no answer on %s within the search's %d ms\n", m_strPortName.c_str(),
                            static_cast<int>(m_nSearchLimit));
            OnCancel();
            return;
        case CSettingsSearch::Beat::Found:
            KillTimer(kTimerId);
            TakeFound();
            EndDialog(platform::kIdOk);
            return;
    }
}

void CAutoDetectDlg::OnCancel() {
    KillTimer(kTimerId);
    m_search.Stop();
    CDialog::OnCancel();
}

void CAutoDetectDlg::OnDestroy() {
    CDialog::OnDestroy();
    m_pAttemptText = nullptr;
    m_pProgress = nullptr;
}
