#include "ui/welcome_dlg.h"

#include <cstdint>

#include "platform/toolkit/message_box.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_sheet.h"
#include "ui/read_me.h"
#include "ui/resource_ids.h"

namespace {
constexpr const char* kReadMeFile = "README.TXT";
}

CWelcomeDlg::CWelcomeDlg() : CPropertyPage(kDialogWelcome) {}

bool CWelcomeDlg::OnSetActive() {
    // The first page offers no way back.
    GetSheet()->SetWizardButtons(platform::kWizardNext);
    // The texts are set each time the page becomes active, so unit and version must be given
    // before that; a later change shows at the next activation.
    SetDlgItemText(kWelcomeFirmwareText, m_strUnit + " Firmware Version " + m_strVersion);
    SetDlgItemText(kWelcomePowerOnText,
                   "Please turn on the " + m_strUnit + " \nand connect the serial cable to your PC \n");
    return CPropertyPage::OnSetActive();
}

intptr_t CWelcomeDlg::OnWizardNext() {
    // Without a check Next goes straight on.
    if (m_fnNextCheck) {
        const std::string strProblem = m_fnNextCheck();
        if (!strProblem.empty()) {
            platform::MessageBox(strProblem, platform::BoxIcon::Error);
            return -1;
        }
    }
    return CPropertyPage::OnWizardNext();
}

bool CWelcomeDlg::OnCommand(int nId, int nCode) {
    if (nId == kWelcomeReadMe && nCode == platform::BN_CLICKED) {
        ShowReadMe();
        return true;
    }
    return CPropertyPage::OnCommand(nId, nCode);
}

// The result is dropped: without the file the button does nothing, whereas the frame's Help shows
// a box.
void CWelcomeDlg::ShowReadMe() { ShowReadMeFile(kReadMeFile); }
