#pragma once
// Window timers on the platform clock. A due timer puts WM_TIMER into its
// window's queue when the queue has nothing else; ticks keep to the timer's
// beat, and beats missed while the thread was busy come as one tick.
#include <cstdint>
#include <vector>

#include "platform/toolkit/message_queue.h"

namespace platform {

// A refresh timer only keeps what a window shows up to date: nothing waits
// for it, so a loop with nothing else to expect is not kept waiting by it.
enum class TimerUse { Awaited, Refresh };

class CTimerTable {
public:
    // Starts or restarts the timer (window, id) with its period from now.
    void Set(WindowId hWnd, uintptr_t nIdEvent, uint32_t nElapseMillis, TimerUse use = TimerUse::Awaited);
    bool Kill(WindowId hWnd, uintptr_t nIdEvent);
    void KillAll(WindowId hWnd);
    void Clear();

    // Awaited timers only.
    bool AnyActive() const;
    bool AnyRefreshing() const;
    // Clock microseconds until the next timer of either use comes due; 0 when
    // one is due now or none runs.
    uint64_t MicrosToNextDue() const;
    bool IsActive(WindowId hWnd, uintptr_t nIdEvent) const;

    // The queue's pending source.
    void PostDue(CMessageQueue& queue);
    // After a tick was handled: a refresh timer's next tick comes a whole
    // period later, so a tick that takes longer than its period cannot keep
    // the loop from everything else.
    void OnTickHandled(WindowId hWnd, uintptr_t nIdEvent);
    // When the first timer comes due; UINT64_MAX with none active.
    uint64_t NextDueMicros() const;

private:
    struct Timer {
        WindowId hWnd;
        uintptr_t nIdEvent;
        uint64_t nPeriodMicros;
        uint64_t nDueMicros;
        TimerUse use;
    };
    std::vector<Timer> m_vecTimers;
};

// The timers of the calling thread; they post into ThreadQueue().
CTimerTable& ThreadTimers();

}  // namespace platform
