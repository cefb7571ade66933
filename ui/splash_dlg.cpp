/*
 * Reads the connected instrument over the direct serial port, first briefly to name it and then in
 * full when Next is pressed. Activation fills the page and posts a message whose handler does the
 * first read; outside boot code that read locks the buttons and the rate list until it ends.
 * Between the reads a new choice in the list moves the instrument to another rate. Port, settings
 * and file paths live in the application object, which all these steps share. After either read
 * CancelForStop must come before the answer is used, since a stopped read may be incomplete.
 */
#include "ui/splash_dlg.h"

#include "session/upgrade_app.h"
#include "backup/backup_file_names.h"
#include "session/run_files.h"
#include "backup/backup_place.h"
#include "backup/leftover_check.h"
#include "session/pending_capture.h"
#include "identify/connected_instrument.h"
#include "identify/download_rate.h"
#include "identify/system_configuration.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/property_sheet.h"
#include "platform/toolkit/resources.h"
#include "protocol/instrument_commands.h"
#include "ui/resource_ids.h"

namespace {

constexpr const char* kClickNext = "Click Next to begin";
constexpr const char* kConnectionFailed = "Connection Failed!";
constexpr const char* kCompassMessage =
    "Please run the Compass Calibration Upgrade \nbefore upgrading firmware.\n\n"
    "It is available from Halvard Customer Service.\n";
// What the wizard returns when a failed rate change ends it, as Cancel would.
constexpr intptr_t kWizardAbandoned = -1;
constexpr uintptr_t kMovingBarTimer = 1;

}  // namespace

CSplashDlg::CSplashDlg(CUpgradeApp& app)
    : CPropertyPage(kDialogSystemConfiguration), m_app(app), m_movingBar(*this, kSystemMovingBar, kMovingBarTimer) {}

bool CSplashDlg::OnInitDialog() {
    // The page only borrows this pointer. It is null before the dialog is built and again after
    // OnDestroy, which is why each use tests it.
    m_pRateList = GetDlgItemAs<platform::CDropDownList>(kSystemRateList);
    return CPropertyPage::OnInitDialog();
}

void CSplashDlg::OnDestroy() {
    m_pRateList = nullptr;
    CPropertyPage::OnDestroy();
}

bool CSplashDlg::OnSetActive() {
    platform::CPropertySheet* pSheet = GetSheet();
    SetDlgItemText(kSystemFirmwareText, m_app.m_strUnit + " Firmware Version " + m_app.m_strVersion);
    pSheet->GetDlgItem(platform::kIdCancel)->ShowWindow(true);
    SetDlgItemText(kSystemStatusText, kClickNext);
    pSheet->GetDlgItem(platform::kIdHelp)->ShowWindow(false);
    pSheet->SetWizardButtons(platform::kWizardBack | platform::kWizardNext);
    if (m_pRateList != nullptr) {
        // 600 and 300 have no entry: the list then shows no selection.
        m_pRateList->SetCurSel(RateToIndex(m_app.m_nBaudRate));
        // The boot code is always addressed at its own rate.
        m_pRateList->EnableWindow(!m_app.m_bInBootCode);
    }
    PostMessage(kActivatedMessage);
    return CPropertyPage::OnSetActive();
}

intptr_t CSplashDlg::OnUserMessage(uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
    if (nMessage != kActivatedMessage) {
        return CPropertyPage::OnUserMessage(nMessage, wParam, lParam);
    }
    GetSheet()->SetIcon(platform::LoadIcon(kIconProgram), true);
    GetSheet()->SetTitle(m_app.m_strTitle);
    // The read runs to its end inside this handler, so the page's texts have to be in place before
    // it starts.
    IdentifyInstrument();
    return 0;
}

void CSplashDlg::OnCloseRefused() { platform::RequestStop(); }

