#include "protocol/settings_move.h"

#include <string>

#include "protocol/instrument_commands.h"
#include "protocol/settings_command.h"

std::string SettingsCommandText(SettingsCommandForm eForm, const SerialSettings& settings) {
    switch (eForm) {
        case SettingsCommandForm::Full:
            return FormatSettingsCommand(settings.nBaudRate, settings.nParity, settings.nStopBits);
        case SettingsCommandForm::BaudOnly: return FormatBaudCommand(settings.nBaudRate);
        case SettingsCommandForm::None: break;
    }
    return {};
}

SettingsMoveResult MoveInstrumentSettings(CCommandChannel& channel, const SettingsMove& move,
                                          const std::function<void()>& fnOnAnswer) {
    SettingsMoveResult result;
    const std::string strCommand = move.bSkipUncodedRate && !HasBaudRateCode(move.target.nBaudRate)
                                       ? std::string()
                                       : SettingsCommandText(move.eForm, move.target);
    if (!strCommand.empty()) {
        channel.SendString(strCommand);
        channel.Read(CCommandChannel::kReadCommand, false);
        result.nCommandCode = channel.Validate(true);
        if (fnOnAnswer) {
            fnOnAnswer();
        }
        if (move.bCommandAnswerDecides && result.nCommandCode != 0) {
            return result;
        }
    }
    if (move.bReopen) {
        channel.Close();
        channel.Open(move.target);
    }
    if (!move.bKeep) {
        result.bMoved = true;
        return result;
    }
    channel.SendText(kCmdKeepSettings);
    channel.Read(CCommandChannel::kReadKeep, false);
    if (fnOnAnswer) {
        fnOnAnswer();
    }
    result.bMoved = channel.Validate(true) == 0;
    return result;
}
