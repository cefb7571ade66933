#pragma once
// The connection page: the user picks a port and the serial settings and
// connects; the page wakes the instrument, has it take and keep the settings,
// and shows the outcome with a light, a status text, the instrument's replies
// and a result message. Only a connected page lets the wizard go on. What the
// page settles on goes to the application's connection settings.
//
// "Connected" means that the last exchange succeeded: the page's channel is
// opened for each exchange and closed at its end.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ports/port_listing.h"
#include "platform/toolkit/property_page.h"
#include "protocol/command_channel.h"
#include "protocol/settings_move.h"

class CUpgradeApp;

namespace platform {
class CBitmapControl;
class CDropDownList;
class CEditControl;
class CPushButton;
class CStaticText;
}  // namespace platform

class CConnectDlg : public platform::CPropertyPage {
public:
    // How a reply the instrument gives from its boot firmware, or with an
    // error report, shows on the light: 0 red, 1 green, 2 yellow.
    enum ReplyMode : int32_t { kShowAsFailure = 0, kShowAsConnected = 1, kShowAsWarning = 2 };

    explicit CConnectDlg(CUpgradeApp& app);
    ~CConnectDlg() override;

    // ---- configuration, before the wizard runs
    void SetBaudRate(int32_t nBaudRate) { m_nBaudRate = nBaudRate; }
    void SetCommandTimeouts(int32_t nFirst, int32_t nInter) { m_channel.SetCommandTimeouts(nFirst, nInter); }
    void SetKeepTimeouts(int32_t nFirst, int32_t nInter) { m_channel.SetKeepTimeouts(nFirst, nInter); }
    void SetWakeupTimeouts(int32_t nFirst, int32_t nInter) { m_channel.SetWakeupTimeouts(nFirst, nInter); }
    void SetBootFirmwareMode(int32_t nMode) { m_nBootFirmwareMode = nMode; }
    void SetErrorReplyMode(int32_t nMode) { m_nErrorReplyMode = nMode; }
    // Loads the icon resource; it becomes the page's and the detection
    // dialog's big icon.
    using platform::CPropertyPage::SetIcon;
    void SetIcon(int nIconId);
    void SetTitle(const std::string& strTitle) { m_strTitle = strTitle; }
    void SetShowReadMe(bool bShow) { m_bShowReadMe = bShow; }
    void SetReadMeFile(const std::string& strName) { m_strReadMeFile = strName; }
    // Shown in the status text until the page's first change of it.
    void SetStatusNote(const std::string& strNote) { m_strStatusNote = strNote; }

    // ---- results, also after the wizard has closed
    // Some Connect got an acceptable wake-up reply during the page's life.
    bool WasConnected() const { return m_bEverConnected; }
    bool IsConnected() const { return m_bConnected; }
    const std::string& GetPortName() const { return m_strPortName; }
    int32_t GetBaudRate() const { return m_nBaudRate; }
    int32_t GetParity() const { return m_nParity; }
    int32_t GetStopBits() const { return m_nStopBits; }
    bool IsBootFirmware() const { return m_bBootFirmware; }
    // The form of settings command the connected instrument takes: the baud
    // code alone for boot firmware, all three codes otherwise.
    SettingsCommandForm SettingsForm() const;
    // The settings command in that form.
    std::string BuildSettingsCommand(int32_t nBaudRate, int32_t nParity, int32_t nStopBits) const;

    // ---- the page's actions
    // Wakes the instrument at the page's settings and has it take and keep
    // them; the result is the connected flag.
    bool Connect();

    // CPropertyPage
    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int nId, int nCode) override;
    void OnDestroy() override;
    void OnTimer(uintptr_t nIdEvent) override;

private:
    enum Light : int { kLightGreen, kLightYellow, kLightRed, kLightGrey, kLightCount };

    SerialSettings Settings() const;
    void BindControls();
    void EnumeratePorts();
    void FillControls();
    void SelectPort();
    void UpdateControls(bool bEnabled);
    Light LightForState(bool bEnabled) const;
    void ShowLight(Light light);
    void CommitSettings();
    void ShowResultMessage(int nCode);
    void OnSettingsChanged();
    // Has the connected instrument move from the old settings to the page's.
    void ChangeSettingsInPlace(const SerialSettings& old);
    // Has the instrument on the open channel take the page's settings in the
    // form given and, unless the boot firmware answered, keep them; the
    // channel is then at the page's settings, unless the settings command
    // was refused. Its answers join the replies shown.
    SettingsMoveResult MoveInstrument(SettingsCommandForm eForm, std::string& strReplies);
    // The last answer up to its prompt, added to the replies shown.
    void AppendReply(std::string& strReplies);
    void ClearResults();
    void OnAutoDetect();
    void ShowReadMe();
    void SelectSettingBoxes();
    void PostWizardButtons();

    CUpgradeApp& m_app;
    CCommandChannel m_channel;
    std::string m_strPortName;
    int32_t m_nBaudRate = 9600;
    int32_t m_nParity = 0;
    int32_t m_nDataBits = 8;
    int32_t m_nStopBits = 0;
    bool m_bConnected = false;
    bool m_bBootFirmware = false;
    bool m_bErrorReply = false;
    int32_t m_nErrorReplyMode = 0;
    int32_t m_nBootFirmwareMode = 0;
    int m_nIcon = 0;
    std::string m_strTitle;
    bool m_bShowReadMe = false;
    std::string m_strReadMeFile;
    std::string m_strStatusNote;

    platform::CDropDownList* m_pPortBox = nullptr;
    platform::CDropDownList* m_pBaudBox = nullptr;
    platform::CDropDownList* m_pParityBox = nullptr;
    platform::CDropDownList* m_pDataBitsBox = nullptr;
    platform::CDropDownList* m_pStopBitsBox = nullptr;
    platform::CEditControl* m_pReplyBox = nullptr;
    platform::CEditControl* m_pResultBox = nullptr;
    platform::CBitmapControl* m_pLight = nullptr;
    platform::CStaticText* m_pStatusText = nullptr;
    platform::CPushButton* m_pConnectButton = nullptr;
    platform::CPushButton* m_pAutoDetectButton = nullptr;
    platform::CPushButton* m_pReadMeButton = nullptr;

    int m_nLights[kLightCount] = {};
    std::vector<platform::PortListing> m_vecListed;  // what the device database held at the last fill
    std::vector<std::string> m_vecPorts;             // the names of the entries offered
    std::vector<std::string> m_vecPortEntries;       // as the drop-down shows them
    bool m_bExchanging = false;                      // a Connect or settings change is talking to the port
    std::string m_strPortProblem;                    // why ports the user named, or every port, are not offered
    bool m_bEverConnected = false;
};
