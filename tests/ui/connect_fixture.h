#pragma once
// The connection page in a wizard frame between two stand-in pages, run by
// the scripted user on virtual time against simulated instruments. The host's
// own serial ports are hidden, so the page lists only what a test binds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "session/upgrade_app.h"
#include "app/wizard_assembly.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/property_sheet.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "support/test_world.h"
#include "ui/connect_dlg.h"
#include "ui/resource_ids.h"
#include "ui/ui_resources.h"
#include "ui/upgrade_sheet.h"

namespace connect_test {

constexpr int32_t kCommTimeout = 2000;
constexpr const char* kPromptToConnect = "Set serial parameters and click Connect";
constexpr const char* kConnectedText = "Connected. Change parameters\n     or click Next to continue ";

// The application's connection settings as a page after the connection page
// finds them.
struct AppConnection {
    std::string strPortName;
    int32_t nBaudRate = 0;
    int32_t nParity = 0;
    int32_t nStopBits = 0;
    bool bInBootCode = false;
    bool operator==(const AppConnection&) const = default;
};

inline void PrintTo(const AppConnection& c, std::ostream* pStream) {
    *pStream << c.strPortName << " " << c.nBaudRate << " parity " << c.nParity << " stop " << c.nStopBits
             << (c.bInBootCode ? " boot" : "");
}

class CStandInPage : public platform::CPropertyPage {
public:
    CStandInPage(int nTemplateId, uint32_t nButtons) : CPropertyPage(nTemplateId), m_nButtons(nButtons) {}
    std::function<void()> m_fnOnActive;
    bool OnSetActive() override {
        if (m_fnOnActive) {
            m_fnOnActive();
        }
        GetSheet()->SetWizardButtons(m_nButtons);
        return CPropertyPage::OnSetActive();
    }

private:
    uint32_t m_nButtons;
};

class ConnectPageTest : public ::testing::Test {
protected:
    ConnectPageTest() {
        platform::SetResources(&UiResources());
        CTestWorld::HideHostPorts();
        m_next.m_fnOnActive = [this] {
            m_atNext = AppConnection{m_app.m_strPortName, m_app.m_nBaudRate, m_app.m_nParity, m_app.m_nStopBits,
                                     m_app.m_bInBootCode};
        };
    }
    ~ConnectPageTest() override { platform::SetResources(nullptr); }

    // As start-up configures the page for the rate and time-outs, with the
    // modes a test asks for.
    void Configure(int32_t nBaudRate, int32_t nBootFirmwareMode = CConnectDlg::kShowAsConnected,
                   int32_t nErrorReplyMode = CConnectDlg::kShowAsConnected) {
        m_app.m_nBaudRate = nBaudRate;
        m_app.m_nCommTimeout = kCommTimeout;
        ConfigureConnectPage(m_page, m_app);
        m_page.SetBootFirmwareMode(nBootFirmwareMode);
        m_page.SetErrorReplyMode(nErrorReplyMode);
    }

    // A profile with its overrides ("field=value"), bound to the port.
    CSimInstrument& AddInstrument(const std::string& strProfile, const std::string& strPort = "COM1",
                                  const std::vector<std::pair<std::string, std::string>>& vecOverrides = {}) {
        std::optional<SimProfile> profile = FindSimProfile(strProfile);
        EXPECT_TRUE(profile.has_value()) << strProfile;
        for (const auto& [strField, strValue] : vecOverrides) {
            EXPECT_TRUE(ApplySimOverride(*profile, strField, strValue)) << strField;
        }
        auto& pInstrument = m_vecInstruments.emplace_back(std::make_unique<CSimInstrument>(*profile, m_clock));
        pInstrument->BindAs(strPort);
        return *pInstrument;
    }

    // The welcome stand-in goes on at once; the page after the connection
    // page notes the application's settings and cancels the wizard, unless
    // a test's own rules come first.
    intptr_t RunWizard() {
        m_user.On(kDialogWelcome).Press(platform::WizardButton::Next);
        m_user.On(kDialogSystemConfiguration).Press(platform::WizardButton::Cancel);
        CUpgradeSheet sheet;
        sheet.AddPage(&m_first);
        sheet.AddPage(&m_page);
        sheet.AddPage(&m_next);
        sheet.SetWizardMode();
        return sheet.DoModal();
    }

    // The person picks COM1 and connects, then leaves with the button.
    void ScriptConnect(platform::WizardButton leave) {
        m_user.On(kDialogConnect).Pick(kConnectPortBox, "COM1").Click(kConnectButton).Press(leave);
    }

    // Runs the wizard and gives the connection page as it was last seen; null
    // (and the test failed) when the script failed or never saw the page.
    const platform::ScreenView* RunToLastScreen() {
        RunWizard();
        EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
        const platform::ScreenView* pScreen = m_user.LastScreen(kDialogConnect);
        EXPECT_NE(pScreen, nullptr);
        return m_user.Failed() ? nullptr : pScreen;
    }

    // Texts the instrument took, in order ("<break>" for a break).
    std::vector<std::string> Received(const CSimInstrument& instrument) const {
        return instrument.Log().Texts(CSimLog::Kind::Received);
    }

    CTestWorld m_world;
    platform::CVirtualClock& m_clock = m_world.Clock();
    platform::CScriptedUser m_user;
    CUpgradeApp m_app;
    std::vector<std::unique_ptr<CSimInstrument>> m_vecInstruments;
    CStandInPage m_first{kDialogWelcome, platform::kWizardNext};
    CConnectDlg m_page{m_app};
    CStandInPage m_next{kDialogSystemConfiguration, platform::kWizardBack | platform::kWizardNext};
    std::optional<AppConnection> m_atNext;
};

}  // namespace connect_test