void CSplashDlg::OnTimer(uintptr_t nIdEvent) {
    if (!m_movingBar.OnTimer(nIdEvent)) {
        CPropertyPage::OnTimer(nIdEvent);
    }
}

void CSplashDlg::OpenDirectPort() {
    CSerial& serial = m_app.m_serial;
    serial.SetPortName(m_app.m_strPortName);
    // In boot code the recorded rate is left alone and merely not used. Data bits are fixed at 8,
    // while parity and stop bits follow the settings.
    serial.SetBaudRate(m_app.m_bInBootCode ? kBootCodeBaudRate : static_cast<uint32_t>(m_app.m_nBaudRate));
    serial.SetParity(static_cast<uint32_t>(m_app.m_nParity));
    serial.SetDataBits(8);
    serial.SetStopBits(static_cast<uint32_t>(m_app.m_nStopBits));
    // Not examined: a port that did not open fails the break that follows.
    serial.Open();
}

void CSplashDlg::IdentifyInstrument() {
    // This returns before a button or the port is touched, so Back, Next and Cancel stay as
    // OnSetActive left them.
    if (m_app.m_bInBootCode) {
        // The boot code tells nothing of the unit before the download.
        SetDlgItemText(kSystemInstrumentText, ConnectedInstrumentText(m_app, WakeUpAnswer::BootPrompt, {}));
        return;
    }
    platform::CPropertySheet* pSheet = GetSheet();
    platform::CControl* pCancel = pSheet->GetDlgItem(platform::kIdCancel);
    // With Cancel and the wizard buttons gone, the close box is what the user has left:
    // OnCloseRefused requests a stop, and CancelForStop acts on it after the read.
    pCancel->ShowWindow(false);
    pSheet->SetWizardButtons(0);
    // A rate change meanwhile would talk on the line the read holds.
    if (m_pRateList != nullptr) {
        m_pRateList->EnableWindow(false);
    }
    SetDlgItemText(kSystemInstrumentText, kReadingInstrumentText);
    OpenDirectPort();
    InstrumentListing listing;
    m_movingBar.Start();
    // No status callback is passed here, unlike in OnWizardNext, so the invitation to click Next
    // stays on the page during this read.
    const WakeUpAnswer eAnswer = CSystemConfiguration(m_app, {}).ReadIdentity(listing);
    m_movingBar.Stop();
    // OnWizardNext opens the port again for itself, so it is not kept open while the page waits
    // for the user.
    m_app.m_serial.Close();
    if (CancelForStop()) {
        return;
    }
    // Reached only without a stop; from here the controls locked above are released again.
    SetDlgItemText(kSystemInstrumentText, ConnectedInstrumentText(m_app, eAnswer, listing));
    if (m_pRateList != nullptr) {
        m_pRateList->EnableWindow(true);
    }
    pCancel->ShowWindow(true);
    pSheet->SetWizardButtons(platform::kWizardBack | platform::kWizardNext);
}

bool CSplashDlg::CancelForStop() {
    // Without a stop nothing on the page changes, and the caller carries on with its result.
    if (!platform::WaitStopped()) {
        return false;
    }
    platform::CPropertySheet* pSheet = GetSheet();
    platform::CControl* pCancel = pSheet->GetDlgItem(platform::kIdCancel);
    // Both callers have hidden Cancel by now, so it is brought back before it is pressed in code.
    pCancel->ShowWindow(true);
    pCancel->EnableWindow(true);
    pSheet->PressButton(platform::WizardButton::Cancel);
    return true;
}

bool CSplashDlg::OnCommand(int nId, int nCode) {
    if (nId == kSystemRateList && nCode == platform::CBN_SELCHANGE) {
        OnRateChanged();
        return true;
    }
    return CPropertyPage::OnCommand(nId, nCode);
}

