#include "platform/stop_signals.h"

#include <signal.h>

#include <utility>

namespace platform {

namespace {

volatile sig_atomic_t g_nStopSignals = 0;

void OnStopSignal(int) { g_nStopSignals = g_nStopSignals + 1; }

std::function<bool()>& WaitStopper() {
    static std::function<bool()> fnStopper;
    return fnStopper;
}

}  // namespace

void CatchStopSignals() {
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

void SetWaitStopper(std::function<bool()> fnStopper) { WaitStopper() = std::move(fnStopper); }

bool WaitStopped() {
    const std::function<bool()>& fnStopper = WaitStopper();
    return fnStopper && fnStopper();
}

}  // namespace platform
