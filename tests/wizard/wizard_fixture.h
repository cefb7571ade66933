#pragma once
// The wizard's frame and pages as start-up assembles them, run headless on
// virtual time in a working directory of its own. The connection, system
// configuration and progress pages stand as plain pages of their templates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/upgrade_app.h"
#include "platform/clock.h"
#include "platform/toolkit/headless/scripted_user.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/timers.h"
#include "ui/finish_dlg.h"
#include "ui/resource_ids.h"
#include "ui/ui_resources.h"
#include "ui/upgrade_sheet.h"
#include "ui/welcome_dlg.h"

namespace wizard_test {

// Offers Back and Next, as the connection page does once connected.
class CPlaceholderPage : public platform::CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;
    bool m_bOfferBack = false;
    std::function<void()> m_fnOnActive;
    bool OnSetActive() override {
        if (m_fnOnActive) {
            m_fnOnActive();
        }
        if (m_bOfferBack) {
            GetSheet()->SetWizardButtons(platform::kWizardBack | platform::kWizardNext);
        }
        return CPropertyPage::OnSetActive();
    }
};

class WizardTest : public ::testing::Test {
protected:
    WizardTest() { platform::SetResources(&UiResources()); }
    ~WizardTest() override {
        platform::SetResources(nullptr);
        platform::ThreadTimers().Clear();
        platform::ThreadQueue().Clear();
    }

    void SetUp() override {
        m_strPrevious = std::filesystem::current_path();
        std::string strTemplate = ::testing::TempDir() + "wizard_XXXXXX";
        ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
        m_strDir = std::filesystem::canonical(strTemplate);
        std::filesystem::current_path(m_strDir);
        m_app.ReadConfiguration();  // no setup.ini here: the defaults
    }
    void TearDown() override {
        std::filesystem::current_path(m_strPrevious);
        std::filesystem::remove_all(m_strDir);
    }

    // Start-up's steps for the frame and its five pages.
    intptr_t RunWizard() {
        CUpgradeSheet sheet;
        m_app.m_pSheet = &sheet;
        CWelcomeDlg welcome;
        CFinishDlg finish(m_app);
        for (platform::CPropertyPage* pPage :
             std::initializer_list<platform::CPropertyPage*>{&welcome, &m_connect, &m_system, &m_progress, &finish}) {
            sheet.AddPage(pPage);
        }
        welcome.SetUnit(m_app.m_strUnit);
        welcome.SetVersion(m_app.m_strVersion);
        welcome.SetNextCheck(m_fnNextCheck);
        sheet.SetWizardMode();
        sheet.SetTitle(m_app.m_strTitle);
        const intptr_t nResult = sheet.DoModal();
        m_app.m_pSheet = nullptr;
        return nResult;
    }

    // Next through every page, Finish on the last.
    void ScriptStraightThrough() {
        for (int nPage : {kDialogWelcome, kDialogConnect, kDialogSystemConfiguration, kDialogProgress}) {
            m_user.On(nPage).Press(platform::WizardButton::Next);
        }
        m_user.On(kDialogFinish).Press(platform::WizardButton::Finish);
    }

    std::string m_strPrevious;
    std::string m_strDir;
    platform::CVirtualClock m_clock;
    platform::CClockScope m_clockScope{m_clock};
    platform::CScriptedUser m_user;
    CUpgradeApp m_app;
    std::function<std::string()> m_fnNextCheck;
    CPlaceholderPage m_connect{kDialogConnect};
    CPlaceholderPage m_system{kDialogSystemConfiguration};
    CPlaceholderPage m_progress{kDialogProgress};
};

}  // namespace wizard_test
