#pragma once
// A window made from a dialog template: its controls found by id, the
// initialisation, command and destruction handlers, and a modal run.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/control.h"
#include "platform/toolkit/dialog_template.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/window.h"

namespace platform {

class CDialog : public CWindow {
public:
    // The template is looked up in the resources when the window is made.
    explicit CDialog(int nTemplateId, CWindow* pParent = nullptr);
    // A template of the caller's own.
    explicit CDialog(DialogTemplate dialog, CWindow* pParent = nullptr);

    int TemplateId() const { return m_nTemplateId; }
    // The window a modal run stands over, for the renderer to place it.
    CWindow* GetOwner() const { return m_pOwner; }
    // The template the window is or will be made from; null when the
    // resources lack it.
    const DialogTemplate* Template() const;

    // Makes the window and its controls, hidden, and runs OnInitDialog.
    // False when the template does not exist.
    bool Create(CWindow* pParent);
    // Makes, initialises and shows the dialog and runs its loop until
    // EndDialog; the window is gone when this returns. -1 when it could not be
    // made. A dialog ended during its initialisation is never shown.
    intptr_t DoModal();
    void EndDialog(intptr_t nResult);
    bool IsModalRunning() const { return m_run.IsLooping(); }

    CControl* GetDlgItem(int nId) const;
    template <class T>
    T* GetDlgItemAs(int nId) const {
        return dynamic_cast<T*>(GetDlgItem(nId));
    }
    void SetDlgItemText(int nId, const std::string& strText);
    std::string GetDlgItemText(int nId) const;
    const std::vector<std::unique_ptr<CControl>>& Controls() const { return m_vecControls; }

protected:
    // True lets the toolkit give the focus to the first control that takes it.
    virtual bool OnInitDialog();
    virtual void OnShowWindow(bool bShow);
    virtual void OnOK();
    virtual void OnCancel();
    // OK and Cancel buttons reach OnOK and OnCancel.
    bool OnCommand(int nId, int nCode) override;
    intptr_t WindowProc(const Message& msg) override;
    void DestroyChildren() override;

private:
    int m_nTemplateId;
    CWindow* m_pOwner;
    std::optional<DialogTemplate> m_template;
    std::vector<std::unique_ptr<CControl>> m_vecControls;
    CModalRun m_run;
};

}  // namespace platform
