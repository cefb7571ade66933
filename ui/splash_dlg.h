#pragma once
// The third wizard page: names the firmware to be installed, offers the
// download rate (and moves the instrument to it at once), and on Next reads
// the instrument and decides whether the upgrade may go on.
#include <cstdint>
#include <string>

#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/moving_bar.h"
#include "platform/toolkit/property_page.h"

class CUpgradeApp;

class CSplashDlg : public platform::CPropertyPage {
public:
    // Posted to itself on activation: the frame's icon and title are set once
    // the toolkit has finished showing the page.
    static constexpr uint32_t kActivatedMessage = platform::WM_USER + 100;

    explicit CSplashDlg(CUpgradeApp& app);

    bool OnSetActive() override;
    intptr_t OnWizardNext() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int nId, int nCode) override;
    intptr_t OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) override;
    void OnDestroy() override;
    // While the instrument is read the close box stops the read, which
    // cancels the wizard: nothing has changed yet.
    void OnCloseRefused() override;
    void OnTimer(uintptr_t nIdEvent) override;

private:
    void OnRateChanged();
    // The direct port at the page's settings, opened.
    void OpenDirectPort();
    // Reads who is on the line and names it below the page's texts.
    void IdentifyInstrument();
    // A stop cut the read short: the wizard ends as Cancel ends it. True when
    // it did.
    bool CancelForStop();
    // Shows the message and ends the program; its exit code follows from the outcome.
    void EndProgram(const std::string& strMessage, platform::BoxIcon icon);

    CUpgradeApp& m_app;
    platform::CDropDownList* m_pRateList = nullptr;
    // Moves while the instrument is read.
    platform::CMovingBar m_movingBar;
};
