/*
 * Translates line settings between their numeric values and the one-character codes of the
 * settings commands, working from two small tables. Decoding is strict and gives nothing for an
 * unknown code, while encoding gives a character for every input and falls back to a default.
 */
#include "sim/line_settings.h"

namespace {

// The position is the code: index 0 answers to '1'. The order must therefore stay, and another
// rate also needs the range check in BaudForCode widened.
constexpr uint32_t kBaudByCode[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

struct ParityCode {
    char chCode;
    uint8_t nParity;
    char chLetter;
};
constexpr ParityCode kParityCodes[] = {
    {'1', platform::NOPARITY, 'N'},    {'2', platform::EVENPARITY, 'E'}, {'3', platform::ODDPARITY, 'O'},
    {'4', platform::SPACEPARITY, 'S'}, {'5', platform::MARKPARITY, 'M'},
};

}  // namespace

std::optional<uint32_t> BaudForCode(char chCode) {
    if (chCode < '1' || chCode > '8') {
        return std::nullopt;
    }
    return kBaudByCode[chCode - '1'];
}

std::optional<uint8_t> ParityForCode(char chCode) {
    for (const ParityCode& code : kParityCodes) {
        if (code.chCode == chCode) {
            return code.nParity;
        }
    }
    return std::nullopt;
}

std::optional<uint8_t> StopBitsForCode(char chCode) {
    if (chCode == '1') {
        return platform::ONESTOPBIT;
    }
    if (chCode == '2') {
        return platform::TWOSTOPBITS;
    }
    return std::nullopt;
}

char CodeForBaud(uint32_t nBaudRate) {
    for (size_t i = 0; i < std::size(kBaudByCode); ++i) {
        if (kBaudByCode[i] == nBaudRate) {
            return static_cast<char>('1' + i);
        }
    }
    return '4';
}

char CodeForParity(uint8_t nParity) {
    for (const ParityCode& code : kParityCodes) {
        if (code.nParity == nParity) {
            return code.chCode;
        }
    }
    return '1';
}

// Anything but two stop bits becomes '1', so 1.5 stop bits do not survive a round trip.
char CodeForStopBits(uint8_t nStopBits) { return nStopBits == platform::TWOSTOPBITS ? '2' : '1'; }

// Three characters in the order baud, parity, stop bits: 9600 8N1 gives "411". The byte size is
// not part of it.
std::string SettingsCodeText(const SimLineSettings& settings) {
    return {CodeForBaud(settings.nBaudRate), CodeForParity(settings.nParity), CodeForStopBits(settings.nStopBits)};
}

std::string DescribeSettings(const SimLineSettings& settings) {
    // Stays '?' when the parity value is not in the table.
    char chParity = '?';
    for (const ParityCode& code : kParityCodes) {
        if (code.nParity == settings.nParity) {
            chParity = code.chLetter;
        }
    }
    const char* pszStop = settings.nStopBits == platform::TWOSTOPBITS    ? "2"
                          : settings.nStopBits == platform::ONE5STOPBITS ? "1.5"
                                                                         : "1";
    return std::to_string(settings.nBaudRate) + " " + std::to_string(settings.nByteSize) + chParity + pszStop;
}
