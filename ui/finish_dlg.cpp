/*
 * Fills the wizard's closing page from the application object whenever the page becomes active,
 * and answers its two buttons. OnSetActive hides Cancel, builds the details text piece by piece
 * and has the certificate written through a callback; the resulting path is kept in the
 * application object, where ShowCertificate finds it later. Last, it posts a message to the page
 * itself, and OnUserMessage puts the window title back when that message arrives.
 */
#include "ui/finish_dlg.h"

#include <cstdint>
#include <string>

#include "session/upgrade_app.h"
#include "platform/text_viewer.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_sheet.h"
#include "ui/resource_ids.h"

namespace {
// Posted to the page itself: the frame sets its title from the page while it
// activates it, so the application title can only be put back afterwards.
constexpr uint32_t kAfterActivation = platform::WM_USER + 100;
}  // namespace

CFinishDlg::CFinishDlg(CUpgradeApp& app) : CPropertyPage(kDialogFinish), m_app(app) {}

bool CFinishDlg::OnSetActive() {
    platform::CPropertySheet* pSheet = GetSheet();
    pSheet->GetDlgItem(platform::kIdCancel)->ShowWindow(false);
    pSheet->SetWizardButtons(platform::kWizardFinish);
    const UpgradeOutcome& outcome = m_app.m_outcome;
    SetDlgItemText(kFinishText, OutcomeHeadline(outcome, m_app.m_bRestoreOnly));
    std::string strDetails = OutcomeDetails(outcome);
    if (!m_app.m_strLogPath.empty()) {
        strDetails += "Log of this run: " + m_app.m_strLogPath + "\n";
    }
    // The writer runs only while no path is held, so a second activation shows the first
    // certificate again. A writer that returned an empty path is asked once more on the next
    // activation.
    if (m_app.m_fnWriteCertificate && m_app.m_strCertificatePath.empty()) {
        m_app.m_strCertificatePath = m_app.m_fnWriteCertificate();
    }
    const bool bCertificate = !m_app.m_strCertificatePath.empty();
    if (bCertificate) {
        strDetails += "Certificate of this run: " + m_app.m_strCertificatePath + "\n";
    }
    // History depends on the certificate as well, not on m_fnInstrumentHistory: with an empty path
    // both buttons stay hidden.
    for (const int nId : {kFinishCertificate, kFinishHistory}) {
        if (platform::CControl* pButton = GetDlgItem(nId)) {
            pButton->ShowWindow(bCertificate);
        }
    }
    SetDlgItemText(kFinishDetails, strDetails);
    // The template creates this box hidden, so it has to be shown here once there is text for it.
    if (platform::CControl* pDetails = GetDlgItem(kFinishDetails)) {
        pDetails->ShowWindow(!strDetails.empty());
    }
    PostMessage(kAfterActivation);
    return CPropertyPage::OnSetActive();
}

intptr_t CFinishDlg::OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
    if (nMessage == kAfterActivation) {
        GetSheet()->SetTitle(m_app.m_strTitle);
        return 0;
    }
    return CPropertyPage::OnUserMessage(nMessage, wParam, lParam);
}

bool CFinishDlg::OnCommand(int nId, int nCode) {
    if (nCode == platform::BN_CLICKED && nId == kFinishCertificate) {
        ShowCertificate();
        return true;
    }
    if (nCode == platform::BN_CLICKED && nId == kFinishHistory) {
        ShowHistory();
        return true;
    }
    return CPropertyPage::OnCommand(nId, nCode);
}

void CFinishDlg::ShowCertificate() {
    std::string strWhy;
    if (!platform::OpenTextFileInViewer(m_app.m_strCertificatePath, &strWhy)) {
        platform::MessageBox("No program is there to show the certificate (xdg-open: " + strWhy +
                                 ").\nOpen it with a web browser:\n" + m_app.m_strCertificatePath,
                             platform::BoxIcon::Information);
    }
}

void CFinishDlg::ShowHistory() {
    // Calling an empty std::function would throw std::bad_function_call, so an unset callback is
    // replaced by an empty text.
    platform::MessageBox(m_app.m_fnInstrumentHistory ? m_app.m_fnInstrumentHistory() : std::string(),
                         platform::BoxIcon::Information);
}

void CFinishDlg::OnCloseRefused() { GetSheet()->PressButton(platform::WizardButton::Finish); }
