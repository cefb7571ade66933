#include "ui/connect_dlg.h"

#include <algorithm>
#include <iterator>

#include "session/upgrade_app.h"
#include "session/pending_capture.h"
#include "platform/ports/port_listing.h"
#include "platform/ports/port_map.h"
#include "platform/toolkit/controls.h"
#include "platform/toolkit/cursor.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/property_sheet.h"
#include "platform/toolkit/resources.h"
#include "ui/auto_detect_dlg.h"
#include "protocol/instrument_commands.h"
#include "protocol/rate_list.h"
#include "protocol/reply_text.h"
#include "protocol/wake_up.h"
#include "ui/read_me.h"
#include "ui/resource_ids.h"

namespace {

// Held in m_strPortName when the port box has no selection; OnTimer compares with it to tell "no
// port chosen" from "the chosen port is gone".
constexpr const char* kNoPortName = "None";
// While the page is shown the port list follows adapters plugged in or out.
constexpr uintptr_t kRefreshTimerId = 1;
constexpr uint32_t kRefreshMillis = 1000;

constexpr const char* kNoPortThere = "No serial port is there";
constexpr const char* kPromptToConnect = "Set serial parameters and click Connect";
constexpr const char* kConnectedText = "Connected. Change parameters\n     or click Next to continue ";
constexpr const char* kBootFirmwareText = "The ADCP is running boot firmware";

// The parity box's order differs from the line's codes.
constexpr int32_t kParityByIndex[] = {kParityNone, kParityEven, kParityOdd, kParityMark, kParitySpace};

// A code that is not in the table gives 0, the entry for no parity, so the box always gets a
// selection.
int ParityIndex(int32_t nParity) {
    for (int i = 0; i < static_cast<int>(std::size(kParityByIndex)); ++i) {
        if (kParityByIndex[i] == nParity) {
            return i;
        }
    }
    return 0;
}

// An index outside the table, such as that of a box without a selection, gives no parity. With
// five entries, index 4 gives kParitySpace and index 5 gives kParityNone.
int32_t ParityFromIndex(int nIndex) {
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(kParityByIndex))) {
        return kParityNone;
    }
    return kParityByIndex[nIndex];
}

int DataBitsIndex(int32_t nDataBits) { return nDataBits == 7 ? 1 : 0; }

int StopBitsIndex(int32_t nStopBits) { return nStopBits == kStopBitsTwo ? 1 : 0; }

// Any index but 1 counts as one stop bit, a missing selection included.
int32_t StopBitsFromIndex(int nIndex) { return nIndex == 1 ? kStopBitsTwo : kStopBitsOne; }

// Marks the page as talking to its port, also when an exchange nests in another.
class CExchangeScope {
public:
    // m_bWas takes the old value before the body sets the flag. An inner scope therefore restores
    // true and only the outermost restores false: when OnAutoDetect calls Connect, the flag stays
    // set until OnAutoDetect itself returns.
    explicit CExchangeScope(bool& bExchanging) : m_bExchanging(bExchanging), m_bWas(bExchanging) { bExchanging = true; }
    ~CExchangeScope() { m_bExchanging = m_bWas; }
    // A copy would restore the flag a second time, at the end of its own life, so copying is ruled
    // out.
    CExchangeScope(const CExchangeScope&) = delete;
    CExchangeScope& operator=(const CExchangeScope&) = delete;

private:
    bool& m_bExchanging;
    bool m_bWas;
};

}  // namespace

CConnectDlg::CConnectDlg(CUpgradeApp& app) : CPropertyPage(kDialogConnect), m_app(app) {}

CConnectDlg::~CConnectDlg() = default;

void CConnectDlg::SetIcon(int nIconId) { m_nIcon = platform::LoadIcon(nIconId); }

SerialSettings CConnectDlg::Settings() const {
    return {m_strPortName, static_cast<uint32_t>(m_nBaudRate), static_cast<uint32_t>(m_nParity),
            static_cast<uint32_t>(m_nStopBits)};
}

SettingsCommandForm CConnectDlg::SettingsForm() const {
    return m_bBootFirmware ? SettingsCommandForm::BaudOnly : SettingsCommandForm::Full;
}

