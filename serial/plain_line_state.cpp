/*
 * Fills in the settings of a plain serial line, taking speed and framing from the caller and
 * fixing the rest.
 */
#include "serial/plain_line_state.h"

// Fields not assigned here keep their values, so the caller reads the port's current state first,
// as CSerial::Open does.
void SetPlainLineState(platform::CommState& state, uint32_t nBaudRate, uint32_t nDataBits, uint32_t nParity,
                       uint32_t nStopBits) {
    state.nBaudRate = nBaudRate;
    state.nByteSize = static_cast<uint8_t>(nDataBits);
    state.nParity = static_cast<uint8_t>(nParity);
    state.nStopBits = static_cast<uint8_t>(nStopBits);
    state.bBinary = true;
    state.bOutxCtsFlow = false;
    state.bOutxDsrFlow = false;
    state.nDtrControl = platform::DTR_CONTROL_ENABLE;
    state.bDsrSensitivity = false;
    state.bOutX = false;
    state.bInX = false;
    state.nRtsControl = platform::RTS_CONTROL_ENABLE;
    state.bAbortOnError = false;
}
