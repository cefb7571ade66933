#include <cctype>
#include <cstdint>
#include <cstdio>

#include "session/upgrade_app.h"
#include "protocol/instrument_commands.h"
#include "upgrade/upgrade_engine.h"

namespace {

constexpr size_t kMemoryLineSize = 80;

int HexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    const int nUpper = std::toupper(static_cast<unsigned char>(ch));
    return nUpper >= 'A' && nUpper <= 'F' ? nUpper - 'A' + 10 : -1;
}

}  // namespace

bool CUpgradeEngine::ReadMemoryBlock(uint32_t nAddress) {
    CSerial& serial = m_app.m_serial;
    serial.WriteString(kCmdGetBlock);
    WaitForAnswer(kAccessWordPrompt);
    char szAddress[8];
    std::snprintf(szAddress, sizeof szAddress, kBlockAddressFormat, static_cast<unsigned>(nAddress & 0xFFFF));
    serial.WriteString(szAddress);
    WaitForAnswer('\n');

    // A line that is cut short or incomplete would put made-up bytes into
    // the calibration: the whole block is then refused.
    char szLine[kMemoryLineSize];
    for (int nLine = 0; nLine < kBlockLines; ++nLine) {
        if (serial.ReadLine(szLine, sizeof szLine) == nullptr ||
            !TakeMemoryLine(szLine, static_cast<size_t>(nLine) * kBlockLineBytes)) {
            return false;
        }
    }
    // The line after the data (its sum) is read and not used.
    serial.ReadLine(szLine, sizeof szLine);
    return true;
}

bool CUpgradeEngine::TakeMemoryLine(const char* pszLine, size_t nPosition) {
    const char* p = pszLine;
    for (int nField = 0; nField < kBlockLineBytes; ++nField) {
        while (*p == ' ') {
            ++p;
        }
        if (HexDigitValue(*p) < 0) {
            return false;
        }
        unsigned nValue = 0;
        for (; HexDigitValue(*p) >= 0; ++p) {
            nValue = nValue * 16 + static_cast<unsigned>(HexDigitValue(*p));
        }
        // Fields end at a blank; anything else is not a memory line.
        if (*p != ' ' && *p != '\0') {
            return false;
        }
        m_block[nPosition + static_cast<size_t>(nField)] = static_cast<uint8_t>(nValue);
    }
    return true;
}
