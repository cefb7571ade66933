/*
 * Counts the stop signals and wakes whatever is polling, so that the program can end in order. The
 * handler raises the count, notes the signal and writes a byte to a pipe; waits poll the read end,
 * and the rest of the program asks for the count. RequestStop raises the same count without a
 * signal or a wake.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

volatile sig_atomic_t g_nStopSignals = 0;
// The signal number of the last stop counted; 0 for none or the window's.
volatile sig_atomic_t g_nLastSignal = 0;
// Touched by the handler alone, which does not interrupt itself: every stop
// signal is blocked while it runs.
StopPairing g_pairing;
int g_anWake[2] = {-1, -1};

StopSignal KindOf(int nSignal) {
    switch (nSignal) {
        case SIGTERM: return StopSignal::Terminate;
        case SIGHUP: return StopSignal::Hangup;
        default: return StopSignal::Interrupt;
    }
}

// The monotonic clock keeps a change of the system time from joining or parting two signals, and
// clock_gettime may be called in a handler.
int64_t SteadyMillis() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void OnStopSignal(int nSignal) {
    if (CountsAsNewStop(g_pairing, KindOf(nSignal), SteadyMillis())) {
        g_nStopSignals = g_nStopSignals + 1;
        g_nLastSignal = nSignal;
    }
    if (g_anWake[1] >= 0) {
        // The handler can run between a failed call and the check of its errno, so the write must
        // not leave its own value there.
        const int nSavedErrno = errno;
        const char chByte = 1;
        // A full pipe already wakes its reader.
        [[maybe_unused]] const ssize_t nWritten = ::write(g_anWake[1], &chByte, 1);
        errno = nSavedErrno;
    }
}

std::function<bool()>& WaitStopper() {
    static std::function<bool()> fnStopper;
    return fnStopper;
}

}  // namespace

void CatchStopSignals() {
    // A second call keeps the pipe it finds. If none can be made, signals are still counted but
    // nothing is written to wake a poll.
    if (g_anWake[0] < 0 && ::pipe2(g_anWake, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_anWake[0] = g_anWake[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, nSignal);
    }
    // No SA_RESTART: a wait in progress returns at once.
    action.sa_flags = 0;
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(nSignal, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
}

// SIGHUP and SIGTERM arriving within kPairedStopMillis of each other are one stop. SIGHUP counts,
// a SIGTERM 5 ms later does not if the limit is at least 5, and that closes the pair, so another
// SIGHUP counts again. The same signal twice counts twice, and SIGINT never pairs.
bool CountsAsNewStop(StopPairing& pairing, StopSignal eSignal, int64_t nMillis) {
    const bool bPair = eSignal != StopSignal::Interrupt && pairing.eLast != StopSignal::Interrupt;
    if (pairing.bOpen && bPair && eSignal != pairing.eLast && nMillis - pairing.nLastMillis <= kPairedStopMillis) {
        pairing.bOpen = false;
        return false;
    }
    pairing = StopPairing{true, eSignal, nMillis};
    return true;
}

bool StopSignalled() { return g_nStopSignals != 0; }

int StopSignalCount() { return g_nStopSignals; }

void ClearStopSignals() {
    g_nStopSignals = 0;
    g_nLastSignal = 0;
    g_pairing = StopPairing{};
}

void RequestStop() {
    g_nStopSignals = g_nStopSignals + 1;
    g_nLastSignal = 0;
}

const char* LastStopSignalName() {
    switch (g_nLastSignal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
    }
    return "";
}

int StopSignalWakeFd() { return g_anWake[0]; }

void DrainStopSignalWake() {
    char abBytes[64];
    while (g_anWake[0] >= 0 && ::read(g_anWake[0], abBytes, sizeof abBytes) > 0) {}
}

void SetWaitStopper(std::function<bool()> fnStopper) { WaitStopper() = std::move(fnStopper); }

bool WaitStopped() {
    const std::function<bool()>& fnStopper = WaitStopper();
    return fnStopper && fnStopper();
}

}  // namespace platform
