#pragma once
// Moments as ISO 8601 UTC text, for records that name when something was taken.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// "2026-12-24T21:40:05Z", or compact "20261224T214005Z" (fit for a file
// name). Empty for a moment outside the years 0000 to 9999.
std::string FormatUtc(int64_t nUnixSeconds, bool bCompact);

// Either form of FormatUtc back to seconds since the epoch; nullopt for any
// other text, including impossible dates and times.
std::optional<int64_t> ParseUtc(const std::string& strText);

}  // namespace platform
