/*
 * Reads version and serial numbers out of text lines and writes versions back as text. Both
 * version parsers share ReadTwoNumbers and may have changed nMajor even when they return false, so
 * their outputs count only after true.
 */
#include "protocol/firmware_version.h"

#include <cstdio>
#include <cstring>

#include "protocol/decimal_text.h"
#include "protocol/instrument_commands.h"

namespace {

constexpr const char* kVersionLabel = "CPU Firmware:";

void SkipSpace(const char*& psz) {
    while (*psz == ' ' || (*psz >= '\t' && *psz <= '\r')) {
        ++psz;
    }
}

bool ReadTwoNumbers(const char*& psz, int& nMajor, int& nMinor) {
    if (!ReadDecimalInt(psz, nMajor) || *psz != '.') {
        return false;
    }
    ++psz;
    // The minor part is read as a whole number, not a decimal fraction: "8.05" gives 5 and "16.3"
    // gives 3.
    return ReadDecimalInt(psz, nMinor);
}

}  // namespace

bool ParseFirmwareVersionLine(const char* pszLine, int& nMajor, int& nMinor) {
    const char* psz = pszLine;
    SkipSpace(psz);
    if (std::strncmp(psz, kVersionLabel, std::strlen(kVersionLabel)) != 0) {
        return false;
    }
    psz += std::strlen(kVersionLabel);
    return ReadTwoNumbers(psz, nMajor, nMinor);
}

std::string FirmwareVersionText(int nMajor, int nMinor) {
    char szText[32];
    std::snprintf(szText, sizeof szText, "%d.%02d", nMajor, nMinor);
    return szText;
}

bool ParsePackageVersion(const char* pszText, int& nMajor, int& nMinor) {
    const char* psz = pszText;
    if (!ReadTwoNumbers(psz, nMajor, nMinor)) {
        return false;
    }
    // White space may follow the numbers, anything else is refused: "16.30b" fails.
    SkipSpace(psz);
    return *psz == '\0';
}

void ParseSerialNumberLine(const char* pszLine, int& nSerialNumber) {
    if (std::strstr(pszLine, kSerialNumberLabel) == nullptr) {
        return;
    }
    // The label holds no digits, so it cannot be mistaken for the number. A number too large for
    // an int leaves nSerialNumber unchanged.
    const char* pszDigit = std::strpbrk(pszLine, "0123456789");
    int nValue = 0;
    if (pszDigit != nullptr && ReadDecimalInt(pszDigit, nValue)) {
        nSerialNumber = nValue;
    }
}
