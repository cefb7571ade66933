#pragma once
// The frame format of one end of the serial line, and the code letters the
// instrument's settings commands use for it.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ports/comm_port.h"

struct SimLineSettings {
    uint32_t nBaudRate = 9600;
    uint8_t nByteSize = 8;
    uint8_t nParity = platform::NOPARITY;
    uint8_t nStopBits = platform::ONESTOPBIT;

    static SimLineSettings FromState(const platform::CommState& state) {
        return {state.nBaudRate, state.nByteSize, state.nParity, state.nStopBits};
    }
    uint64_t FrameNanos() const { return platform::FrameNanos(nBaudRate, nByteSize, nParity, nStopBits); }
    bool operator==(const SimLineSettings&) const = default;
};

// Settings-command letters: baud '1'..'8' (1200..115200), parity '1' none,
// '2' even, '3' odd, '4' space, '5' mark, stop bits '1' one, '2' two.
std::optional<uint32_t> BaudForCode(char chCode);
std::optional<uint8_t> ParityForCode(char chCode);
std::optional<uint8_t> StopBitsForCode(char chCode);
char CodeForBaud(uint32_t nBaudRate);  // '4' for a rate without a code
char CodeForParity(uint8_t nParity);
char CodeForStopBits(uint8_t nStopBits);
// "CB411" style text of the settings.
std::string SettingsCodeText(const SimLineSettings& settings);
std::string DescribeSettings(const SimLineSettings& settings);  // "9600 8N1"
