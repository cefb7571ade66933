#include "protocol/wake_up.h"

namespace {

// How the boot firmware's banner ends: its prompt after a line of its own.
constexpr const char kBootFirmwareEnding[] = "*\r\n>";

bool EndsWith(const std::string& strText, const std::string& strEnd) {
    return strText.size() >= strEnd.size() &&
           strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

}  // namespace

WakeUpAnswer WakeUpOnChannel(CCommandChannel& channel) {
    channel.SendBreak();
    channel.Read(CCommandChannel::kReadWakeup, false);
    WakeUpAnswer answer;
    channel.GetResponse(answer.strReplies);
    answer.nCode = channel.Validate(false);
    answer.bAnswered = IsAnsweringWakeUpCode(answer.nCode);
    answer.bErrorReport = answer.nCode == 4;
    answer.bBootFirmware = answer.nCode == 6 && EndsWith(answer.strReplies, kBootFirmwareEnding);
    return answer;
}
