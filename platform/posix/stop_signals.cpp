/*
 * Turns SIGINT and SIGTERM into a count that the program polls, and a byte in a pipe that wakes a
 * poll in progress. The handler does only these two things; the program reads, clears and drains
 * them separately. A replaceable callback also lets a caller say that waits should stop.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

volatile sig_atomic_t g_nStopSignals = 0;
int g_anWake[2] = {-1, -1};

void OnStopSignal(int) {
    g_nStopSignals = g_nStopSignals + 1;
    if (g_anWake[1] >= 0) {
        // The write may change errno under the code the signal interrupted.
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
    // The pipe is made before the handlers that use it, and a second call keeps it.
    if (g_anWake[0] < 0 && ::pipe2(g_anWake, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_anWake[0] = g_anWake[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress returns at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignalled() { return g_nStopSignals != 0; }

int StopSignalCount() { return g_nStopSignals; }

void ClearStopSignals() { g_nStopSignals = 0; }

void RequestStop() { g_nStopSignals = g_nStopSignals + 1; }

int StopSignalWakeFd() { return g_anWake[0]; }

void DrainStopSignalWake() {
    char abBytes[64];
    while (g_anWake[0] >= 0 && ::read(g_anWake[0], abBytes, sizeof abBytes) > 0) {}
}

void SetWaitStopper(std::function<bool()> fnStopper) { WaitStopper() = std::move(fnStopper); }

bool WaitStopped() {
    const std::function<bool()>& fnStopper = WaitStopper();
    // Calling an empty std::function throws, so without a stopper the answer is false.
    return fnStopper && fnStopper();
}

}  // namespace platform
