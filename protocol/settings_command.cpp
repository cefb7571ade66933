/*
 * Builds the serial-settings commands by translating each setting into a code letter through a
 * small table and placing the letters in the command formats. Values without an entry silently
 * take the table's default, so a caller that must not send a wrong rate asks HasBaudRateCode
 * first.
 */
#include "protocol/settings_command.h"

#include <cstdio>
#include <span>

#include "protocol/instrument_commands.h"
#include "protocol/serial_settings.h"

namespace {

struct CodeEntry {
    uint32_t nValue;
    char cCode;
};

constexpr CodeEntry kBaudRateCodes[] = {
    {1200, '1'}, {2400, '2'}, {4800, '3'}, {9600, '4'}, {19200, '5'}, {38400, '6'}, {57600, '7'}, {115200, '8'},
};
constexpr char kDefaultBaudRateCode = '4';

// The instrument orders its parity codes differently from the line's codes.
constexpr CodeEntry kParityCodes[] = {
    {kParityNone, '1'}, {kParityEven, '2'}, {kParityOdd, '3'}, {kParitySpace, '4'}, {kParityMark, '5'},
};
constexpr char kDefaultParityCode = '1';

// The instrument knows no one and a half stop bits; it gets one.
constexpr CodeEntry kStopBitsCodes[] = {
    {kStopBitsOne, '1'},
    {kStopBitsTwo, '2'},
};
constexpr char kDefaultStopBitsCode = '1';

// Scans in order and returns the first match; the result does not tell a real match from the
// default.
char LookUp(std::span<const CodeEntry> table, uint32_t nValue, char cDefault) {
    for (const CodeEntry& entry : table) {
        if (entry.nValue == nValue) {
            return entry.cCode;
        }
    }
    return cDefault;
}

}  // namespace

char BaudRateCode(uint32_t nBaudRate) { return LookUp(kBaudRateCodes, nBaudRate, kDefaultBaudRateCode); }

// Searches the table itself, because BaudRateCode returns '4' both for 9600 and for an unknown
// rate.
bool HasBaudRateCode(uint32_t nBaudRate) {
    for (const CodeEntry& entry : kBaudRateCodes) {
        if (entry.nValue == nBaudRate) {
            return true;
        }
    }
    return false;
}

char ParityCode(uint32_t nParity) { return LookUp(kParityCodes, nParity, kDefaultParityCode); }

char StopBitsCode(uint32_t nStopBits) { return LookUp(kStopBitsCodes, nStopBits, kDefaultStopBitsCode); }

// For 19200 baud, even parity and one stop bit the codes are '5', '2' and '1', giving "CB521" and
// the carriage return.
std::string FormatSettingsCommand(uint32_t nBaudRate, uint32_t nParity, uint32_t nStopBits) {
    char szCommand[16];
    std::snprintf(szCommand, sizeof szCommand, kCmdSettingsFormat, BaudRateCode(nBaudRate), ParityCode(nParity),
                  StopBitsCode(nStopBits));
    return szCommand;
}

std::string FormatBaudCommand(uint32_t nBaudRate) {
    char szCommand[8];
    std::snprintf(szCommand, sizeof szCommand, kCmdBaudFormat, BaudRateCode(nBaudRate));
    return szCommand;
}
