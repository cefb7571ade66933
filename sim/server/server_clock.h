#pragma once
// The clock of the simulator program's instrument: the program's own clock,
// except while a client's bytes are handed to the instrument. A device
// server's line starts carrying bytes the moment they reach it, while the
// program's turn comes a wake-up later; an instrument that took them at the
// turn would answer that much late. So during the turn the clock stands
// where it last read, and moves on to each piece's arrival as the piece is
// handed over. It never goes back.
#include <cstdint>

#include "platform/clock.h"

class CSimServerClock final : public platform::CClock {
public:
    // The base clock runs dSpeedFactor times faster than real time.
    CSimServerClock(platform::CClock& base, double dSpeedFactor);

    uint64_t NowMicros() const override;
    uint32_t GetTickCount() const override { return m_base.GetTickCount(); }
    platform::TimeOfDay GetTimeOfDay() const override { return m_base.GetTimeOfDay(); }
    int64_t GetCalendarSeconds() const override { return m_base.GetCalendarSeconds(); }
    void Sleep(uint32_t nMilliseconds) override { m_base.Sleep(nMilliseconds); }
    void Idle() override { m_base.Idle(); }
    void IdleUntil(uint64_t nUntilMicros) override { m_base.IdleUntil(nUntilMicros); }

    // From here to Release the clock stands where it last read.
    void Hold();
    // While held: on to nAgeRealNanos of real time before the base clock's
    // now, unless it already stands later.
    void HoldAtAge(uint64_t nAgeRealNanos);
    void Release();

private:
    platform::CClock& m_base;
    double m_dSpeedFactor;
    mutable uint64_t m_nLastMicros = 0;
    bool m_bHeld = false;
};
