/*
 * Opens a command channel at the link's present settings, lets MoveInstrumentSettings make the
 * change through it, and closes the channel whether or not that worked.
 */
#include "identify/download_rate.h"

#include "protocol/command_channel.h"
#include "protocol/settings_move.h"

bool ChangeDownloadRate(const SerialSettings& link, uint32_t nNewRate, bool bInBootCode) {
    CCommandChannel channel;
    channel.Open(link);
    SettingsMove move;
    move.target = link;
    move.target.nBaudRate = nNewRate;
    move.bKeep = !bInBootCode;
    const bool bGood = MoveInstrumentSettings(channel, move).bMoved;
    channel.Close();
    return bGood;
}