void CSplashDlg::OnRateChanged() {
    const int32_t nOldRate = m_app.m_nBaudRate;
    m_app.m_nBaudRate = IndexToRate(m_pRateList != nullptr ? m_pRateList->GetCurSel() : platform::kNoSelection);
    // Choosing the current rate again sends nothing to the instrument.
    if (m_app.m_nBaudRate == nOldRate) {
        return;
    }
    platform::CPropertySheet* pSheet = GetSheet();
    // Next is withheld during the change, so the full read cannot begin on a line whose rate is
    // still moving.
    pSheet->SetWizardButtons(platform::kWizardBack);

    SerialSettings link;
    link.strPortName = m_app.m_strPortName;
    // The link is described at the old rate, because the instrument still listens there. Going
    // from 9600 to 38400, for instance, the link carries 9600 and the call below gets 38400 as its
    // target.
    link.nBaudRate = static_cast<uint32_t>(nOldRate);
    link.nParity = static_cast<uint32_t>(m_app.m_nParity);
    link.nStopBits = static_cast<uint32_t>(m_app.m_nStopBits);
    // The new rate stays recorded even when the change fails: start-up
    // compares it with the connection's settings after the wizard.
    if (!ChangeDownloadRate(link, static_cast<uint32_t>(m_app.m_nBaudRate), m_app.m_bInBootCode)) {
        platform::MessageBox(kConnectionFailed, platform::BoxIcon::Error);
        pSheet->EndDialog(kWizardAbandoned);
    }
    pSheet->SetWizardButtons(platform::kWizardBack | platform::kWizardNext);
}

intptr_t CSplashDlg::OnWizardNext() {
    platform::CPropertySheet* pSheet = GetSheet();
    pSheet->GetDlgItem(platform::kIdCancel)->ShowWindow(false);
    pSheet->SetWizardButtons(platform::kWizardBack);

    // This has to come first: the check of the place and the search for leftovers both work on the
    // two backup paths.
    MakeBackupFileNames(m_app);
    // Found now, the instrument is not touched; found at the first write,
    // the upgrade would stop with it half changed.
    const std::string strPlaceProblem = BackupPlaceProblem(m_app.m_strCalFilePath, m_app.m_strXformFilePath);
    if (!strPlaceProblem.empty()) {
        EndProgram(strPlaceProblem, platform::BoxIcon::Error);
        return -1;
    }

    // A run that only restores skips this search. The texts are information, so the run goes on
    // after each box is closed.
    if (!m_app.m_bRestoreOnly) {
        for (const std::string& strText :
             ScreenLeftoverFiles(m_app.m_strCalFilePath, m_app.m_strXformFilePath, RunArchive(m_app).Root())) {
            platform::MessageBox(strText, platform::BoxIcon::Information);
        }
    }

    OpenDirectPort();
    CSystemConfiguration configuration(
        m_app, [this](const std::string& strText) { SetDlgItemText(kSystemStatusText, strText); });
    m_movingBar.Start();
    const std::string strResult = configuration.GetSystemConfiguration();
    m_movingBar.Stop();
    // What a cut read says of the instrument is no failure of it.
    if (CancelForStop()) {
        DiscardRunsOwnCapture(m_app, false);
        return -1;
    }
    // An empty result means the read succeeded; otherwise it is the text to show before the
    // program ends.
    if (!strResult.empty()) {
        EndProgram(strResult, platform::BoxIcon::Error);
        return -1;
    }
    if (m_app.m_bNeedCompassUpgrade) {
        // Nothing has changed: the matrix just read is no upgrade's leftover.
        DiscardRunsOwnCapture(m_app, false);
        EndProgram(kCompassMessage, platform::BoxIcon::Information);
        return -1;
    }
    // Reached only when the place was usable, the read was complete and no compass upgrade is
    // needed first.
    return 0;
}

void CSplashDlg::EndProgram(const std::string& strMessage, platform::BoxIcon icon) {
    // The box must come before the exit, as no window is left to show it afterwards.
    platform::MessageBox(strMessage, icon);
    platform::ExitProcess(0);
}
