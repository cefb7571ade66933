#include "platform/stop_signals.h"

#include <signal.h>

namespace platform {

namespace {

volatile sig_atomic_t g_bStopSignalled = 0;

void OnStopSignal(int) { g_bStopSignalled = 1; }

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

bool StopSignalled() { return g_bStopSignalled != 0; }

}  // namespace platform
