#pragma once
// The tty controls of Linux behind the serial port. They live apart from the
// port because <asm/termbits.h>, the only header with termios2 (any baud
// rate), cannot be included together with <termios.h>. Every call returns
// false with errno set when the kernel refuses.
#include <cstdint>

#include "platform/ports/comm_port.h"

namespace platform {

// Raw mode at the state's rate (any rate), data bits, parity and stop bits;
// no flow control of either kind, modem status ignored, the receiver on, and
// reads that never wait. The caller has checked the state.
bool SetTtyLine(int nFd, const CommState& state);

// Overwrites the fields of the state the tty can tell: rate, data bits,
// parity, stop bits and the flow-control flags. The tty cannot tell one and
// a half stop bits from two, so the code the state holds decides between them.
bool GetTtyLine(int nFd, CommState& state);

bool SetTtyModemLines(int nFd, bool bDtr, bool bRts);
bool GetTtyQueueCounts(int nFd, uint32_t& nInQueue, uint32_t& nOutQueue);

// The driver's running counts of line errors since the device came up.
struct TtyErrorCounts {
    uint32_t nFrame = 0;
    uint32_t nParity = 0;
    uint32_t nOverrun = 0;        // the UART's own receiver
    uint32_t nBufferOverrun = 0;  // the driver's input buffer
    uint32_t nBreak = 0;
};
bool GetTtyErrorCounts(int nFd, TtyErrorCounts& counts);

bool FlushTtyInput(int nFd);
bool SetTtyBreak(int nFd, bool bOn);
// Further opens by programs without the privilege to override it fail.
bool SetTtyExclusive(int nFd, bool bExclusive);
// Whether the tty's exclusive flag is set; false when it cannot be read.
bool GetTtyExclusive(int nFd, bool& bExclusive);

// The serial driver's low-latency flag; drivers without the serial
// controls (pseudo-terminals, many USB drivers) refuse.
bool GetTtyLowLatency(int nFd, bool& bOn);
bool SetTtyLowLatency(int nFd, bool bOn);

}  // namespace platform