std::string CConnectDlg::BuildSettingsCommand(int32_t nBaudRate, int32_t nParity, int32_t nStopBits) const {
    return SettingsCommandText(SettingsForm(), {m_strPortName, static_cast<uint32_t>(nBaudRate),
                                                static_cast<uint32_t>(nParity), static_cast<uint32_t>(nStopBits)});
}

// ---------------------------------------------------------------- events

bool CConnectDlg::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Has to come before the light, the status text and the boxes are touched, since all of them
    // are reached through these pointers.
    BindControls();
    // The order has to match the Light enumeration, whose values index m_nLights in ShowLight.
    static constexpr int kLightBitmaps[kLightCount] = {kBitmapLightGreen, kBitmapLightYellow, kBitmapLightRed,
                                                       kBitmapLightGrey};
    for (int i = 0; i < kLightCount; ++i) {
        // OnDestroy leaves the handles in place, so a window created again for the same page
        // reuses them.
        if (m_nLights[i] == 0) {
            m_nLights[i] = platform::LoadBitmap(kLightBitmaps[i]);
        }
    }
    ShowLight(kLightGrey);
    m_pStatusText->SetWindowText(kPromptToConnect);
    if (m_nIcon != 0) {
        CPropertyPage::SetIcon(m_nIcon, true);
    }
    if (!m_strTitle.empty()) {
        SetWindowText(m_strTitle);
    }
    FillControls();
    UpdateControls(true);
    // Comes last because FillControls and UpdateControls write to the same status text and would
    // replace the note.
    if (!m_strStatusNote.empty()) {
        m_pStatusText->SetWindowText(m_strStatusNote);
    }
    return true;
}

void CConnectDlg::BindControls() {
    m_pPortBox = GetDlgItemAs<platform::CDropDownList>(kConnectPortBox);
    m_pBaudBox = GetDlgItemAs<platform::CDropDownList>(kConnectBaudBox);
    m_pParityBox = GetDlgItemAs<platform::CDropDownList>(kConnectParityBox);
    m_pDataBitsBox = GetDlgItemAs<platform::CDropDownList>(kConnectDataBitsBox);
    m_pStopBitsBox = GetDlgItemAs<platform::CDropDownList>(kConnectStopBitsBox);
    m_pReplyBox = GetDlgItemAs<platform::CEditControl>(kConnectReplyBox);
    m_pResultBox = GetDlgItemAs<platform::CEditControl>(kConnectResultBox);
    m_pLight = GetDlgItemAs<platform::CBitmapControl>(kConnectLight);
    m_pStatusText = GetDlgItemAs<platform::CStaticText>(kConnectStatusText);
    m_pConnectButton = GetDlgItemAs<platform::CPushButton>(kConnectButton);
    m_pAutoDetectButton = GetDlgItemAs<platform::CPushButton>(kConnectAutoDetect);
    m_pReadMeButton = GetDlgItemAs<platform::CPushButton>(kConnectReadMe);
}

bool CConnectDlg::OnSetActive() {
    FillControls();
    SetRefreshTimer(kRefreshTimerId, kRefreshMillis);
    // Nothing is committed here: the application keeps what it had.
    PostWizardButtons();
    return CPropertyPage::OnSetActive();
}

bool CConnectDlg::OnKillActive() {
    KillTimer(kRefreshTimerId);
    return CPropertyPage::OnKillActive();
}

bool CConnectDlg::OnApply() {
    CommitSettings();
    return CPropertyPage::OnApply();
}

bool CConnectDlg::OnCommand(int nId, int nCode) {
    switch (nId) {
        case kConnectPortBox:
        case kConnectBaudBox:
        case kConnectParityBox:
        case kConnectDataBitsBox:
        case kConnectStopBitsBox:
            // The handler compares the settings before and after by itself, so it does not need to
            // know which box changed. Other notifications go on to the base class.
            if (nCode == platform::CBN_SELCHANGE) {
                OnSettingsChanged();
                return true;
            }
            break;
        case kConnectButton:
        case kConnectAutoDetect:
        case kConnectReadMe:
            if (nCode == platform::BN_CLICKED) {
                if (nId == kConnectButton) {
                    Connect();
                } else if (nId == kConnectAutoDetect) {
                    OnAutoDetect();
                } else {
                    ShowReadMe();
                }
                return true;
            }
            break;
        default: break;
    }
    return CPropertyPage::OnCommand(nId, nCode);
}

