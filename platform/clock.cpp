#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/held_records.h"
#include "platform/idle_wake.h"
#include "platform/trace.h"

namespace platform {

void CClock::AddClient(CClockClient* pClient) {
    if (std::find(m_vecClients.begin(), m_vecClients.end(), pClient) == m_vecClients.end()) {
        m_vecClients.push_back(pClient);
    }
}

void CClock::RemoveClient(CClockClient* pClient) { std::erase(m_vecClients, pClient); }

void CClock::IdleUntil(uint64_t) { Idle(); }

uint64_t CClock::EarliestOfClients(uint64_t (CClockClient::*pfnEvent)() const) const {
    uint64_t nNext = CClockClient::kNoEvent;
    for (const CClockClient* pClient : m_vecClients) {
        nNext = std::min(nNext, (pClient->*pfnEvent)());
    }
    return nNext;
}

uint64_t CClock::NextClientEventMicros() const { return EarliestOfClients(&CClockClient::NextEventMicros); }

uint64_t CClock::NextClientHostEventMicros() const { return EarliestOfClients(&CClockClient::NextHostEventMicros); }

uint64_t CClock::AwaitedClientHostEventMicros() const {
    return EarliestOfClients(&CClockClient::AwaitedHostEventMicros);
}

uint64_t CClock::EarliestClientAnswerMicros() const { return EarliestOfClients(&CClockClient::EarliestAnswerMicros); }

// ---------------------------------------------------------------- real clock

namespace {
// Held records are written out before a wait longer than this, so a pause
// never keeps them in memory.
constexpr uint64_t kWriteOutBeforeRealMicros = 20'000;

int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

CRealClock::CRealClock(double dSpeedFactor)
    : m_dSpeedFactor(dSpeedFactor > 0 ? dSpeedFactor : 1.0),
      m_nStartNanos(SteadyNanos()),
      m_nStartTickMillis(static_cast<uint64_t>(m_nStartNanos / 1'000'000)) {}

uint64_t CRealClock::NowMicros() const {
    const double dElapsed = static_cast<double>(SteadyNanos() - m_nStartNanos) * m_dSpeedFactor;
    return static_cast<uint64_t>(dElapsed / 1000.0);
}

uint32_t CRealClock::GetTickCount() const { return static_cast<uint32_t>(m_nStartTickMillis + NowMicros() / 1000); }

TimeOfDay CRealClock::GetTimeOfDay() const {
    if (m_dSpeedFactor == 1.0) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto nMillis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        return {static_cast<uint32_t>(nMillis / 1000), static_cast<uint16_t>(nMillis % 1000)};
    }
    // A sped-up clock keeps its time of day consistent with its tick count.
    const uint64_t nMillis = m_nStartTickMillis + NowMicros() / 1000;
    return {static_cast<uint32_t>(nMillis / 1000), static_cast<uint16_t>(nMillis % 1000)};
}

int64_t CRealClock::GetCalendarSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void CRealClock::WaitRealMicros(uint64_t nMicros) { std::this_thread::sleep_for(std::chrono::microseconds(nMicros)); }

void CRealClock::Sleep(uint32_t nMilliseconds) {
    const auto nRealMicros = static_cast<uint64_t>(nMilliseconds * 1000.0 / m_dSpeedFactor);
    if (nRealMicros >= kWriteOutBeforeRealMicros) {
        WriteOutHeldRecords();
    }
    WaitRealMicros(nRealMicros);
    TraceWait("sleep", nMilliseconds);
}

void CRealClock::Idle() { IdleUntil(NowMicros() + 1000); }

void CRealClock::IdleUntil(uint64_t nUntilMicros) {
    // A client (the built-in simulator) has no descriptor: the wait ends
    // exactly when it has a byte for the host, or when an answer to what it
    // received may begin. Its other events only need looking at now and then.
    const uint64_t nNow = NowMicros();
    const uint64_t nLimit = std::min(nUntilMicros, IdleDeadlineMicros());
    // The bytes before the one a read waits for need no wake-up of their
    // own, unless that one comes after the wait's limit: a read that runs
    // out takes what came before it one by one, as they came.
    uint64_t nHostEvent = NextClientHostEventMicros();
    if (const uint64_t nAwaited = AwaitedClientHostEventMicros(); nAwaited <= nLimit) {
        nHostEvent = std::max(nHostEvent, nAwaited);
    }
    uint64_t nAnswer = EarliestClientAnswerMicros();
    const auto nCatchUp = static_cast<uint64_t>(static_cast<double>(kClientCatchUpRealMicros) * m_dSpeedFactor);
    const bool bLook = nAnswer < nHostEvent && nAnswer < nNow + nCatchUp;
    if (bLook) {
        nAnswer = nNow + nCatchUp;
    }
    const uint64_t nClientEvent = std::min(nHostEvent, nAnswer);
    const uint64_t nUntil = std::min(nLimit, nClientEvent);
    // Capped before the conversion: a wait until woken is far beyond what
    // an integer of microseconds holds once it is a double.
    const double dRealMicros = nUntil > nNow ? static_cast<double>(nUntil - nNow) / m_dSpeedFactor : 0.0;
    const uint64_t nRealMicros =
        dRealMicros >= static_cast<double>(kMaxIdleMicros) ? kMaxIdleMicros : static_cast<uint64_t>(dRealMicros);
    if (nRealMicros >= kWriteOutBeforeRealMicros) {
        WriteOutHeldRecords();
    }
    const bool bDue = nClientEvent != CClockClient::kNoEvent && nUntil == nClientEvent &&
                      !(bLook && nClientEvent == nAnswer) && nRealMicros < kMaxIdleMicros;
    if (!bDue) {
        Block(nRealMicros);
        return;
    }
    // Bytes for the host, or an answer, are due then: the wait ends the
    // kernel's usual lateness sooner, and the rest is waited out awake, so
    // they are taken when they are due rather than a wake-up after.
    const uint64_t nBlock = m_wakeLead.BlockMicros(nRealMicros);
    if (nBlock > 0) {
        const int64_t nMeant = SteadyNanos() / 1000 + static_cast<int64_t>(nBlock);
        Block(nBlock);
        const int64_t nEnded = SteadyNanos() / 1000;
        m_wakeLead.Learn(static_cast<uint64_t>(nMeant), static_cast<uint64_t>(nEnded));
        if (nEnded < nMeant) {
            return;  // woken by something else
        }
    }
    const int64_t nAwakeUntil = SteadyNanos() / 1000 + static_cast<int64_t>(CWakeLead::kMaxLeadMicros);
    while (NowMicros() < nUntil && SteadyNanos() / 1000 < nAwakeUntil) {}
}

void CRealClock::Block(uint64_t nRealMicros) {
    const std::vector<IdleWake> vecWakes = IdleWakes();
    if (m_fnIdleHook) {
        m_fnIdleHook(nRealMicros, vecWakes);
        return;
    }
    WaitForIdleWakes(vecWakes, nRealMicros);
}

void CRealClock::SetIdleHook(IdleHook fnHook) { m_fnIdleHook = std::move(fnHook); }

// ------------------------------------------------------------- virtual clock

CVirtualClock::CVirtualClock(uint32_t nStartTick, TimeOfDay start) : m_nStartTick(nStartTick), m_startTime(start) {}

uint32_t CVirtualClock::GetTickCount() const { return m_nStartTick + static_cast<uint32_t>(m_nNowMicros / 1000); }

TimeOfDay CVirtualClock::GetTimeOfDay() const {
    const uint64_t nMillis =
        static_cast<uint64_t>(m_startTime.nSeconds) * 1000 + m_startTime.nMilliseconds + m_nNowMicros / 1000;
    return {static_cast<uint32_t>(nMillis / 1000), static_cast<uint16_t>(nMillis % 1000)};
}

void CVirtualClock::StepTimeOfDay(int64_t nMillis) {
    const int64_t nStart = static_cast<int64_t>(m_startTime.nSeconds) * 1000 + m_startTime.nMilliseconds + nMillis;
    const uint64_t nNew = static_cast<uint64_t>(std::max<int64_t>(nStart, 0));
    m_startTime = {static_cast<uint32_t>(nNew / 1000), static_cast<uint16_t>(nNew % 1000)};
}

void CVirtualClock::MoveTo(uint64_t nMicros) {
    m_nNowMicros = std::max(m_nNowMicros, nMicros);
    if (m_nNowMicros > m_nLimitMicros) {
        std::fprintf(stderr,
                     "virtual clock: %llu ms passed without the awaited event; "
                     "the program waits for something that never comes\n",
                     static_cast<unsigned long long>(m_nNowMicros / 1000));
        std::abort();
    }
}

void CVirtualClock::Sleep(uint32_t nMilliseconds) { AdvanceMicros(uint64_t{nMilliseconds} * 1000); }

void CVirtualClock::AdvanceMicros(uint64_t nMicros) { MoveTo(m_nNowMicros + nMicros); }

void CVirtualClock::Idle() {
    uint64_t nTarget = m_nNowMicros + 1000;
    const uint64_t nNext = NextClientEventMicros();
    if (nNext < nTarget) {
        // An event already due still moves time a little, so no loop stands still.
        nTarget = std::max(nNext, m_nNowMicros + 1);
    }
    MoveTo(nTarget);
}

void CVirtualClock::IdleUntil(uint64_t nUntilMicros) {
    if (!m_bLeapsToLimits || nUntilMicros == kUntilWoken) {
        Idle();
        return;
    }
    const uint64_t nTarget = std::min({nUntilMicros, NextClientEventMicros(), IdleDeadlineMicros()});
    MoveTo(std::max(nTarget, m_nNowMicros + 1));
}

// ------------------------------------------------------------- current clock

namespace {
CClock* g_pClock = nullptr;

CRealClock& TheRealClock() {
    static CRealClock s_clock;
    return s_clock;
}
}  // namespace

CClock& Clock() { return g_pClock ? *g_pClock : TheRealClock(); }

void SetClock(CClock* pClock) { g_pClock = pClock; }

CClockScope::CClockScope(CClock& clock) : m_pPrevious(g_pClock) { g_pClock = &clock; }

CClockScope::~CClockScope() { g_pClock = m_pPrevious; }

}  // namespace platform
