#pragma once
// A wait that ends well after the moment it was due (the process was not
// running, on a real clock that a speed factor makes fast) may have let the
// limit of a read pass while an answer came in time. Such a read looks at the
// line once more before the limit counts; a punctual wait, as every wait on
// the virtual clock is, leaves the limit exact.
#include <cstdint>

#include "platform/clock.h"

// One millisecond of the clock's time: more than a virtual idle moves at once.
constexpr uint64_t kLateWakeMicros = 1000;

inline bool WokeLate(uint64_t nDueMicros) {
    const uint64_t nNow = platform::Clock().NowMicros();
    return nNow > nDueMicros && nNow - nDueMicros > kLateWakeMicros;
}
