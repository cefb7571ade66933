#pragma once
// The download rate: the rates the system configuration page offers, and the
// move of the instrument and the link to another rate.
#include <cstdint>

#include "protocol/rate_list.h"
#include "protocol/serial_settings.h"

// Tells the instrument on the link to take the new rate with the link's
// parity and stop bits and, unless it runs its boot code, to keep it. True
// when every answer was good.
bool ChangeDownloadRate(const SerialSettings& link, uint32_t nNewRate, bool bInBootCode);
