#pragma once
// The wizard's frame and pages as start-up assembles them, run headless on
// virtual time in a working directory of its own. The connection, system
// configuration and progress pages stand as plain pages of their templates,
// and the welcome page's check of the package is the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "session/upgrade_app.h"
#include "app/wizard_assembly.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_page.h"
#include "support/scoped_folder.h"
#include "support/test_world.h"
#include "support/working_directory.h"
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
    WizardTest() {
        platform::SetResources(&UiResources());
        m_app.ReadConfiguration();  // no setup.ini here: the defaults
    }
    ~WizardTest() override { platform::SetResources(nullptr); }

    // Start-up's assembly of the frame and its five pages.
    intptr_t RunWizard() {
        CUpgradeSheet sheet;
        CWelcomeDlg welcome;
        CFinishDlg finish(m_app);
        AssembleWizard(m_app, sheet, {welcome, m_connect, m_system, m_progress, finish});
        welcome.SetNextCheck(m_fnNextCheck);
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

    CTestWorld m_world;
    CScopedFolder m_folder{"wizard"};
    const std::string& m_strDir = m_folder.Path();
    CScopedWorkingDirectory m_workingDirectory{m_strDir};
    platform::CScriptedUser m_user;
    CUpgradeApp m_app;
    std::function<std::string()> m_fnNextCheck;
    CPlaceholderPage m_connect{kDialogConnect};
    CPlaceholderPage m_system{kDialogSystemConfiguration};
    CPlaceholderPage m_progress{kDialogProgress};
};

}  // namespace wizard_test
