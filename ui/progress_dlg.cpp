/*
 * Runs the whole upgrade from within one wizard page and displays how far it has come. Activation
 * posts a start message; its handler writes the heading and presses Next in code, and OnWizardNext
 * then takes the buttons away and calls the engine. The engine was given this page as its view and
 * reports through the text and bar methods. A step bar and a moving bar share one place, and
 * m_bUpgradeRunning tells ShowProgressBar whether hiding the first should start the second.
 */
#include "ui/progress_dlg.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "session/upgrade_app.h"
#include "platform/files.h"
#include "platform/held_records.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/toolkit/property_sheet.h"
#include "ui/resource_ids.h"

namespace {

// Larger values are capped, as the bar takes int: 3000000000 becomes 2147483647 instead of turning
// negative.
int ToBarValue(uint32_t nValue) { return static_cast<int>(std::min<uint32_t>(nValue, INT_MAX)); }

constexpr uintptr_t kMovingBarTimer = 1;

}  // namespace

// The engine receives the page before m_movingBar is constructed, so its constructor must not call
// ShowProgressBar.
CProgressDlg::CProgressDlg(CUpgradeApp& app)
    : CPropertyPage(kDialogProgress),
      m_app(app),
      m_engine(app, *this),
      m_movingBar(*this, kProgressMovingBar, kMovingBarTimer) {}

bool CProgressDlg::OnSetActive() {
    // Before a run m_bUpgradeRunning is false, so this hides the step bar without starting the
    // moving one.
    ShowProgressBar(false);
    platform::CPropertySheet* pSheet = GetSheet();
    pSheet->GetDlgItem(platform::kIdCancel)->ShowWindow(true);
    pSheet->SetWizardButtons(platform::kWizardNext);
    const bool bResult = CPropertyPage::OnSetActive();
    PostMessage(kStartMessage);
    return bResult;
}

intptr_t CProgressDlg::OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
    if (nMessage != kStartMessage) {
        return CPropertyPage::OnUserMessage(nMessage, wParam, lParam);
    }
    OnStart();
    return 0;
}

void CProgressDlg::OnStart() {
    GetSheet()->SetTitle(m_app.m_strTitle);
    SetHeadingText(HeadingText());
    if ((m_app.m_bSaveCalibration || m_app.m_bSetupRecovery) && !m_app.m_bRestoreOnly) {
        SetStepText("Saving system calibration data");
    }
    // Sent, so the whole upgrade runs inside this handler.
    GetSheet()->PressButton(platform::WizardButton::Next);
}

std::string CProgressDlg::HeadingText() const {
    // snprintf cuts a longer text at 255 characters and still terminates it. The version format
    // pads both ways: 3 and 7 are shown as " 3.07".
    char szText[256];
    if (m_app.m_bRestoreOnly) {
        std::snprintf(szText, sizeof szText, "Writing the archived capture %s back to %s %2d.%02d.",
                      m_app.m_strRestoreId.c_str(), m_app.m_strModel.c_str(), m_app.m_nFwMajor, m_app.m_nFwMinor);
    } else if (m_app.m_bInBootCode) {
        std::snprintf(szText, sizeof szText, "Updating Unit in Boot Code with %s %s.", m_app.m_strUnit.c_str(),
                      m_app.m_strVersion.c_str());
    } else {
        std::snprintf(szText, sizeof szText, "Updating %s %2d.%02d with %s %s.", m_app.m_strModel.c_str(),
                      m_app.m_nFwMajor, m_app.m_nFwMinor, m_app.m_strUnit.c_str(), m_app.m_strVersion.c_str());
    }
    return szText;
}

intptr_t CProgressDlg::OnWizardNext() {
    // From here on nothing may stop the upgrade half-way.
    platform::CPropertySheet* pSheet = GetSheet();
    pSheet->GetDlgItem(platform::kIdCancel)->ShowWindow(false);
    pSheet->SetWizardButtons(0);
    // Set before the engine starts, because its calls to ShowProgressBar(false) bring the moving
    // bar back only while this flag is true.
    m_bUpgradeRunning = true;
    m_movingBar.Start();
    // The destructor ends the running state on each way out, by return or by exception. Because
    // runEnd stands outside the try block, the page still counts as running while the catch block
    // reports the error.
    struct CRunEnd {
        CProgressDlg& page;
        ~CRunEnd() {
            page.m_bUpgradeRunning = false;
            page.m_movingBar.Stop();
        }
    } runEnd{*this};
    try {
        // Only file errors are caught here; another exception type passes on to the caller.
        return m_engine.RunUpgrade() ? 0 : -1;
    } catch (const platform::CFileException& error) {
        // A backup file that cannot be written or read stops the sequence
        // where it stands, with every button gone: it ends the program as
        // every other failure of the engine does, and the files stay.
        m_engine.EndWithError(error.what());
        return -1;
    }
}

void CProgressDlg::OnCloseRefused() { platform::RequestStop(); }

void CProgressDlg::OnTimer(uintptr_t nIdEvent) {
    // A timer the moving bar does not recognise as its own belongs to the base class.
    if (!m_movingBar.OnTimer(nIdEvent)) {
        CPropertyPage::OnTimer(nIdEvent);
    }
}

void CProgressDlg::ShowStopNotice(const std::string& strText) {
    // The flag is never cleared, so the first text stays and later ones are ignored. The heading
    // has to go because the notice's rectangle covers it.
    if (!m_bStopNoticeShown) {
        m_bStopNoticeShown = true;
        if (platform::CControl* pHeading = GetDlgItem(kProgressHeading)) {
            pHeading->ShowWindow(false);
        }
        SetDlgItemText(kProgressStopNotice, strText);
    }
}

void CProgressDlg::SetStepText(const std::string& strText) {
    // A new step: the record of the one before goes to disk.
    platform::WriteOutHeldRecords();
    SetDlgItemText(kProgressStepText, strText);
}

std::string CProgressDlg::GetStepText() const { return GetDlgItemText(kProgressStepText); }

void CProgressDlg::SetHeadingText(const std::string& strText) { SetDlgItemText(kProgressHeading, strText); }

void CProgressDlg::ShowProgressBar(bool bShow) {
    if (bShow) {
        // Both bars have the same rectangle, so the moving one must stop before the step bar
        // appears.
        m_movingBar.Stop();
    }
    if (platform::CControl* pBar = GetDlgItem(kProgressBar)) {
        pBar->ShowWindow(bShow);
    }
    if (!bShow && m_bUpgradeRunning) {
        m_movingBar.Start();
    }
}

void CProgressDlg::SetProgressRange(uint32_t nLower, uint32_t nUpper) {
    if (auto* pBar = GetDlgItemAs<platform::CProgressBar>(kProgressBar)) {
        pBar->SetRange(ToBarValue(nLower), ToBarValue(nUpper));
    }
}

void CProgressDlg::SetProgressPosition(uint32_t nPosition) {
    if (auto* pBar = GetDlgItemAs<platform::CProgressBar>(kProgressBar)) {
        pBar->SetPos(ToBarValue(nPosition));
    }
}
