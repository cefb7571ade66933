/*
 * Holds a thread's timers as a plain list with due times in clock microseconds. Set enters a
 * timer, PostDue turns those that are due into WM_TIMER messages and moves them on, and
 * OnTickHandled then pushes refresh timers back. The remaining queries tell a waiting loop what it
 * can expect and how long it may idle.
 */
#include "platform/toolkit/timers.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/idle_wake.h"

namespace platform {

void CTimerTable::Set(WindowId hWnd, uintptr_t nIdEvent, uint32_t nElapseMillis, TimerUse use) {
    // A zero period would post on every pass of a loop and starve it.
    const uint64_t nPeriod = std::max<uint64_t>(nElapseMillis, 1) * 1000;
    // Window and id together name a timer, so setting it again rewrites its entry and never adds a
    // second one.
    const uint64_t nDue = Clock().NowMicros() + nPeriod;
    for (Timer& timer : m_vecTimers) {
        if (timer.hWnd == hWnd && timer.nIdEvent == nIdEvent) {
            timer.nPeriodMicros = nPeriod;
            timer.nDueMicros = nDue;
            timer.use = use;
            return;
        }
    }
    m_vecTimers.push_back({hWnd, nIdEvent, nPeriod, nDue, use});
}

// Only the table entry goes; a WM_TIMER already posted is not withdrawn here.
bool CTimerTable::Kill(WindowId hWnd, uintptr_t nIdEvent) {
    return std::erase_if(m_vecTimers,
                         [&](const Timer& timer) { return timer.hWnd == hWnd && timer.nIdEvent == nIdEvent; }) > 0;
}

void CTimerTable::KillAll(WindowId hWnd) {
    std::erase_if(m_vecTimers, [&](const Timer& timer) { return timer.hWnd == hWnd; });
}

void CTimerTable::Clear() { m_vecTimers.clear(); }

bool CTimerTable::AnyActive() const {
    return std::any_of(m_vecTimers.begin(), m_vecTimers.end(),
                       [](const Timer& timer) { return timer.use == TimerUse::Awaited; });
}

bool CTimerTable::AnyRefreshing() const {
    return std::any_of(m_vecTimers.begin(), m_vecTimers.end(),
                       [](const Timer& timer) { return timer.use == TimerUse::Refresh; });
}

uint64_t CTimerTable::MicrosToNextDue() const {
    const uint64_t nNow = Clock().NowMicros();
    uint64_t nNext = UINT64_MAX;
    for (const Timer& timer : m_vecTimers) {
        // An overdue timer counts as 0, since the unsigned subtraction would wrap to a huge wait.
        nNext = std::min(nNext, timer.nDueMicros > nNow ? timer.nDueMicros - nNow : 0);
    }
    return nNext == UINT64_MAX ? 0 : nNext;
}

bool CTimerTable::IsActive(WindowId hWnd, uintptr_t nIdEvent) const {
    return std::any_of(m_vecTimers.begin(), m_vecTimers.end(),
                       [&](const Timer& timer) { return timer.hWnd == hWnd && timer.nIdEvent == nIdEvent; });
}

void CTimerTable::PostDue(CMessageQueue& queue) {
    // Waiting messages go first, and a tick still in the queue keeps further ticks from piling up
    // behind it.
    if (queue.HasMessages()) {
        return;
    }
    const uint64_t nNow = Clock().NowMicros();
    for (Timer& timer : m_vecTimers) {
        if (timer.nDueMicros <= nNow) {
            queue.Post(timer.hWnd, WM_TIMER, timer.nIdEvent);
            // Ticks stay on the timer's own beat: the next is the first beat
            // after now, however many were missed.
            const uint64_t nMissed = (nNow - timer.nDueMicros) / timer.nPeriodMicros;
            // With a period of 100, due at 1000 and now 1250, nMissed is 2 and the next due time
            // is 1300, after a single post.
            timer.nDueMicros += (nMissed + 1) * timer.nPeriodMicros;
        }
    }
}

void CTimerTable::OnTickHandled(WindowId hWnd, uintptr_t nIdEvent) {
    for (Timer& timer : m_vecTimers) {
        if (timer.hWnd == hWnd && timer.nIdEvent == nIdEvent && timer.use == TimerUse::Refresh) {
            timer.nDueMicros = Clock().NowMicros() + timer.nPeriodMicros;
        }
    }
}

uint64_t CTimerTable::NextDueMicros() const {
    uint64_t nNext = UINT64_MAX;
    for (const Timer& timer : m_vecTimers) {
        nNext = std::min(nNext, timer.nDueMicros);
    }
    return nNext;
}

CTimerTable& ThreadTimers() {
    thread_local CTimerTable s_timers;
    // The real clock's idle ends when a timer comes due.
    thread_local const bool s_bWatched = [] {
        // Runs once per thread, on its first call of ThreadTimers().
        SetIdleDeadlineSource([] { return s_timers.NextDueMicros(); });
        return true;
    }();
    (void)s_bWatched;
    return s_timers;
}

}  // namespace platform
