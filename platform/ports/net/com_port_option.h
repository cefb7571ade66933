#pragma once
// The Telnet com-port option: the commands a client sends, the server's
// answers (the command plus 100), and the line settings in its codes.
#include <cstdint>
#include <string>

namespace platform::comport {

constexpr uint8_t SIGNATURE = 0;
constexpr uint8_t SET_BAUDRATE = 1;
constexpr uint8_t SET_DATASIZE = 2;
constexpr uint8_t SET_PARITY = 3;
constexpr uint8_t SET_STOPSIZE = 4;
constexpr uint8_t SET_CONTROL = 5;
constexpr uint8_t NOTIFY_LINESTATE = 6;
constexpr uint8_t NOTIFY_MODEMSTATE = 7;
constexpr uint8_t FLOWCONTROL_SUSPEND = 8;
constexpr uint8_t FLOWCONTROL_RESUME = 9;
constexpr uint8_t SET_LINESTATE_MASK = 10;
constexpr uint8_t SET_MODEMSTATE_MASK = 11;
constexpr uint8_t PURGE_DATA = 12;
constexpr uint8_t kCommandCount = 13;
constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
constexpr uint8_t CONTROL_REQUEST_FLOW = 0;
constexpr uint8_t CONTROL_FLOW_NONE = 1;
constexpr uint8_t CONTROL_FLOW_XONXOFF = 2;
constexpr uint8_t CONTROL_FLOW_HARDWARE = 3;
constexpr uint8_t CONTROL_REQUEST_BREAK = 4;
constexpr uint8_t CONTROL_BREAK_ON = 5;
constexpr uint8_t CONTROL_BREAK_OFF = 6;
constexpr uint8_t CONTROL_REQUEST_DTR = 7;
constexpr uint8_t CONTROL_DTR_ON = 8;
constexpr uint8_t CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_REQUEST_RTS = 10;
constexpr uint8_t CONTROL_RTS_ON = 11;
constexpr uint8_t CONTROL_RTS_OFF = 12;
constexpr uint8_t CONTROL_REQUEST_INBOUND_FLOW = 13;
constexpr uint8_t CONTROL_INBOUND_FLOW_NONE = 14;
constexpr uint8_t CONTROL_INBOUND_FLOW_XONXOFF = 15;
constexpr uint8_t CONTROL_INBOUND_FLOW_HARDWARE = 16;

// PURGE-DATA values: the access server's buffer toward the client
// ("receive"), toward the device ("transmit"), or both.
constexpr uint8_t PURGE_RECEIVE = 1;
constexpr uint8_t PURGE_TRANSMIT = 2;
constexpr uint8_t PURGE_BOTH = 3;

// NOTIFY-LINESTATE bits.
constexpr uint8_t LINESTATE_OVERRUN = 0x02;
constexpr uint8_t LINESTATE_PARITY = 0x04;
constexpr uint8_t LINESTATE_FRAMING = 0x08;
constexpr uint8_t LINESTATE_BREAK = 0x10;

// NOTIFY-MODEMSTATE bits: the lines the device drives, and beneath them
// which of those changed since the last notification.
constexpr uint8_t MODEMSTATE_CD = 0x80;
constexpr uint8_t MODEMSTATE_RI = 0x40;
constexpr uint8_t MODEMSTATE_DSR = 0x20;
constexpr uint8_t MODEMSTATE_CTS = 0x10;
constexpr uint8_t MODEMSTATE_LINES = 0xF0;

// Rates are four bytes, most significant first; 0 asks for the value.
inline std::string WireRate(uint32_t nRate) {
    return {static_cast<char>(nRate >> 24), static_cast<char>(nRate >> 16), static_cast<char>(nRate >> 8),
            static_cast<char>(nRate)};
}
inline uint32_t RateFromWire(const std::string& strValue) {
    uint32_t nRate = 0;
    for (size_t i = 0; i < 4 && i < strValue.size(); ++i) {
        nRate = nRate << 8 | static_cast<uint8_t>(strValue[i]);
    }
    return nRate;
}

// Parity: NOPARITY..SPACEPARITY are 1..5 on the wire, 0 asks for the value.
constexpr uint8_t WireParity(uint8_t nParity) { return static_cast<uint8_t>(nParity + 1); }
constexpr bool ParityFromWire(uint8_t nWire, uint8_t& nParity) {
    if (nWire < 1 || nWire > 5) {
        return false;
    }
    nParity = static_cast<uint8_t>(nWire - 1);
    return true;
}

// Stop size: 1 one, 2 two, 3 one and a half (ONESTOPBIT 0, ONE5STOPBITS 1,
// TWOSTOPBITS 2 here).
constexpr uint8_t WireStopSize(uint8_t nStopBits) { return nStopBits == 1 ? 3 : nStopBits == 2 ? 2 : 1; }
constexpr bool StopSizeFromWire(uint8_t nWire, uint8_t& nStopBits) {
    switch (nWire) {
        case 1: nStopBits = 0; return true;
        case 2: nStopBits = 2; return true;
        case 3: nStopBits = 1; return true;
        default: return false;
    }
}

}  // namespace platform::comport
