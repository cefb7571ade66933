#include "app/settings_return.h"

#include <cstdint>
#include <string>

#include "session/upgrade_app.h"
#include "protocol/command_channel.h"
#include "protocol/settings_move.h"
#include "protocol/wake_up.h"
#include "ui/connect_dlg.h"

namespace {

SerialSettings MakeSettings(const std::string& strPortName, int32_t nBaudRate, int32_t nParity, int32_t nStopBits) {
    return {strPortName, static_cast<uint32_t>(nBaudRate), static_cast<uint32_t>(nParity),
            static_cast<uint32_t>(nStopBits)};
}

}  // namespace

bool RestoreConnectionSettings(CUpgradeApp& app, const CConnectDlg& page) {
    if (!page.WasConnected()) {
        return true;
    }
    // A recovery returns the instrument to the settings its capture was
    // connected with, not to those of its boot code.
    const bool bCapture = app.m_nReturnBaudRate > 0;
    const int32_t nBaudRate = bCapture ? app.m_nReturnBaudRate : page.GetBaudRate();
    const int32_t nParity = bCapture ? app.m_nReturnParity : page.GetParity();
    const int32_t nStopBits = bCapture ? app.m_nReturnStopBits : page.GetStopBits();
    if (nBaudRate == app.m_nBaudRate && nParity == app.m_nParity && nStopBits == app.m_nStopBits) {
        return true;
    }
    app.m_serial.Close();

    CCommandChannel channel;
    channel.Open(MakeSettings(page.GetPortName(), app.m_nBaudRate, app.m_nParity, app.m_nStopBits));
    bool bReturned = false;
    if (WakeUpOnChannel(channel).nCode == 0) {
        SettingsMove move;
        move.target = MakeSettings(page.GetPortName(), nBaudRate, nParity, nStopBits);
        // After a recovery the firmware runs, whatever the page connected to.
        move.eForm = bCapture ? SettingsCommandForm::Full : page.SettingsForm();
        move.bCommandAnswerDecides = false;
        bReturned = MoveInstrumentSettings(channel, move).bMoved;
    }
    channel.Close();
    if (!bReturned) {
        return false;
    }

    CSerial& serial = app.m_serial;
    // Named again: a wizard that ended before the system configuration page
    // went on never named the direct port.
    serial.SetPortName(page.GetPortName());
    serial.SetBaudRate(static_cast<uint32_t>(nBaudRate));
    serial.SetParity(static_cast<uint32_t>(nParity));
    serial.SetStopBits(static_cast<uint32_t>(nStopBits));
    serial.Open();
    app.SendClosingCommand();
    return true;
}
