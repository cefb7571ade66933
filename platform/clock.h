#pragma once
// Every wait, sleep, time-out and time stamp of the program goes through the
// current clock, so tests can run on virtual time, exactly and instantly.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/wake_lead.h"

namespace platform {

struct IdleWake;

struct TimeOfDay {
    uint32_t nSeconds = 0;  // seconds of the day's clock (since the epoch)
    uint16_t nMilliseconds = 0;
};

// Something that will change state at a known moment (a byte arriving on a
// simulated line); the virtual clock's idle stops there instead of passing it.
class CClockClient {
public:
    static constexpr uint64_t kNoEvent = UINT64_MAX;
    virtual ~CClockClient() = default;
    virtual uint64_t NextEventMicros() const = 0;
    // When a byte already on its way to the host next becomes readable for
    // it. Events before it only change the client's own state, which it
    // catches up on when next asked; a real clock need not wake for each of
    // them.
    virtual uint64_t NextHostEventMicros() const { return NextEventMicros(); }
    // When a byte on its way to the host ends the read that waits for it
    // (what the read waits for is the client's to know), or the last byte on
    // its way when none does. The bytes before it are taken together then.
    virtual uint64_t AwaitedHostEventMicros() const { return NextHostEventMicros(); }
    // The earliest a new answer may become readable for the host once the
    // client's events before it have run: it starts no sooner than the
    // instrument's own delay after what it answers. A real clock need not
    // wake before it.
    virtual uint64_t EarliestAnswerMicros() const { return NextEventMicros(); }
};

class CClock {
public:
    virtual ~CClock() = default;
    // Microseconds since the clock was made; never goes back.
    virtual uint64_t NowMicros() const = 0;
    // Milliseconds since "start-up", 32 bits, wrapping.
    virtual uint32_t GetTickCount() const = 0;
    virtual TimeOfDay GetTimeOfDay() const = 0;
    // Seconds since the epoch by the calendar, for records people read: the
    // time of day, unless that runs at another pace than the calendar.
    virtual int64_t GetCalendarSeconds() const { return GetTimeOfDay().nSeconds; }
    virtual void Sleep(uint32_t nMilliseconds) = 0;
    // Called by a waiting loop with nothing to do: waits a little (at most about
    // a millisecond) so the loop costs no processor time.
    virtual void Idle() = 0;
    // The same for a loop that knows when its wait ends (a time-out, a timer
    // due, on this clock's microseconds): the real clock blocks until then
    // unless a wake-up descriptor or a client's event comes first; a clock
    // that moves by itself only idles as Idle does.
    virtual void IdleUntil(uint64_t nUntilMicros);
    // For a loop that only something from outside ends (input, a message, a
    // stop, a window timer).
    static constexpr uint64_t kUntilWoken = UINT64_MAX;

    void AddClient(CClockClient* pClient);
    void RemoveClient(CClockClient* pClient);

protected:
    uint64_t NextClientEventMicros() const;
    uint64_t NextClientHostEventMicros() const;
    uint64_t EarliestClientAnswerMicros() const;
    uint64_t AwaitedClientHostEventMicros() const;

private:
    uint64_t EarliestOfClients(uint64_t (CClockClient::*pfnEvent)() const) const;

    std::vector<CClockClient*> m_vecClients;
};

// The steady clock, optionally running faster than real time (the demo's
// speed factor shortens the protocol's long silences).
class CRealClock final : public CClock {
public:
    // The longest one idle blocks, so a loop that waits for something no
    // descriptor tells still looks again now and then.
    static constexpr uint64_t kMaxIdleMicros = 250'000;
    // How often, at the most, an idle wakes for a client's events that give
    // the host nothing to read (a fast line's characters to the instrument):
    // well above the kernel's timer slack, well below an answer's delay.
    static constexpr uint64_t kClientCatchUpRealMicros = 200;

    explicit CRealClock(double dSpeedFactor = 1.0);
    uint64_t NowMicros() const override;
    uint32_t GetTickCount() const override;
    TimeOfDay GetTimeOfDay() const override;
    int64_t GetCalendarSeconds() const override;
    void Sleep(uint32_t nMilliseconds) override;
    void Idle() override;
    void IdleUntil(uint64_t nUntilMicros) override;