void CConnectDlg::OnDestroy() {
    // Repeats the call in OnKillActive for a window that is destroyed while its page is still
    // active.
    KillTimer(kRefreshTimerId);
    CPropertyPage::OnDestroy();
    // OnTimer tests m_pPortBox and does nothing once it is null. The flags and settings are left
    // alone, because the getters are read after the wizard has closed.
    m_pPortBox = m_pBaudBox = m_pParityBox = m_pDataBitsBox = m_pStopBitsBox = nullptr;
    m_pReplyBox = m_pResultBox = nullptr;
    m_pLight = nullptr;
    m_pStatusText = nullptr;
    m_pConnectButton = m_pAutoDetectButton = m_pReadMeButton = nullptr;
}

// ---------------------------------------------------------------- controls

void CConnectDlg::EnumeratePorts() {
    // Rebuilt at every activation: a port another program holds now is left
    // out, one it has let go of comes back. One that is there but does not
    // open is named on the status line when the user bound it, or when
    // nothing is left to pick.
    platform::CPortMap& map = platform::CPortMap::Instance();
    m_vecPorts.clear();
    m_vecPortEntries.clear();
    // Kept whole, before the filtering below, because OnTimer compares a fresh listing with it. If
    // the ports left out below were missing here, each tick would see a change and open the ports
    // again.
    m_vecListed = platform::ListPorts(map);
    std::string strNamedProblems;
    std::string strOtherProblems;
    for (const platform::PortListing& port : m_vecListed) {
        if (!map.Exists(port.strName)) {
            continue;
        }
        const std::string strProblem = map.OpenProblem(port.strName, map.ShownName(port.strName));
        if (strProblem.empty()) {
            // Both vectors grow together, so an index in the port box is also the index of the
            // port's name in m_vecPorts. SelectPort and OnSettingsChanged rely on this.
            m_vecPorts.push_back(port.strName);
            m_vecPortEntries.push_back(platform::PortEntryText(port));
        } else {
            std::string& strProblems = map.IsBound(port.strName) ? strNamedProblems : strOtherProblems;
            strProblems += (strProblems.empty() ? "" : "\n") + strProblem;
        }
    }
    m_strPortProblem = strNamedProblems;
    if (m_vecPorts.empty()) {
        // The line break goes in only when both parts have text: a bound port's problem A and
        // another port's problem B give "A\nB", either one alone gives just its own text.
        const std::string strAll =
            strNamedProblems + (strNamedProblems.empty() || strOtherProblems.empty() ? "" : "\n") + strOtherProblems;
        m_strPortProblem = strAll.empty() ? std::string(kNoPortThere) : strAll;
    }
}

void CConnectDlg::FillControls() {
    EnumeratePorts();
    m_pPortBox->ResetContent();
    for (const std::string& strEntry : m_vecPortEntries) {
        m_pPortBox->AddString(strEntry);
    }
    SelectPort();
    SelectSettingBoxes();
    m_pDataBitsBox->SetCurSel(DataBitsIndex(m_nDataBits));
    if (!m_strPortProblem.empty()) {
        m_pStatusText->SetWindowText(m_strPortProblem);
    }
}

// Looks the chosen port up by name, because its index can shift when the list is rebuilt. When it
// is no longer offered the box is left without a selection but m_strPortName keeps the name;
// OnTimer uses that difference to notice the loss.
void CConnectDlg::SelectPort() {
    const auto it = std::find(m_vecPorts.begin(), m_vecPorts.end(), m_strPortName);
    m_pPortBox->SetCurSel(it == m_vecPorts.end() ? platform::kNoSelection : static_cast<int>(it - m_vecPorts.begin()));
}

