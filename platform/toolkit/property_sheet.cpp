#include "platform/toolkit/property_sheet.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/held_records.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/presenter.h"
#include "platform/toolkit/property_page.h"
#include "platform/trace.h"

namespace platform {

namespace {
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kMargin = 7;
// Height added below the page area: the buttons start kMargin down, so 7 + 14 takes 21 units and 5
// stay free beneath them.
constexpr int kButtonBar = 26;
// The frame's own style: a pop-up with caption, system menu and modal frame.
constexpr uint32_t kFrameStyle = kDialogPopup | kDialogCaption | kDialogSystemMenu | kDialogModalFrame;
// Posted after a page's activation, behind the buttons the page set: the
// default button takes the focus if the page left it enabled.
constexpr uint32_t WM_FOCUSDEFAULTBUTTON = WM_PRESSBUTTON + 1;
}  // namespace

CPropertySheet::CPropertySheet(std::string strCaption, CWindow* /*pParent*/, int nSelectPage)
    : m_strCaption(std::move(strCaption)), m_nStartPage(nSelectPage) {
    InitState(m_strCaption, false, true, kFrameStyle);
}

CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage* pPage) {
    // The frame keeps a bare pointer and never deletes the page, so the page object must outlive
    // the frame's use of it and must not be null.
    pPage->m_pSheet = this;
    m_vecPages.push_back(pPage);
}

CPropertyPage* CPropertySheet::GetPage(int nIndex) const {
    // GetActivePage relies on this check: with m_nActive at -1 it gets null instead of a page.
    if (nIndex < 0 || nIndex >= GetPageCount()) {
        return nullptr;
    }
    return m_vecPages[static_cast<size_t>(nIndex)];
}

DialogRect CPropertySheet::FrameRect() const { return {0, 0, m_pageRect.cx, m_pageRect.cy + kButtonBar}; }

void CPropertySheet::CreateButtons() {
    // Pages share one area, as large as the largest page.
    m_pageRect = {};
    for (const CPropertyPage* pPage : m_vecPages) {
        if (const DialogTemplate* pTemplate = pPage->Template()) {
            m_pageRect.cx = std::max(m_pageRect.cx, pTemplate->rect.cx);
            m_pageRect.cy = std::max(m_pageRect.cy, pTemplate->rect.cy);
        }
    }
    // The row is laid out from the right edge. For a page width of 300, Help stands at 243, Cancel
    // at 186, Next at 129 and Back at 79, so Back touches Next without a gap.
    const int y = m_pageRect.cy + kMargin;
    const int xHelp = m_pageRect.cx - kMargin - kButtonWidth;
    const int xCancel = xHelp - kMargin - kButtonWidth;
    const int xNext = xCancel - kMargin - kButtonWidth;
    const int xBack = xNext - kButtonWidth;
    const auto button = [&](int nId, const char* pszText, int x, uint32_t nStyle) {
        ControlTemplate control;
        control.nId = nId;
        control.kind = ControlKind::PushButton;
        control.strText = pszText;
        control.rect = {x, y, kButtonWidth, kButtonHeight};
        control.nStyle = kControlTabStop | nStyle;
        m_vecButtons.push_back(std::make_unique<CPushButton>(*this, control));
    };
    m_vecButtons.clear();
    button(kIdBack, "< &Back", xBack, 0);
    button(kIdNext, "&Next >", xNext, kControlDefaultButton);
    // Shares Next's place and starts hidden; ApplyWizardButtons swaps the two.
    button(kIdFinish, "&Finish", xNext, kControlHidden);
    button(kIdCancel, "Cancel", xCancel, 0);
    button(kIdHelp, "&Help", xHelp, 0);
}

CControl* CPropertySheet::GetDlgItem(int nId) const {
    for (const auto& pButton : m_vecButtons) {
        if (pButton->GetDlgCtrlID() == nId) {
            return pButton.get();
        }
    }
    return nullptr;
}

