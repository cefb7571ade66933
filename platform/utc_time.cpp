/*
 * Converts between Unix seconds and UTC text in a compact and an extended form, by splitting the
 * count into days and a second of the day. Both directions cover the years 0000 to 9999 and report
 * failure by an empty result. No leap seconds are counted.
 */
#include "platform/utc_time.h"

#include <chrono>
#include <cstdio>

namespace platform {

namespace {

using namespace std::chrono;

constexpr int64_t kSecondsPerDay = 86400;

// Days from the epoch to the first day of year 0000 and past the last of 9999.
const int64_t kFirstDay = sys_days(year(0) / January / 1).time_since_epoch().count();
const int64_t kEndDay = sys_days(year(10000) / January / 1).time_since_epoch().count();

// Rounds down where C++ rounds towards zero, for a positive divisor: -1 over 86400 gives day -1,
// not 0, while -86400 gives exactly -1.
int64_t FloorDiv(int64_t nValue, int64_t nDivisor) {
    const int64_t nQuotient = nValue / nDivisor;
    return nQuotient * nDivisor > nValue ? nQuotient - 1 : nQuotient;
}

// Reads exactly nDigits decimal digits at nPos.
bool Digits(const std::string& strText, size_t nPos, size_t nDigits, int& nValue) {
    if (nPos + nDigits > strText.size()) {
        return false;
    }
    nValue = 0;
    // Checked by hand so that signs and spaces are refused.
    for (size_t i = nPos; i < nPos + nDigits; ++i) {
        if (strText[i] < '0' || strText[i] > '9') {
            return false;
        }
        nValue = nValue * 10 + (strText[i] - '0');
    }
    return true;
}

}  // namespace

std::string FormatUtc(int64_t nUnixSeconds, bool bCompact) {
    const int64_t nDay = FloorDiv(nUnixSeconds, kSecondsPerDay);
    // Keeps the year at four digits, which the fixed lengths in ParseUtc rely on.
    if (nDay < kFirstDay || nDay >= kEndDay) {
        return {};
    }
    // Lies in 0 to 86399 even before 1970: -1 is second 86399 of day -1, or 1969-12-31T23:59:59Z.
    const int64_t nSecondOfDay = nUnixSeconds - nDay * kSecondsPerDay;
    const year_month_day date{sys_days(days(nDay))};
    char szText[32];
    std::snprintf(szText, sizeof szText, bCompact ? "%04d%02u%02uT%02d%02d%02dZ" : "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(nSecondOfDay / 3600), static_cast<int>(nSecondOfDay / 60 % 60),
                  static_cast<int>(nSecondOfDay % 60));
    return szText;
}

std::optional<int64_t> ParseUtc(const std::string& strText) {
    // The length alone picks the form: 19700102T030405Z has 16 characters, 1970-01-02T03:04:05Z
    // has 20. It also keeps the fixed positions below inside the text.
    const bool bCompact = strText.size() == 16;
    if (!bCompact && strText.size() != 20) {
        return std::nullopt;
    }
    // Where each field starts, and the separators of the extended form.
    const size_t nMonthPos = bCompact ? 4 : 5;
    const size_t nDayPos = bCompact ? 6 : 8;
    const size_t nTimePos = bCompact ? 8 : 10;
    const size_t nMinutePos = bCompact ? 11 : 14;
    const size_t nSecondPos = bCompact ? 13 : 17;
    if (strText[nTimePos] != 'T' || strText.back() != 'Z') {
        return std::nullopt;
    }
    if (!bCompact && (strText[4] != '-' || strText[7] != '-' || strText[13] != ':' || strText[16] != ':')) {
        return std::nullopt;
    }
    int nYear = 0, nMonth = 0, nDayOfMonth = 0, nHour = 0, nMinute = 0, nSecond = 0;
    if (!Digits(strText, 0, 4, nYear) || !Digits(strText, nMonthPos, 2, nMonth) ||
        !Digits(strText, nDayPos, 2, nDayOfMonth) || !Digits(strText, nTimePos + 1, 2, nHour) ||
        !Digits(strText, nMinutePos, 2, nMinute) || !Digits(strText, nSecondPos, 2, nSecond)) {
        return std::nullopt;
    }
    const year_month_day date{year(nYear), month(static_cast<unsigned>(nMonth)),
                              day(static_cast<unsigned>(nDayOfMonth))};
    // ok() refuses dates such as 30 February, and a leap second written as 60 is refused too.
    if (!date.ok() || nHour > 23 || nMinute > 59 || nSecond > 59) {
        return std::nullopt;
    }
    const int64_t nDay = sys_days(date).time_since_epoch().count();
    // For 1970-01-02T03:04:05Z this is 86400 + 10800 + 240 + 5 = 97445.
    return nDay * kSecondsPerDay + nHour * 3600 + nMinute * 60 + nSecond;
}

}  // namespace platform
