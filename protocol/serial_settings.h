#pragma once
// The link's settings as the pages and the application hold them.
#include <cstdint>
#include <string>

enum SerialParity : uint32_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
enum SerialStopBits : uint32_t { kStopBitsOne = 0, kStopBitsOneAndHalf = 1, kStopBitsTwo = 2 };

// The parity code's name as the pages show it; empty for a code that is none.
inline const char* ParityName(int32_t nParity) {
    constexpr const char* kNames[] = {"None", "Odd", "Even", "Mark", "Space"};
    return nParity >= 0 && nParity < 5 ? kNames[nParity] : "";
}

// The link always carries eight data bits.
inline constexpr uint32_t kSerialDataBits = 8;

struct SerialSettings {
    std::string strPortName;  // "COM" and the port's number
    uint32_t nBaudRate = 0;   // bits per second
    uint32_t nParity = kParityNone;
    uint32_t nStopBits = kStopBitsOne;
};
