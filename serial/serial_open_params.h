#pragma once
// What the serial device's Open needs to know: the port and its settings in
// the device-control block's codes, and the driver queue sizes.
#include <cstdint>

struct SerialOpenParams {
    const char* pszPortName = nullptr;
    uint32_t nBaudRate = 0;
    uint32_t nParity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint32_t nStopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint32_t nDataBits = 0;
    uint32_t nInQueueSize = 0;
    uint32_t nOutQueueSize = 0;  // also bounds each write
};