void CConnectDlg::OnTimer(uintptr_t nIdEvent) {
    if (nIdEvent != kRefreshTimerId) {
        CPropertyPage::OnTimer(nIdEvent);
        return;
    }
    // Only the device database is read here; the ports are opened to see
    // whether they open only when what is there has changed, and never
    // during an exchange (whose waits let timers run).
    if (m_bExchanging || !m_pPortBox || platform::ListPorts(platform::CPortMap::Instance()) == m_vecListed) {
        return;
    }
    const std::string strChosenBefore = m_strPortName;
    FillControls();
    // An empty name or "None" means that no port had been chosen, so the missing selection is then
    // no loss and the controls are merely refreshed.
    if (m_pPortBox->GetCurSel() == platform::kNoSelection && strChosenBefore != kNoPortName &&
        !strChosenBefore.empty()) {
        // The chosen port went away.
        OnSettingsChanged();
    } else {
        UpdateControls(true);
    }
    // FillControls has already shown this, but both branches above go through UpdateControls,
    // which writes its own status text over it.
    if (!m_strPortProblem.empty()) {
        m_pStatusText->SetWindowText(m_strPortProblem);
    }
}

// Brings the boxes in line with the members. OnSettingsChanged reads the boxes back at the next
// change, so a box left behind would undo a value that the detection had found.
void CConnectDlg::SelectSettingBoxes() {
    m_pBaudBox->SetCurSel(RateToIndex(m_nBaudRate));
    m_pParityBox->SetCurSel(ParityIndex(m_nParity));
    m_pStopBitsBox->SetCurSel(StopBitsIndex(m_nStopBits));
}

// Both modes start as kShowAsFailure, so unless configured otherwise a reply from the boot
// firmware gives red although m_bConnected is true. kShowAsConnected matches none of the rules and
// leaves the light green. With kShowAsWarning for boot firmware, such a reply turns green into
// yellow and the last two rules do not apply.
CConnectDlg::Light CConnectDlg::LightForState(bool bEnabled) const {
    if (!bEnabled) {
        return kLightGrey;
    }
    if (!m_bConnected) {
        return kLightRed;
    }
    // Later rules override earlier ones.
    Light light = kLightGreen;
    if (m_bBootFirmware && m_nBootFirmwareMode == kShowAsWarning) {
        light = kLightYellow;
    }
    if (m_bErrorReply && m_nErrorReplyMode == kShowAsWarning) {
        light = kLightYellow;
    }
    if (m_bBootFirmware && m_nBootFirmwareMode == kShowAsFailure) {
        light = kLightRed;
    }
    if (m_bErrorReply && m_nErrorReplyMode == kShowAsFailure) {
        light = kLightRed;
    }
    return light;
}

void CConnectDlg::ShowLight(Light light) { m_pLight->SetBitmap(m_nLights[light]); }

void CConnectDlg::UpdateControls(bool bEnabled) {
    // Boot firmware locks the setting boxes only; the port box stays enabled, so the user can
    // still move to another port.
    const bool bSettingsEnabled = bEnabled && !m_bBootFirmware;
    const bool bPortChosen = m_pPortBox->GetCurSel() != platform::kNoSelection;
    m_pPortBox->EnableWindow(bEnabled);
    m_pBaudBox->EnableWindow(bSettingsEnabled);
    m_pParityBox->EnableWindow(bSettingsEnabled);
    m_pDataBitsBox->EnableWindow(bSettingsEnabled);
    m_pStopBitsBox->EnableWindow(bSettingsEnabled);
    m_pConnectButton->EnableWindow(bEnabled && bPortChosen);
    m_pAutoDetectButton->EnableWindow(bEnabled && bPortChosen);
    m_pReadMeButton->EnableWindow(bEnabled);

    // The light and the text show the display rules only; what is connected
    // and committed does not depend on them.
    const Light light = LightForState(bEnabled);
    ShowLight(light);
    // Red also stands for a connected reply that is shown as a failure, so the prompt to connect
    // can appear while Next is available.
    switch (light) {
        case kLightRed: m_pStatusText->SetWindowText(kPromptToConnect); break;
        case kLightGreen:
        case kLightYellow: m_pStatusText->SetWindowText(kConnectedText); break;
        default: m_pStatusText->SetWindowText(""); break;
    }
    m_pReadMeButton->ShowWindow(m_bShowReadMe);
    // The disabling call comes at the start of Connect, when the flags still describe the previous
    // exchange, so nothing is committed then.
    if (bEnabled) {
        CommitSettings();
    }
}

