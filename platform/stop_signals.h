#pragma once
// SIGINT, SIGTERM and SIGHUP set a count that the program's loops read, so
// they end in order (files written, sockets closed, the instrument left in a
// state the next run knows) instead of at whatever point the signal came. A
// closed terminal or a dropped ssh session is such a stop, never a death
// half-way; SIGPIPE is ignored, so a write to a closed pipe fails instead.
#include <cstdint>
#include <functional>

namespace platform {

void CatchStopSignals();
bool StopSignalled();
// How many stop signals came since the count was last cleared.
int StopSignalCount();
// A stop that the program's own window asked for (its close box), counted
// with the signals.
void RequestStop();
void ClearStopSignals();
// "SIGINT", "SIGTERM" or "SIGHUP": the signal of the last stop counted; empty
// when none came or the last was the window's own.
const char* LastStopSignalName();
// Readable whenever a stop signal has come since the last drain, so an event
// loop that sleeps until input wakes for it; -1 before CatchStopSignals.
int StopSignalWakeFd();
void DrainStopSignalWake();

// A logout sends SIGHUP and SIGTERM together: the second of the two within
// kPairedStopMillis of the first is the same stop, not a second one.
enum class StopSignal { Interrupt, Terminate, Hangup };
inline constexpr int64_t kPairedStopMillis = 2000;
struct StopPairing {
    bool bOpen = false;  // the last stop counted may still take its pair
    StopSignal eLast = StopSignal::Interrupt;
    int64_t nLastMillis = 0;
};
// Whether a signal at nMillis (a steady clock) is a stop of its own; keeps
// what the next one is paired against. Safe in a signal handler.
bool CountsAsNewStop(StopPairing& pairing, StopSignal eSignal, int64_t nMillis);

// Every wait of the serial classes asks this whether it is to end now: a
// stopped wait ends as one that the message pump stopped (the direct port's
// -2, the command channel's read with what it had). The run decides, from
// the signals and what the wizard is doing, whether a stop may cut the wait.
void SetWaitStopper(std::function<bool()> fnStopper);
bool WaitStopped();

}  // namespace platform
