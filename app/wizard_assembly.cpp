/*
 * Builds the wizard around one application object, runs it and then tries to bring the instrument
 * back to its line settings. AssembleWizard links frame, pages and application,
 * ConfigureConnectPage prepares the connection page, and RunUpgradeWizard calls both before the
 * modal loop. The connection page has to outlive that loop, because the return to the user's
 * settings reads it. Whether the return was confirmed goes into the application's outcome.
 */
#include "app/wizard_assembly.h"

#include <cstdio>
#include <string>

#include "app/package_check.h"
#include "app/settings_return.h"
#include "session/upgrade_app.h"
#include "ui/splash_dlg.h"
#include "platform/process.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/resources.h"
#include "protocol/serial_settings.h"
#include "ui/connect_dlg.h"
#include "ui/finish_dlg.h"
#include "ui/resource_ids.h"
#include "ui/ui_resources.h"
#include "ui/upgrade_sheet.h"
#include "ui/welcome_dlg.h"
#include "ui/progress_dlg.h"

namespace {

// Boxes carry the name the wizard frame is created with.
constexpr const char* kApplicationName = "Halvard Flash Utility";
constexpr const char* kReadMeFile = "README.TXT";

}  // namespace

void ConfigureConnectPage(CConnectDlg& page, const CUpgradeApp& app) {
    page.SetBaudRate(app.m_nBaudRate);
    page.SetCommandTimeouts(app.m_nCommTimeout, app.m_nCommTimeout);
    page.SetKeepTimeouts(app.m_nCommTimeout, app.m_nCommTimeout);
    page.SetWakeupTimeouts(app.m_nCommTimeout, app.m_nCommTimeout);
    page.SetBootFirmwareMode(CConnectDlg::kShowAsConnected);
    page.SetErrorReplyMode(CConnectDlg::kShowAsConnected);
    page.SetIcon(kIconProgram);
    page.SetTitle(app.m_strTitle);
    page.SetShowReadMe(false);
    page.SetReadMeFile(kReadMeFile);
    page.SetStatusNote(UnofferedRateNote(app));
}

void AssembleWizard(CUpgradeApp& app, CUpgradeSheet& sheet, const WizardPages& pages) {
    app.m_pSheet = &sheet;
    // The braced list needs a single element type: without the cast its first pointer would be a
    // CWelcomeDlg* among base pointers and the loop would not compile.
    for (platform::CPropertyPage* pPage : {static_cast<platform::CPropertyPage*>(&pages.welcome), &pages.connect,
                                           &pages.system, &pages.progress, &pages.finish}) {
        sheet.AddPage(pPage);
    }
    pages.welcome.SetUnit(app.m_strUnit);
    pages.welcome.SetVersion(app.m_strVersion);
    // The check holds the application by reference and looks at it when it is called, so the
    // application must outlive the welcome page.
    pages.welcome.SetNextCheck([&app] { return FindPackageProblems(app); });
    // The outermost modal window is the program's main window to the
    // toolkit, so the frame needs no further word for that.
    sheet.SetWizardMode();
    sheet.SetTitle(app.m_strTitle);
}

void InitialiseToolkit() {
    platform::SetResources(&UiResources());
    platform::SetApplicationName(kApplicationName);
}

intptr_t RunUpgradeWizard(CUpgradeApp& app) {
    CUpgradeSheet sheet;
    CWelcomeDlg welcome;
    CConnectDlg connect(app);
    CSplashDlg system(app);
    CProgressDlg progress(app);
    CFinishDlg finish(app);
    AssembleWizard(app, sheet, {welcome, connect, system, progress, finish});
    ConfigureConnectPage(connect, app);
    const intptr_t nResult = sheet.DoModal();
    // The sheet is a local of this function; the application must not keep a pointer to it past
    // the return.
    app.m_pSheet = nullptr;

    // A fatal message has ended the program: the instrument stays where the
    // failure left it.
    if (platform::ExitRequested()) {
        return nResult;
    }
    // A positive return rate means the application holds the settings to go back to; otherwise the
    // texts below take them from the connection page.
    const bool bCaptureSettings = app.m_nReturnBaudRate > 0;
    const bool bReturned = RestoreConnectionSettings(app, connect);
    char szSettings[160];
    std::snprintf(szSettings, sizeof szSettings, "%d baud, parity %s, stop bits %s",
                  bCaptureSettings ? app.m_nReturnBaudRate : connect.GetBaudRate(),
                  ParityName(bCaptureSettings ? app.m_nReturnParity : connect.GetParity()),
                  (bCaptureSettings ? app.m_nReturnStopBits : connect.GetStopBits()) == 2 ? "2" : "1");
    // Verified needs all four: a confirmed return, settings from the application, a connection
    // that was made, and a wizard ended with Finish.
    if (bReturned && bCaptureSettings && connect.WasConnected() && nResult == platform::kIdFinish) {
        app.m_outcome.vecVerified.push_back(std::string("line settings ") + szSettings);
    }
    // A wizard ended in another way gets neither the entry nor the box, even when the return
    // failed.
    if (!bReturned && nResult == platform::kIdFinish) {
        // The finish page is gone by now: the run's outcome and a box say it.
        app.m_outcome.vecUnconfirmed.push_back(std::string("the instrument did not confirm its return to ") +
                                               szSettings);
        platform::MessageBox("The " + app.m_strUnit + " did not confirm its return to " + szSettings +
                                 ".\nIt may still talk at " + std::to_string(app.m_nBaudRate) +
                                 " baud; connect at that rate to set it.",
                             platform::BoxIcon::Information);
    }
    app.m_serial.Close();
    return nResult;
}
