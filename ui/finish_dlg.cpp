#include "ui/finish_dlg.h"

#include <cstdint>
#include <string>

#include "app/upgrade_app.h"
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
    SetDlgItemText(kFinishDetails, strDetails);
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

void CFinishDlg::OnCloseRefused() { GetSheet()->PressButton(platform::WizardButton::Finish); }
