#pragma once
// The wizard frame: holds the pages, shows one at a time and carries the Back,
// Next, Finish, Cancel and Help buttons, the title and the icons.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/control.h"
#include "platform/toolkit/dialog_template.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/window.h"

namespace platform {

class CPropertyPage;

// Set-wizard-buttons flags. Finish takes the place of Next.
constexpr uint32_t kWizardBack = 0x1;
constexpr uint32_t kWizardNext = 0x2;
constexpr uint32_t kWizardFinish = 0x4;
constexpr uint32_t kWizardDisabledFinish = 0x8;

enum class WizardButton { Back, Next, Finish, Cancel, Help };

class CPropertySheet : public CWindow {
public:
    explicit CPropertySheet(std::string strCaption, CWindow* pParent = nullptr, int nSelectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* pPage);
    int GetPageCount() const { return static_cast<int>(m_vecPages.size()); }
    CPropertyPage* GetPage(int nIndex) const;
    CPropertyPage* GetActivePage() const { return GetPage(m_nActive); }
    int GetActiveIndex() const { return m_nActive; }

    // The frame is known only as a wizard: without this DoModal refuses.
    void SetWizardMode() { m_bWizardMode = true; }
    bool IsWizardMode() const { return m_bWizardMode; }

    // Runs the wizard until a button or EndDialog ends it: kIdFinish, kIdCancel
    // or the result given to EndDialog; -1 when it could not start. The page
    // windows are gone when it returns, the page objects stay.
    intptr_t DoModal();
    void EndDialog(intptr_t nResult);

    // Posted: takes effect when the frame's message is dispatched.
    void SetWizardButtons(uint32_t nFlags);
    // Sent: the button's action has run when this returns, if the button
    // could be pressed.
    void PressButton(WizardButton button);
    // Moves the focus to the way on once the buttons asked for before are
    // applied, so Return presses it.
    void FocusWayOn();
    void SetTitle(const std::string& strTitle) { SetWindowText(strTitle); }
    const std::string& Caption() const { return m_strCaption; }

    // The frame's buttons: kIdBack, kIdNext, kIdFinish, kIdCancel, kIdHelp.
    CControl* GetDlgItem(int nId) const;
    // What Return presses when no other push button has the focus: Next, or
    // Finish when it stands in Next's place.
    CControl* DefaultButton() const;
    const std::vector<std::unique_ptr<CControl>>& Buttons() const { return m_vecButtons; }
    // Where the pages sit and the frame's full size, in dialog units.
    DialogRect PageRect() const { return m_pageRect; }
    DialogRect FrameRect() const;

protected:
    // Default initialisation: shows the selected page.
    virtual bool OnInitDialog();
    intptr_t WindowProc(const Message& msg) override;
    void DestroyChildren() override;

private:
    bool ActivatePage(int nIndex, int nDirection);
    int IndexOfTemplate(int nTemplateId) const;
    void OnButton(int nId);
    void GoTo(intptr_t nTarget, int nDirection);
    void ApplyWizardButtons(uint32_t nFlags);
    void FocusDefaultButton();
    void CreateButtons();

    std::string m_strCaption;
    int m_nStartPage;
    bool m_bWizardMode = false;
    std::vector<CPropertyPage*> m_vecPages;
    std::vector<std::unique_ptr<CControl>> m_vecButtons;
    int m_nActive = -1;
    DialogRect m_pageRect;
    CModalRun m_run;
};

}  // namespace platform