intptr_t CPropertySheet::DoModal() {
    if (!m_bWizardMode || m_vecPages.empty() || IsCreated()) {
        Trace("CPropertySheet::DoModal: only a wizard with pages runs\n");
        return -1;
    }
    // Reset comes before any page code runs, so an EndDialog called during the first activation is
    // still seen below.
    m_run.Reset();
    m_nActive = -1;
    CreateHandle(nullptr);
    // The buttons must exist before OnInitDialog activates a page, as page code may reach them
    // through GetDlgItem or PressButton.
    CreateButtons();
    Presenter().OnWindowCreated(*this);
    OnInitDialog();
    // No page could be created or wanted to be shown: the run ends with -1 and the frame is never
    // made visible.
    if (m_nActive < 0) {
        EndDialog(-1);
    }
    if (!m_run.IsEndRequested()) {
        ShowWindow(true);
    }
    const intptr_t nResult = m_run.Run(*this);
    DestroyWindow();
    m_nActive = -1;
    return nResult;
}

void CPropertySheet::EndDialog(intptr_t nResult) { m_run.End(nResult); }

bool CPropertySheet::OnInitDialog() {
    // A start index outside the list is pulled to its nearest end: 9 with four pages becomes 3. If
    // that page declines, only later ones are tried.
    ActivatePage(std::clamp(m_nStartPage, 0, GetPageCount() - 1), +1);
    return true;
}

// Walks from nIndex in steps of nDirection until a page accepts. Going forward to page 2, which
// declines, shows page 3. The visible page and m_nActive change only after an acceptance, so a
// walk off either end returns false with the old page still in place.
bool CPropertySheet::ActivatePage(int nIndex, int nDirection) {
    for (int i = nIndex; i >= 0 && i < GetPageCount(); i += nDirection) {
        CPropertyPage* pPage = m_vecPages[static_cast<size_t>(i)];
        // The page's window is made on first use and before OnSetActive, so that hook can already
        // work on its controls.
        if (!pPage->IsCreated() && !pPage->Create(this)) {
            Trace("CPropertySheet::ActivatePage: no template %d\n", pPage->TemplateId());
            return false;
        }
        // During this call m_nActive still names the page being left, so GetActivePage does not
        // yet return pPage.
        if (!pPage->OnSetActive()) {
            continue;
        }
        CPropertyPage* pPrevious = GetActivePage();
        if (pPrevious && pPrevious != pPage) {
            pPrevious->ShowWindow(false);
        }
        m_nActive = i;
        pPage->ShowWindow(true);
        // A wizard shows the caption of its page; a page that wants another
        // title sets it again after its activation.
        if (!pPage->GetWindowText().empty()) {
            SetWindowText(pPage->GetWindowText());
        }
        // A page's end is a step's: its record goes to disk.
        WriteOutHeldRecords();
        Presenter().OnPageShown(*this, *pPage);
        PostMessage(WM_FOCUSDEFAULTBUTTON, 0);
        return true;
    }
    return false;
}

int CPropertySheet::IndexOfTemplate(int nTemplateId) const {
    for (int i = 0; i < GetPageCount(); ++i) {
        if (m_vecPages[static_cast<size_t>(i)]->TemplateId() == nTemplateId) {
            return i;
        }
    }
    return -1;
}

// Turns a hook's answer into an index: on page 2, answer 0 with direction -1 gives page 1, while
// another value is looked up as a template id. An unknown id, a step past either end or the active
// page itself changes nothing, and OnKillActive is not asked.
void CPropertySheet::GoTo(intptr_t nTarget, int nDirection) {
    CPropertyPage* pPage = GetActivePage();
    // The hook may have called EndDialog itself; then no further page is activated.
    if (nTarget == -1 || m_run.IsEndRequested() || !pPage) {
        return;
    }
    const int nIndex = nTarget == 0 ? m_nActive + nDirection : IndexOfTemplate(static_cast<int>(nTarget));
    if (nIndex < 0 || nIndex >= GetPageCount() || nIndex == m_nActive) {
        return;
    }
    if (pPage->OnKillActive()) {
        // The direction still counts after a jump by template id: if Next names page 5 and it
        // declines, page 6 is tried.
        ActivatePage(nIndex, nDirection);
    }
}

void CPropertySheet::OnButton(int nId) {
    CPropertyPage* pPage = GetActivePage();
    if (!pPage) {
        return;
    }
    switch (nId) {
        case kIdBack: GoTo(pPage->OnWizardBack(), -1); break;
        case kIdNext: GoTo(pPage->OnWizardNext(), +1); break;
        case kIdFinish:
            // Finish and Cancel do not go through OnKillActive; the hook called here alone decides
            // whether the run ends.
            if (pPage->OnWizardFinish()) {
                EndDialog(kIdFinish);
            }
            break;
        case kIdCancel:
            if (pPage->OnQueryCancel()) {
                EndDialog(kIdCancel);
            }
            break;
        // Help is passed to the page as a click on a control of its own with that id.
        case kIdHelp: pPage->SendMessage(WM_COMMAND, MakeCommandParam(kIdHelp, BN_CLICKED)); break;
        default: break;
    }
}

