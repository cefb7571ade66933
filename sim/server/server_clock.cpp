/*
 * Passes on the base clock's time, except that between Hold and Release it stands still and moves
 * only through HoldAtAge. Both paths take the maximum with the last reading, so time never runs
 * backwards.
 */
#include "sim/server/server_clock.h"

#include <algorithm>

CSimServerClock::CSimServerClock(platform::CClock& base, double dSpeedFactor)
    : m_base(base), m_dSpeedFactor(dSpeedFactor > 0 ? dSpeedFactor : 1.0), m_nLastMicros(base.NowMicros()) {}

uint64_t CSimServerClock::NowMicros() const {
    if (!m_bHeld) {
        m_nLastMicros = std::max(m_nLastMicros, m_base.NowMicros());
    }
    return m_nLastMicros;
}

void CSimServerClock::Hold() { m_bHeld = true; }

void CSimServerClock::HoldAtAge(uint64_t nAgeRealNanos) {
    if (!m_bHeld) {
        return;
    }
    // At factor 2, an age of 3000000 ns is 6000 base microseconds.
    const uint64_t nNow = m_base.NowMicros();
    // Rounded down: the arrival is never taken for earlier than it was.
    const auto nAge = static_cast<uint64_t>(static_cast<double>(nAgeRealNanos) / 1000.0 * m_dSpeedFactor);
    m_nLastMicros = std::max(m_nLastMicros, nNow > nAge ? nNow - nAge : 0);
}

void CSimServerClock::Release() { m_bHeld = false; }
