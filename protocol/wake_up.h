#pragma once
// The wake-up on a command channel: a break, and the banner the instrument
// answers with, judged as the connection judges it.
#include <string>

#include "protocol/command_channel.h"

struct WakeUpAnswer {
    int nCode = 1;  // the banner's validation code (CCommandChannel::Validate)
    std::string strReplies;
    // A complete banner, one with an error report, or one without the
    // maker's name; the last is the boot firmware's when its own ending is
    // there.
    bool bAnswered = false;
    bool bErrorReport = false;
    bool bBootFirmware = false;
};

// Whether a banner's code is an instrument's answer.
inline bool IsAnsweringWakeUpCode(int nCode) { return nCode == 0 || nCode == 4 || nCode == 6; }

// The channel is open at the settings to try, and stays open.
WakeUpAnswer WakeUpOnChannel(CCommandChannel& channel);