    // Lets a window toolkit handle its events while a loop idles: the hook
    // waits, for at most the given real microseconds, for its own events and
    // for input on the descriptors, and empties those marked to be drained.
    using IdleHook = std::function<void(uint64_t nMaxRealMicros, const std::vector<IdleWake>& vecWakes)>;
    void SetIdleHook(IdleHook fnHook);

private:
    void WaitRealMicros(uint64_t nMicros);
    // Blocks (or lets the hook wait) for at most the real microseconds.
    void Block(uint64_t nRealMicros);

    double m_dSpeedFactor;
    CWakeLead m_wakeLead;
    int64_t m_nStartNanos;
    uint64_t m_nStartTickMillis;
    IdleHook m_fnIdleHook;
};

// Time that moves only when the program sleeps or idles, or a test advances it.
class CVirtualClock final : public CClock {
public:
    static constexpr uint64_t kDefaultLimitMicros = 24ull * 3600 * 1000000;

    explicit CVirtualClock(uint32_t nStartTick = 0, TimeOfDay start = {1'700'000'000, 0});
    uint64_t NowMicros() const override { return m_nNowMicros; }
    uint32_t GetTickCount() const override;
    TimeOfDay GetTimeOfDay() const override;
    void Sleep(uint32_t nMilliseconds) override;
    // Advances to the next client event, at most one millisecond.
    void Idle() override;
    // As Idle, unless the clock leaps (SetLeapsToLimits).
    void IdleUntil(uint64_t nUntilMicros) override;

    void AdvanceMicros(uint64_t nMicros);
    void AdvanceMillis(uint64_t nMillis) { AdvanceMicros(nMillis * 1000); }
    // The time of day set forward (or back, negative) as a person or a time
    // service would set it; the tick count and NowMicros do not move.
    void StepTimeOfDay(int64_t nMillis);
    uint64_t NowMillis() const { return m_nNowMicros / 1000; }

    // A program that waits for something that never comes would otherwise
    // loop for ever on virtual time: past the limit the process aborts with a
    // message that names the virtual time reached.
    void SetLimitMicros(uint64_t nLimit) { m_nLimitMicros = nLimit; }

    // A limited idle then goes at once to its limit, the next client event
    // or the next window timer, whichever comes first, instead of a
    // millisecond at a time: a time-out costs one step rather than one per
    // millisecond, for loops that are woken by nothing else (a fuzzer's
    // thousands of silent reads). An idle until woken still steps; a queue's
    // pending source that looks at the time is not waited for.
    void SetLeapsToLimits(bool bLeaps) { m_bLeapsToLimits = bLeaps; }

private:
    void MoveTo(uint64_t nMicros);

    uint64_t m_nNowMicros = 0;
    uint32_t m_nStartTick;
    TimeOfDay m_startTime;
    uint64_t m_nLimitMicros = kDefaultLimitMicros;
    bool m_bLeapsToLimits = false;
};

// The current clock of the program; the real clock unless a test set another.
CClock& Clock();
void SetClock(CClock* pClock);  // null: back to the real clock

// Makes a clock current for a scope and puts the previous one back.
class CClockScope {
public:
    explicit CClockScope(CClock& clock);
    ~CClockScope();
    CClockScope(const CClockScope&) = delete;
    CClockScope& operator=(const CClockScope&) = delete;

private:
    CClock* m_pPrevious;
};

// Milliseconds on the current clock that never go back, whatever is done
// to the time of day: what time-outs are measured on.
inline uint64_t GetMonotonicMillis() { return Clock().NowMicros() / 1000; }
inline uint32_t GetTickCount() { return Clock().GetTickCount(); }
inline TimeOfDay GetTimeOfDay() { return Clock().GetTimeOfDay(); }
inline int64_t GetCalendarSeconds() { return Clock().GetCalendarSeconds(); }
inline void Sleep(uint32_t nMilliseconds) { Clock().Sleep(nMilliseconds); }
inline void Idle() { Clock().Idle(); }
inline void IdleUntil(uint64_t nUntilMicros) { Clock().IdleUntil(nUntilMicros); }

}  // namespace platform
