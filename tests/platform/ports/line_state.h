#pragma once
// A line state with the four settings the tests vary and the rest as a
// driver reports it.
#include <cstdint>

#include "platform/ports/comm_port.h"

inline platform::CommState LineState(uint32_t nBaudRate, uint8_t nByteSize, uint8_t nParity, uint8_t nStopBits) {
    platform::CommState state;
    state.nBaudRate = nBaudRate;
    state.nByteSize = nByteSize;
    state.nParity = nParity;
    state.nStopBits = nStopBits;
    return state;
}