// Next is offered only while connected, so this has to run after each change of that flag;
// CommitSettings sees to it. A page without a sheet has no buttons to set.
void CConnectDlg::PostWizardButtons() {
    if (platform::CPropertySheet* pSheet = GetSheet()) {
        pSheet->SetWizardButtons(m_bConnected ? platform::kWizardBack | platform::kWizardNext : platform::kWizardBack);
    }
}

void CConnectDlg::CommitSettings() {
    if (m_bConnected) {
        m_app.m_bInBootCode = m_bBootFirmware;
        m_app.m_strPortName = m_strPortName;
        // The boot firmware always talks at 9600 baud.
        m_app.m_nBaudRate = m_bBootFirmware ? static_cast<int32_t>(kBootCodeBaudRate) : m_nBaudRate;
        m_app.m_nParity = m_nParity;
        m_app.m_nStopBits = m_nStopBits;
        m_app.m_nConnectedBaudRate = m_bBootFirmware ? 0 : m_nBaudRate;
        m_app.m_nConnectedParity = m_nParity;
        m_app.m_nConnectedStopBits = m_nStopBits;
        m_app.m_bSimulatedInstrument = IsSimulatedPort(m_strPortName);
    }
    PostWizardButtons();
}

// For codes 0 and 6 the boot firmware text takes the place of the channel's own. Code 4, a reply
// with an error report, leaves the box empty when such replies are configured to show as
// connected.
void CConnectDlg::ShowResultMessage(int nCode) {
    std::string strText;
    if (nCode == 0 || nCode == 6) {
        strText = m_bBootFirmware ? kBootFirmwareText : CCommandChannel::ErrorText(nCode);
    } else if (nCode == 4) {
        strText = m_nErrorReplyMode == kShowAsConnected ? "" : CCommandChannel::ErrorText(nCode);
    } else {
        strText = CCommandChannel::ErrorText(nCode);
    }
    m_pResultBox->SetWindowText(strText);
}

void CConnectDlg::ClearResults() {
    m_pReplyBox->SetWindowText("");
    m_pResultBox->SetWindowText("");
    ShowLight(kLightGrey);
    m_pStatusText->SetWindowText(kPromptToConnect);
}

// ---------------------------------------------------------------- exchanges

bool CConnectDlg::Connect() {
    const CExchangeScope exchange(m_bExchanging);
    platform::CWaitCursor waitCursor;
    const platform::CWindow* pFocus = platform::GetFocus();
    const platform::WindowId hFocus = pFocus ? pFocus->GetSafeHwnd() : 0;
    UpdateControls(false);
    // The wake-up and the settings take seconds: the page says what it does.
    m_pStatusText->SetWindowText("Connecting to " + m_strPortName + " at " + std::to_string(m_nBaudRate) + " baud ...");
    m_bConnected = false;

    m_channel.Open(Settings());
    const WakeUpAnswer wakeUp = WakeUpOnChannel(m_channel);
    std::string strReplies = wakeUp.strReplies;
    m_pReplyBox->SetWindowText(ShownReplyText(strReplies));
    const int nWakeupCode = wakeUp.nCode;
    m_bConnected = wakeUp.bAnswered;
    m_bErrorReply = wakeUp.bErrorReport;
    m_bBootFirmware = wakeUp.bBootFirmware;
    if (m_bConnected) {
        m_bEverConnected = true;
    }

    if (m_bConnected) {
        if (m_bBootFirmware) {
            // The boot firmware talks no parity and one stop bit; it takes no
            // settings command here. The disabled boxes keep their selection
            // until the next activation.
            m_nParity = kParityNone;
            m_nStopBits = kStopBitsOne;
        }
        m_bConnected =
            MoveInstrument(m_bBootFirmware ? SettingsCommandForm::None : SettingsCommandForm::Full, strReplies).bMoved;
    }

    ShowResultMessage(nWakeupCode);
    m_channel.Close();
    UpdateControls(true);
    // Connected, Return goes on to Next instead of connecting again.
    if (m_bConnected && GetSheet()) {
        GetSheet()->FocusWayOn();
    } else if (hFocus != 0 && !m_bBootFirmware) {
        if (platform::CWindow* pWindow = platform::FindWindow(hFocus)) {
            pWindow->SetFocus();
        }
    }
    return m_bConnected;
}

