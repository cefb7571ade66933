#pragma once
// For programs that serve until they are told to stop: SIGINT and SIGTERM
// set a flag that their loop reads, so they end in order (files written,
// sockets closed) instead of at whatever point the signal came.
namespace platform {

void CatchStopSignals();
bool StopSignalled();

}  // namespace platform