// A Finish flag of either kind replaces Next, even if kWizardNext is set too. 0x5 enables Back and
// Finish; 0x9 enables Back and shows Finish greyed.
void CPropertySheet::ApplyWizardButtons(uint32_t nFlags) {
    const bool bFinish = (nFlags & (kWizardFinish | kWizardDisabledFinish)) != 0;
    GetDlgItem(kIdBack)->EnableWindow((nFlags & kWizardBack) != 0);
    CControl* pNext = GetDlgItem(kIdNext);
    CControl* pFinish = GetDlgItem(kIdFinish);
    pNext->ShowWindow(!bFinish);
    pNext->EnableWindow((nFlags & kWizardNext) != 0);
    pFinish->ShowWindow(bFinish);
    pFinish->EnableWindow((nFlags & kWizardFinish) != 0);
}

CControl* CPropertySheet::DefaultButton() const {
    CControl* pNext = GetDlgItem(kIdNext);
    CControl* pFinish = GetDlgItem(kIdFinish);
    return pNext && !pNext->IsShown() && pFinish && pFinish->IsShown() ? pFinish : pNext;
}

void CPropertySheet::FocusDefaultButton() {
    // Return presses the focused button: on a fresh page that is the way on,
    // not the page's first button. A page without one keeps its own focus.
    CControl* pDefault = DefaultButton();
    if (pDefault && pDefault->IsShown() && pDefault->IsWindowEnabled()) {
        pDefault->SetFocus();
    }
}

void CPropertySheet::SetWizardButtons(uint32_t nFlags) { PostMessage(WM_SETWIZARDBUTTONS, nFlags); }

void CPropertySheet::FocusWayOn() { PostMessage(WM_FOCUSDEFAULTBUTTON, 0); }

void CPropertySheet::PressButton(WizardButton button) { SendMessage(WM_PRESSBUTTON, static_cast<uintptr_t>(button)); }

intptr_t CPropertySheet::WindowProc(const Message& msg) {
    switch (msg.nMessage) {
        case WM_COMMAND:
            // Only clicks from the frame's own buttons are taken here; other commands go to the
            // base class.
            if (CommandCode(msg.wParam) == BN_CLICKED && GetDlgItem(CommandId(msg.wParam))) {
                OnButton(CommandId(msg.wParam));
                return 0;
            }
            break;
        case WM_SETWIZARDBUTTONS: ApplyWizardButtons(static_cast<uint32_t>(msg.wParam)); return 0;
        case WM_FOCUSDEFAULTBUTTON: FocusDefaultButton(); return 0;
        case WM_PRESSBUTTON: {
            // Indexed by the WizardButton value, so the order must match that enum.
            static constexpr int kIds[] = {kIdBack, kIdNext, kIdFinish, kIdCancel, kIdHelp};
            if (msg.wParam < std::size(kIds)) {
                if (auto* pButton = dynamic_cast<CPushButton*>(GetDlgItem(kIds[msg.wParam]))) {
                    return pButton->Click() ? 1 : 0;
                }
            }
            return 0;
        }
        case WM_CLOSE: {
            // Closing the window is Cancel, and only while Cancel is offered:
            // the upgrade hides it so that nothing stops it half-way.
            const CControl* pCancel = GetDlgItem(kIdCancel);
            if (pCancel->IsShown() && pCancel->IsWindowEnabled()) {
                OnButton(kIdCancel);
            } else if (CPropertyPage* pPage = GetActivePage()) {
                pPage->OnCloseRefused();
            }
            // The base class does not see the close message; the window goes only when DoModal has
            // finished its run.
            return 0;
        }
        default: break;
    }
    return CWindow::WindowProc(msg);
}

// Pages lose their windows but stay in m_vecPages, so DoModal can run again and create them anew.
// The buttons are freed, and GetDlgItem returns null from here until CreateButtons.
void CPropertySheet::DestroyChildren() {
    for (CPropertyPage* pPage : m_vecPages) {
        pPage->DestroyWindow();
    }
    for (const auto& pButton : m_vecButtons) {
        pButton->DestroyWindow();
    }
    m_vecButtons.clear();
}

}  // namespace platform