void CConnectDlg::OnSettingsChanged() {
    // Taken before the members are overwritten. The instrument still talks at these settings, and
    // ChangeSettingsInPlace needs them to reach it.
    const SerialSettings old = Settings();
    const int nPort = m_pPortBox->GetCurSel();
    m_strPortName = nPort >= 0 && nPort < static_cast<int>(m_vecPorts.size()) ? m_vecPorts[static_cast<size_t>(nPort)]
                                                                              : kNoPortName;
    m_nBaudRate = IndexToRate(m_pBaudBox->GetCurSel());
    m_nParity = ParityFromIndex(m_pParityBox->GetCurSel());
    m_nStopBits = StopBitsFromIndex(m_pStopBitsBox->GetCurSel());

    const SerialSettings current = Settings();
    // Picking the entry that was already selected ends here, without an exchange.
    if (current.strPortName == old.strPortName && current.nBaudRate == old.nBaudRate &&
        current.nParity == old.nParity && current.nStopBits == old.nStopBits) {
        return;
    }
    // A change from 9600 to 19200 on the same port is sent to the instrument at once; a change of
    // port takes the next branch and needs a new Connect.
    if (m_bConnected && current.strPortName == old.strPortName) {
        ChangeSettingsInPlace(old);
        return;
    }
    if (m_bConnected) {
        // Another port: what the page knew of the instrument no longer holds.
        m_bConnected = false;
        m_bBootFirmware = false;
        m_bErrorReply = false;
        // Goes before ClearResults, whose grey light then replaces the red one shown here for an
        // unconnected page.
        UpdateControls(true);
        ClearResults();
        return;
    }
    UpdateControls(true);
}

void CConnectDlg::ChangeSettingsInPlace(const SerialSettings& old) {
    // No wait cursor here, and the controls stay enabled.
    const CExchangeScope exchange(m_bExchanging);
    m_channel.Open(old);
    std::string strReplies;
    const SettingsMoveResult result = MoveInstrument(SettingsForm(), strReplies);
    m_bConnected = result.bMoved;
    m_channel.Close();
    UpdateControls(true);
    ShowResultMessage(result.nCommandCode);
}

SettingsMoveResult CConnectDlg::MoveInstrument(SettingsCommandForm eForm, std::string& strReplies) {
    SettingsMove move;
    move.target = Settings();
    move.eForm = eForm;
    // The instrument has answered at a rate that has no code of its own
    // (300, found by the detection): 9600's code would move it away.
    move.bSkipUncodedRate = true;
    move.bKeep = !m_bBootFirmware;
    return MoveInstrumentSettings(m_channel, move, [this, &strReplies] { AppendReply(strReplies); });
}

void CConnectDlg::AppendReply(std::string& strReplies) {
    std::string strPart;
    m_channel.GetResponseToPrompt(strPart);
    strReplies += strPart;
    m_pReplyBox->SetWindowText(ShownReplyText(strReplies));
}

void CConnectDlg::OnAutoDetect() {
    // Spans the modal dialog as well, so that the refresh timer does not open ports while the
    // search is using one.
    const CExchangeScope exchange(m_bExchanging);
    CAutoDetectDlg dialog;
    dialog.SetIcon(m_nIcon);
    dialog.SetPortName(m_strPortName);
    dialog.SetBaudRate(m_nBaudRate);
    dialog.SetParity(m_nParity);
    dialog.SetDataBits(m_nDataBits);
    dialog.SetStopBits(m_nStopBits);
    m_pStatusText->SetWindowText("Searching for the instrument's settings on " + m_strPortName + " ...");
    if (dialog.DoModal() == platform::kIdOk) {
        m_strPortName = dialog.GetPortName();
        m_nBaudRate = dialog.GetBaudRate();
        m_nParity = dialog.GetParity();
        m_nDataBits = dialog.GetDataBits();
        m_nStopBits = dialog.GetStopBits();
        // The search keeps to the chosen port: the port box stays as it is.
        SelectSettingBoxes();
    }
    // Runs after a cancelled search too, then with the settings the page had before.
    Connect();
}

void CConnectDlg::ShowReadMe() { ShowReadMeFile(m_strReadMeFile); }
