#pragma once
// The fourth wizard page: it starts the upgrade by itself once it is shown,
// runs the engine inside its Next action and shows the engine's progress.
#include <cstdint>
#include <string>

#include "platform/toolkit/moving_bar.h"
#include "platform/toolkit/property_page.h"
#include "upgrade/upgrade_engine.h"
#include "upgrade/upgrade_view.h"

class CUpgradeApp;

class CProgressDlg : public platform::CPropertyPage, public CUpgradeView {
public:
    // Posted to itself on activation: the upgrade starts once the toolkit has
    // finished showing the page.
    static constexpr uint32_t kStartMessage = platform::WM_USER + 100;

    explicit CProgressDlg(CUpgradeApp& app);

    bool OnSetActive() override;
    intptr_t OnWizardNext() override;

    CUpgradeEngine& Engine() { return m_engine; }
    // Puts what a stop now would mean in the heading's place, once.
    void ShowStopNotice(const std::string& strText);

    // CUpgradeView
    void SetStepText(const std::string& strText) override;
    std::string GetStepText() const override;
    void SetHeadingText(const std::string& strText) override;
    void ShowProgressBar(bool bShow) override;
    void SetProgressRange(uint32_t nLower, uint32_t nUpper) override;
    void SetProgressPosition(uint32_t nPosition) override;

protected:
    intptr_t OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) override;
    // The close box during the upgrade counts as a stop of the run.
    void OnCloseRefused() override;
    void OnTimer(uintptr_t nIdEvent) override;

private:
    void OnStart();
    std::string HeadingText() const;

    CUpgradeApp& m_app;
    CUpgradeEngine m_engine;
    bool m_bStopNoticeShown = false;
    // Moves wherever the step bar is not shown while the upgrade runs.
    platform::CMovingBar m_movingBar;
    bool m_bUpgradeRunning = false;
};
