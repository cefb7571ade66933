#include "platform/toolkit/property_page.h"

#include <utility>

namespace platform {

CPropertyPage::CPropertyPage(int nTemplateId) : CDialog(nTemplateId) {}

CPropertyPage::CPropertyPage(DialogTemplate dialog) : CDialog(std::move(dialog)) {}

bool CPropertyPage::OnSetActive() { return true; }

bool CPropertyPage::OnKillActive() { return true; }

intptr_t CPropertyPage::OnWizardNext() { return 0; }

intptr_t CPropertyPage::OnWizardBack() { return 0; }

// Finish has no answer of its own but passes on the one from OnApply.
bool CPropertyPage::OnWizardFinish() { return OnApply(); }

bool CPropertyPage::OnApply() { return true; }

bool CPropertyPage::OnQueryCancel() { return true; }

}  // namespace platform
