/*
 * Measures elapsed time as the difference between the monotonic clock and the reading saved by
 * Start, and derives the remaining time and expiry moment from it. Results are clamped to 32 bits.
 */
#include "protocol/stopwatch.h"

#include <algorithm>
#include <limits>

#include "platform/clock.h"

namespace {

// Wide arithmetic, so a stopwatch left running for weeks saturates instead
// of wrapping.
int32_t Saturate(int64_t nValue) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(nValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

CStopwatch::CStopwatch(int32_t nLimit, bool bStart) : m_nLimit(nLimit) {
    if (bStart) {
        Start();
    }
}

CStopwatch::~CStopwatch() = default;

// Calling it again restarts the measurement from now.
void CStopwatch::Start() {
    m_nStartMillis = platform::GetMonotonicMillis();
    m_bStarted = true;
}

int32_t CStopwatch::Elapsed() const {
    if (!m_bStarted) {
        return 0;
    }
    return Saturate(static_cast<int64_t>(platform::GetMonotonicMillis() - m_nStartMillis));
}

int32_t CStopwatch::Remaining() const {
    if (m_nLimit == 0) {
        return std::numeric_limits<int32_t>::max();
    }
    // Before Start, Elapsed is 0 and the whole limit remains.
    return Saturate(static_cast<int64_t>(m_nLimit) - Elapsed());
}

uint64_t CStopwatch::ExpiryMicros() const {
    if (m_nLimit == 0 || !m_bStarted) {
        return UINT64_MAX;
    }
    // A negative limit has expired at the start itself. Started at 2000 with limit 500, the result
    // is 2500000.
    return m_nLimit < 0 ? m_nStartMillis * 1000 : (m_nStartMillis + static_cast<uint64_t>(m_nLimit)) * 1000;
}

void CStopwatch::Clear() {
    m_bStarted = false;
    m_nStartMillis = 0;
}
