#pragma once
// Serial lines reached over TCP through a serial device server or a tool such
// as ser2net: Telnet with the com-port option, named "rfc2217://HOST:PORT".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ports/comm_port.h"

namespace platform {

// How long the port waits, on the platform clock, for the connection, for
// an answer of the server (which it does not need: a setting or purge that
// is never answered still holds), and for a stalled socket to take data.
constexpr uint32_t kRfc2217ConnectMillis = 5000;
constexpr uint32_t kRfc2217AnswerMillis = 500;
constexpr uint32_t kRfc2217WriteStallMillis = 10000;
constexpr uint32_t kRfc2217SignatureRealMillis = 2000;

// What the far end can make the port hold or do. Each call takes at most
// kRfc2217ReceivePerCall bytes from the socket, so a server that never
// stops sending cannot hold up the caller's loop and its time-outs. Data
// not yet read is held up to Rfc2217InputLimit; a server negotiates a few
// options, kRfc2217Negotiations plus one a second. Past any of them the
// connection ends with ERROR_PORT_FLOODED.
constexpr size_t kRfc2217ReceivePerCall = 16384;
constexpr uint32_t kRfc2217InputSeconds = 4;
constexpr size_t kRfc2217MinInput = 65536;
constexpr uint32_t kRfc2217Negotiations = 256;

// What a line at these settings carries in kRfc2217InputSeconds, and at
// least kRfc2217MinInput.
size_t Rfc2217InputLimit(const CommState& state);

// What a network port holds for its connection, in bytes.
struct Rfc2217Held {
    size_t nInput = 0;           // received data, not yet read
    size_t nSubnegotiation = 0;  // a subnegotiation still arriving
    size_t nOutput = 0;          // waiting for the socket
};

class CRfc2217CommPort : public CCommPort {
public:
    virtual Rfc2217Held Held() const = 0;
    // Asks the server for its signature and waits kRfc2217SignatureRealMillis
    // of real time at most; empty when it gives none.
    virtual std::string ServerSignature() = 0;
};

// The signature sondrel-sim answers with: its name and its clock's speed.
std::string Rfc2217SimulatorSignature(double dSpeedFactor);

// While set, a connection opens only to a server that answers with this
// signature; any other fails with ERROR_ACCESS_DENIED. A program whose clock
// runs faster than the instrument's would cut a real instrument's time-outs
// short, so it talks only to a simulator on the same clock. Empty: any.
void SetRfc2217RequiredSignature(const std::string& strSignature);

// The signature the server at "HOST:PORT" last gave, asked for or told
// unasked (sondrel-sim tells it as soon as a client speaks the com-port
// option); empty when it gave none.
std::string Rfc2217SignatureSeen(const std::string& strHostPort);

// Opens "HOST:PORT" (or "[IPv6]:PORT"). Null with the last error on failure:
// ERROR_INVALID_PARAMETER for a malformed name, a name-not-resolved code
// (IsNameNotResolved) for a host the resolver does not know,
// the connect's error (ECONNREFUSED, ETIMEDOUT ...), EPROTONOSUPPORT when
// the server refuses the com-port option, or ERROR_PORT_FLOODED.
std::unique_ptr<CRfc2217CommPort> OpenRfc2217Port(const std::string& strHostPort);

// Why the last connection to "HOST:PORT" ended or did not open, as a
// last-error value; 0 when it opened and was not lost, or when there was
// none. The calls of the lost connection said so too, but the callers'
// own texts only tell that no instrument answered.
uint32_t Rfc2217ConnectionError(const std::string& strHostPort);

// While one lasts (a run of the program), closing a network port keeps its
// connection: the next open of the same HOST:PORT takes it, and the server's
// line is told what closing and opening a serial device does to it (DTR and
// RTS drop and rise, what was received is dropped, the settings are sent
// anew). Servers that take seconds to accept a new client, or that reset
// their line between clients, see one client for the whole run. A
// connection that went while its port was closed is made anew at the next
// open; one lost while the port is open fails its calls until it closes.
// The last scope's end closes the kept connections.
class CRfc2217SessionScope {
public:
    CRfc2217SessionScope();
    ~CRfc2217SessionScope();
    CRfc2217SessionScope(const CRfc2217SessionScope&) = delete;
    CRfc2217SessionScope& operator=(const CRfc2217SessionScope&) = delete;
};

// The TCP connections this process has made to servers so far.
uint32_t Rfc2217ConnectionsOpened();

// Registers the "rfc2217" scheme with the port map.
void RegisterRfc2217Scheme();

}  // namespace platform
