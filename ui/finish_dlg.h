#pragma once

#include <cstdint>

// The last page: reports the installation complete and leaves only Finish.
#include "platform/toolkit/property_page.h"

class CUpgradeApp;

class CFinishDlg : public platform::CPropertyPage {
public:
    explicit CFinishDlg(CUpgradeApp& app);

    bool OnSetActive() override;
    bool OnCommand(int nId, int nCode) override;

protected:
    intptr_t OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) override;
    // Only Finish is left: the close box and Alt+F4 are Finish.
    void OnCloseRefused() override;

private:
    void ShowCertificate();
    // The instrument's runs in the history, in a message box.
    void ShowHistory();

    CUpgradeApp& m_app;
};
