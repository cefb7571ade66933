/*
 * Turns a dialog template into a window with controls and can run it modally. Create settles the
 * template, makes the controls and calls OnInitDialog; DoModal wraps showing, looping and
 * destruction around that. Unless overridden, OK, Cancel and closing the window all lead to
 * EndDialog, which hands its result to the modal run for DoModal to return.
 */
#include "platform/toolkit/dialog.h"

#include <cstdint>
#include <string>
#include <utility>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/presenter.h"
#include "platform/toolkit/resources.h"

namespace platform {

CDialog::CDialog(int nTemplateId, CWindow* pParent) : m_nTemplateId(nTemplateId), m_pOwner(pParent) {}

CDialog::CDialog(DialogTemplate dialog, CWindow* pParent)
    : m_nTemplateId(dialog.nId), m_pOwner(pParent), m_template(std::move(dialog)) {}

const DialogTemplate* CDialog::Template() const {
    return m_template ? &*m_template : Resources().FindDialog(m_nTemplateId);
}

bool CDialog::Create(CWindow* pParent) {
    if (IsCreated()) {
        return true;
    }
    // A template found in the resources is copied and kept, so a later Create or Template() no
    // longer asks the resources.
    if (!m_template) {
        const DialogTemplate* pTemplate = Resources().FindDialog(m_nTemplateId);
        if (!pTemplate) {
            return false;
        }
        m_template = *pTemplate;
    }
    InitState(m_template->strCaption, false, true, m_template->nStyle);
    CreateHandle(pParent);
    m_vecControls.clear();
    for (const ControlTemplate& control : m_template->vecControls) {
        m_vecControls.push_back(CreateControl(*this, control));
    }
    // This has to come before OnInitDialog: an EndDialog called in there must still be pending
    // when DoModal checks for it.
    m_run.Reset();
    Presenter().OnWindowCreated(*this);
    if (OnInitDialog()) {
        for (const auto& pControl : m_vecControls) {
            // Template order decides: the first control that is a tab stop, shown and enabled gets
            // the focus, judged after OnInitDialog has had its chance to change them.
            if ((pControl->GetStyle() & kControlTabStop) && pControl->IsShown() && pControl->IsWindowEnabled()) {
                pControl->SetFocus();
                break;
            }
        }
    }
    return true;
}

intptr_t CDialog::DoModal() {
    // A modal dialog is a window of its own: its owner is no parent.
    if (!Create(nullptr)) {
        return -1;
    }
    if (!m_run.IsEndRequested()) {
        ShowWindow(true);
        OnShowWindow(true);
    }
    // Run is called even when the end was requested during initialisation, so that result comes
    // back by the same path.
    const intptr_t nResult = m_run.Run(*this);
    DestroyWindow();
    return nResult;
}

void CDialog::EndDialog(intptr_t nResult) { m_run.End(nResult); }

CControl* CDialog::GetDlgItem(int nId) const {
    // Controls without an id all carry kNoControlId, so a search for it would return whichever of
    // them came first.
    if (nId == kNoControlId) {
        return nullptr;
    }
    for (const auto& pControl : m_vecControls) {
        if (pControl->GetDlgCtrlID() == nId) {
            return pControl.get();
        }
    }
    return nullptr;
}

void CDialog::SetDlgItemText(int nId, const std::string& strText) {
    if (CControl* pControl = GetDlgItem(nId)) {
        pControl->SetWindowText(strText);
    }
}

std::string CDialog::GetDlgItemText(int nId) const {
    const CControl* pControl = GetDlgItem(nId);
    return pControl ? pControl->GetWindowText() : std::string();
}

bool CDialog::OnInitDialog() { return true; }

void CDialog::OnShowWindow(bool) {}

void CDialog::OnOK() { EndDialog(kIdOk); }

void CDialog::OnCancel() { EndDialog(kIdCancel); }

bool CDialog::OnCommand(int nId, int nCode) {
    if (nCode != BN_CLICKED) {
        return false;
    }
    if (nId == kIdOk) {
        OnOK();
        return true;
    }
    if (nId == kIdCancel) {
        OnCancel();
        return true;
    }
    return false;
}

intptr_t CDialog::WindowProc(const Message& msg) {
    // Closing counts as Cancel and the message stops here; in a modal run the window stays until
    // DoModal destroys it.
    if (msg.nMessage == WM_CLOSE) {
        OnCancel();
        return 0;
    }
    return CWindow::WindowProc(msg);
}

void CDialog::DestroyChildren() {
    // The windows go first, while every control object still exists; clearing then frees the
    // objects, and pointers from GetDlgItem end with them.
    for (const auto& pControl : m_vecControls) {
        pControl->DestroyWindow();
    }
    m_vecControls.clear();
}

}  // namespace platform
