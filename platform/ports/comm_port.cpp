/*
 * Works out how long a character takes on the line and checks line settings before a port uses
 * them.
 */
#include "platform/ports/comm_port.h"

#include "platform/last_error.h"

namespace platform {

uint64_t FrameNanos(uint32_t nBaudRate, uint8_t nByteSize, uint8_t nParity, uint8_t nStopBits) {
    if (nBaudRate == 0) {
        return 0;
    }
    // In half bits, so one and a half stop bits stay exact.
    uint64_t nHalfBits = 2 * (1 + uint64_t{nByteSize});
    if (nParity != NOPARITY) {
        nHalfBits += 2;
    }
    nHalfBits += nStopBits == TWOSTOPBITS ? 4 : nStopBits == ONE5STOPBITS ? 3 : 2;
    // A half bit lasts 500,000,000 / baud nanoseconds: 8 data bits, no parity and one stop bit
    // make 20 half bits, 1,041,666 ns at 9600 baud.
    return nHalfBits * 500'000'000ull / nBaudRate;
}

bool CheckLineState(const CommState& state) {
    if (state.nBaudRate == 0 || state.nByteSize < 5 || state.nByteSize > 8 || state.nParity > SPACEPARITY ||
        state.nStopBits > TWOSTOPBITS || (state.nStopBits == ONE5STOPBITS && state.nByteSize != 5)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace platform
