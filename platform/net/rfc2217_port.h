#pragma once
// Serial lines reached over TCP through a serial device server or a tool such
// as ser2net: Telnet with the com-port option, named "rfc2217://HOST:PORT".
#include <cstdint>
#include <memory>
#include <string>

#include "platform/comm_port.h"

namespace platform {

// How long the port waits, on the platform clock, for the connection, for
// an answer of the server (which it does not need: a setting or purge that
// is never answered still holds), and for a stalled socket to take data.
constexpr uint32_t kRfc2217ConnectMillis = 5000;
constexpr uint32_t kRfc2217AnswerMillis = 500;
constexpr uint32_t kRfc2217WriteStallMillis = 10000;

// Opens "HOST:PORT" (or "[IPv6]:PORT"). Null with the last error on failure:
// ERROR_INVALID_PARAMETER for a malformed name, ENXIO for an unknown host,
// the connect's error (ECONNREFUSED, ETIMEDOUT ...), or EPROTONOSUPPORT when
// the server refuses the com-port option.
std::unique_ptr<CCommPort> OpenRfc2217Port(const std::string& strHostPort);

// Registers the "rfc2217" scheme with the port map.
void RegisterRfc2217Scheme();

}  // namespace platform
