#pragma once
// The debug-trace hook of the serial classes. Off unless SONDREL_TRACE names a
// file (or a program switches it on); when off, nothing is formatted.
#include <string>

namespace platform {

bool TraceEnabled();
// Empty path: off.
void SetTraceFile(const std::string& strPath);
void Trace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
