#pragma once
// A page of a wizard frame: a dialog the frame makes on first activation and
// asks at every step whether and where to go.
#include <cstdint>

#include "platform/toolkit/dialog.h"

namespace platform {

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(int nTemplateId);
    explicit CPropertyPage(DialogTemplate dialog);

    // The frame the page was added to.
    CPropertySheet* GetSheet() const { return m_pSheet; }

    // False: the page does not want to be shown; the frame moves on in the
    // same direction.
    virtual bool OnSetActive();
    // False keeps the page.
    virtual bool OnKillActive();
    // 0: the next page in order, -1: stay, otherwise the template id of the
    // page to go to.
    virtual intptr_t OnWizardNext();
    virtual intptr_t OnWizardBack();
    // True lets the wizard end; by default the page's apply step decides.
    virtual bool OnWizardFinish();
    virtual bool OnApply();
    // True lets Cancel end the wizard.
    virtual bool OnQueryCancel();
    // The close box was used while the wizard offers no Cancel: nothing ends,
    // but the page may say what stopping would mean.
    virtual void OnCloseRefused() {}

private:
    friend class CPropertySheet;
    CPropertySheet* m_pSheet = nullptr;
};

}  // namespace platform
