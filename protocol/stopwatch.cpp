#include "protocol/stopwatch.h"

#include <algorithm>
#include <limits>

#include "platform/clock.h"

namespace {

// Wide arithmetic, so a stopwatch left running for weeks (or a clock set
// back) saturates instead of wrapping.
int32_t Saturate(int64_t nValue) {
    return static_cast<int32_t>(std::clamp<int64_t>(nValue, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

CStopwatch::CStopwatch(int32_t nLimit, bool bStart) : m_nLimit(nLimit) {
    if (bStart) {
        Start();
    }
}

CStopwatch::~CStopwatch() = default;

void CStopwatch::Start() {
    const platform::TimeOfDay now = platform::GetTimeOfDay();
    m_nStartSeconds = now.nSeconds;
    m_nStartMilliseconds = now.nMilliseconds;
}

int32_t CStopwatch::Elapsed() const {
    if (!IsStarted()) {
        return 0;
    }
    const platform::TimeOfDay now = platform::GetTimeOfDay();
    return Saturate((static_cast<int64_t>(now.nSeconds) - m_nStartSeconds) * 1000 +
                    (static_cast<int64_t>(now.nMilliseconds) - m_nStartMilliseconds));
}

int32_t CStopwatch::Remaining() const {
    if (m_nLimit == 0) {
        return std::numeric_limits<int32_t>::max();
    }
    return Saturate(static_cast<int64_t>(m_nLimit) - Elapsed());
}

void CStopwatch::Clear() {
    m_nStartSeconds = 0;
    m_nStartMilliseconds = 0;
}
