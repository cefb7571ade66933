#pragma once
// The line both serial classes open with: the given speed and framing, binary,
// no flow control of either kind, DTR and RTS raised, no abort on errors.
#include <cstdint>

#include "platform/ports/comm_port.h"

void SetPlainLineState(platform::CommState& state, uint32_t nBaudRate, uint32_t nDataBits, uint32_t nParity,
                       uint32_t nStopBits);
