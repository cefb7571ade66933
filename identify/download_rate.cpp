/*
 * Moves the instrument first and the link after it, with one channel opened at the old rate and
 * then at the new one.
 */
#include "identify/download_rate.h"

#include "protocol/command_channel.h"
#include "protocol/instrument_commands.h"
#include "protocol/settings_command.h"

bool ChangeDownloadRate(const SerialSettings& link, uint32_t nNewRate, bool bInBootCode) {
    CCommandChannel channel;
    channel.Open(link);
    channel.SendString(FormatSettingsCommand(nNewRate, link.nParity, link.nStopBits));
    channel.Read(CCommandChannel::kReadCommand, false);
    bool bGood = channel.Validate(true) == 0;
    if (bGood) {
        // The answer was read at the old rate, and only a good one moves the link.
        channel.Close();
        SerialSettings moved = link;
        moved.nBaudRate = nNewRate;
        channel.Open(moved);
        // In boot code the first answer alone decides the result, and nothing is sent at the new
        // rate.
        if (!bInBootCode) {
            channel.SendText(kCmdKeepSettings);
            channel.Read(CCommandChannel::kReadKeep, false);
            bGood = channel.Validate(true) == 0;
        }
    }
    channel.Close();
    return bGood;
}
