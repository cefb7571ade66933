/*
 * Holds FormatUtc and ParseUtc to exact texts in the extended and the compact form, over the years
 * 0000 to 9999. Good moments go through both functions, seconds outside those years must format to
 * an empty string, and malformed texts must parse to no value.
 */
#include "platform/utc_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(UtcTimeTest, BothFormsRoundTrip) {
    struct Case {
        int64_t nSeconds;
        const char* pszExtended;
        const char* pszCompact;
    };
    // Besides ordinary moments, the rows take in a leap day, the second before the epoch, and the
    // first and last seconds that have a text.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z", "19700101T000000Z"},
        {1798148405, "2026-12-24T21:40:05Z", "20261224T214005Z"},
        {1709208000, "2024-02-29T12:00:00Z", "20240229T120000Z"},
        {-1, "1969-12-31T23:59:59Z", "19691231T235959Z"},
        {253402300799, "9999-12-31T23:59:59Z", "99991231T235959Z"},
        {-62167219200, "0000-01-01T00:00:00Z", "00000101T000000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszExtended);
        EXPECT_EQ(platform::FormatUtc(c.nSeconds, false), c.pszExtended);
        EXPECT_EQ(platform::FormatUtc(c.nSeconds, true), c.pszCompact);
        // ParseUtc is not told which form it gets; it has to find out from the text.
        EXPECT_EQ(platform::ParseUtc(c.pszExtended), c.nSeconds);
        EXPECT_EQ(platform::ParseUtc(c.pszCompact), c.nSeconds);
    }
}

TEST(UtcTimeTest, MomentsOutsideFourDigitYearsHaveNoText) {
    // The first two lie one second beyond either end of the range; the other two are the limits of
    // the type, where careless date arithmetic would overflow.
    for (const int64_t nSeconds : {int64_t{253402300800}, int64_t{-62167219201}, INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(nSeconds);
        EXPECT_EQ(platform::FormatUtc(nSeconds, false), "");
        EXPECT_EQ(platform::FormatUtc(nSeconds, true), "");
    }
}

TEST(UtcTimeTest, AnythingElseIsNotAMoment) {
    const char* apszTexts[] = {
        "",
        "2026-12-24T21:40:05",        // no zone
        "2026-12-24T21:40:05+01:00",  // another zone
        "2026-12-24 21:40:05Z",
        "2026-12-24t21:40:05Z",
        "2026-12-24T21:40:05z",
        "2026-02-29T00:00:00Z",  // not a leap year
        "2026-04-31T00:00:00Z",
        "2026-13-01T00:00:00Z",
        "2026-00-10T00:00:00Z",
        "2026-12-00T00:00:00Z",
        "2026-12-24T24:00:00Z",
        "2026-12-24T21:60:00Z",
        "2026-12-24T21:40:60Z",
        "2026-12-24T214005Z",  // the two forms mixed
        "20261224T21:40:05Z",
        "+026-12-24T21:40:05Z",
        "2026-12-24T2 :40:05Z",
        "2026-12-24T21:40:05ZZ",
        "20261224T214005",
        "2026122 T214005Z",
    };
    for (const char* pszText : apszTexts) {
        SCOPED_TRACE(pszText);
        // Failure needs an empty optional, because -1 is itself a valid moment,
        // 1969-12-31T23:59:59Z.
        EXPECT_EQ(platform::ParseUtc(pszText), std::nullopt);
    }
}

}  // namespace
