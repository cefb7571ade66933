#pragma once
// What the real clock's idle waits for besides time: descriptors that turn
// readable when what a loop waits for has come (a port's input, a posted
// window message, a stop signal), so the loop runs again at once and a
// silent wait costs no processor time.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

struct IdleWake {
    int nFd = -1;
    // A wake-up pipe or event the idle empties when it woke, unlike a port,
    // whose input is its reader's.
    bool bDrain = false;
};

// While it lives, input on the descriptor ends the thread's idles; -1 (a
// port with no descriptor of its own) adds nothing.
class CIdleWakeScope {
public:
    explicit CIdleWakeScope(int nFd, bool bDrain = false);
    ~CIdleWakeScope();
    CIdleWakeScope(const CIdleWakeScope&) = delete;
    CIdleWakeScope& operator=(const CIdleWakeScope&) = delete;

private:
    IdleWake m_wake;
};

// The thread's descriptors, the stop signals' wake-up among them.
std::vector<IdleWake> IdleWakes();

// When the thread's window timers next come due, on the clock's
// microseconds, so an idle ends there; set by the toolkit's timers.
void SetIdleDeadlineSource(std::function<uint64_t()> fnSource);
uint64_t IdleDeadlineMicros();

// Blocks until a descriptor is readable, a signal comes or the real time
// has passed; empties the drained descriptors that were readable. True when
// a descriptor woke it.
bool WaitForIdleWakes(const std::vector<IdleWake>& vecWakes, uint64_t nRealMicros);

// A wake-up the toolkit signals when a message is posted.
class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    void Signal();
    int Fd() const { return m_nFd; }

private:
    int m_nFd = -1;
};

}  // namespace platform
