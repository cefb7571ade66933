#pragma once
// SIGINT and SIGTERM set a count that the program's loops read, so they end
// in order (files written, sockets closed, the instrument left in a state
// the next run knows) instead of at whatever point the signal came.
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
// Readable whenever a stop signal has come since the last drain, so an event
// loop that sleeps until input wakes for it; -1 before CatchStopSignals.
int StopSignalWakeFd();
void DrainStopSignalWake();

// Every wait of the serial classes asks this whether it is to end now: a
// stopped wait ends as one that the message pump stopped (the direct port's
// -2, the command channel's read with what it had). The run decides, from
// the signals and what the wizard is doing, whether a stop may cut the wait.
void SetWaitStopper(std::function<bool()> fnStopper);
bool WaitStopped();

}  // namespace platform
