#pragma once
// The debug-trace hook of the serial classes. Off unless SONDREL_TRACE names a
// file (or a program switches it on); when off, nothing is formatted.
#include <cstdint>
#include <string>

namespace platform {

bool TraceEnabled();
// Empty path: off.
void SetTraceFile(const std::string& strPath);
void Trace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Seconds on the system's steady clock, which every process shares: a
// trace's time stamps then line up with another program's records.
double TraceSeconds();
// A wait of the protocol that ended as designed, by its sleep or by its
// limit running out, for a benchmark to set against the run's phases.
void TraceWait(const char* pszWhat, uint32_t nMilliseconds);

}  // namespace platform
