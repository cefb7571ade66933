#pragma once
// The move of the instrument on an open command channel to other line
// settings: the settings command at the settings it talks at now, the
// channel re-set to the new ones, and there the keep command, whose good
// answer says that the instrument moved and keeps them.
#include <functional>
#include <string>

#include "protocol/command_channel.h"
#include "protocol/serial_settings.h"

// How the instrument is told the settings.
enum class SettingsCommandForm {
    Full,      // "CB" and the baud, parity and stop-bits codes
    BaudOnly,  // "B" and the baud code: the boot firmware's form
    None,      // nothing is sent: the instrument talks at them already
};

// The command in the form for the settings; empty for None.
std::string SettingsCommandText(SettingsCommandForm eForm, const SerialSettings& settings);

struct SettingsMove {
    SerialSettings target;
    SettingsCommandForm eForm = SettingsCommandForm::Full;
    // A rate without a code of its own (300, found by the detection) would
    // go out as 9600's code and move the instrument away: no command is
    // sent. Only for an instrument that answers at the target's rate.
    bool bSkipUncodedRate = false;
    // A bad answer to the settings command ends the move. Not for the return
    // after an upgrade, which tries the keep at the new settings whatever the
    // answer: that alone tells whether the instrument moved.
    bool bCommandAnswerDecides = true;
    // The detection found the instrument at the target: its channel stays
    // open as it is.
    bool bReopen = true;
    // The boot code knows no keep command (it answers an error).
    bool bKeep = true;
};

struct SettingsMoveResult {
    int nCommandCode = 0;  // the settings command's validation code; 0 when none was sent
    bool bMoved = false;   // every answer that decides was good
};

// The channel is open at the instrument's present settings; at the end it is
// open at the target's (or as it was, without bReopen, or when the move
// ended at the settings command). fnOnAnswer, when given, is called after
// each answer has been read, for a caller that shows them.
SettingsMoveResult MoveInstrumentSettings(CCommandChannel& channel, const SettingsMove& move,
                                          const std::function<void()>& fnOnAnswer = {});
