#include "identify/download_rate.h"

#include <iterator>

#include "protocol/command_channel.h"
#include "protocol/instrument_commands.h"
#include "protocol/settings_command.h"

namespace {

constexpr int32_t kRates[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600, 300};
constexpr int kDefaultIndex = 4;
constexpr int32_t kDefaultRate = 9600;

}  // namespace

int RateToIndex(int32_t nRate) {
    for (int nIndex = 0; nIndex < static_cast<int>(std::size(kRates)); ++nIndex) {
        if (kRates[nIndex] == nRate) {
            return nIndex;
        }
    }
    return kDefaultIndex;
}

int32_t IndexToRate(int nIndex) {
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(kRates))) {
        return kDefaultRate;
    }
    return kRates[nIndex];
}

bool ChangeDownloadRate(const SerialSettings& link, uint32_t nNewRate, bool bInBootCode) {
    CCommandChannel channel;
    channel.Open(link);
    channel.SendString(FormatSettingsCommand(nNewRate, link.nParity, link.nStopBits));
    channel.Read(CCommandChannel::kReadCommand, false);
    bool bGood = channel.Validate(true) == 0;
    if (bGood) {
        channel.Close();
        SerialSettings moved = link;
        moved.nBaudRate = nNewRate;
        channel.Open(moved);
        if (!bInBootCode) {
            channel.SendText(kCmdKeepSettings);
            channel.Read(CCommandChannel::kReadKeep, false);
            bGood = channel.Validate(true) == 0;
        }
    }
    channel.Close();
    return bGood;
}
