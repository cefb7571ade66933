#pragma once
// The thread's last-error value: errno values from the operating system and
// the serial driver's own codes travel through one 32-bit slot.
#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = ENOENT;
constexpr uint32_t ERROR_ACCESS_DENIED = EACCES;
constexpr uint32_t ERROR_BUSY = EBUSY;
constexpr uint32_t ERROR_INVALID_PARAMETER = EINVAL;
constexpr uint32_t ERROR_INVALID_HANDLE = EBADF;
constexpr uint32_t ERROR_GEN_FAILURE = EIO;
// The platform's own: a network serial port whose far end sends more than a
// serial line could carry, as no serial device server does.
constexpr uint32_t ERROR_PORT_FLOODED = 0x20010001;
// A network serial port whose server never negotiated the com-port option.
constexpr uint32_t ERROR_NO_COM_PORT_OPTION = 0x20010002;
// A host name the resolver did not turn into an address: the resolver's own
// code (getaddrinfo's, negated) is in the low byte, so its text is kept.
constexpr uint32_t ERROR_NAME_NOT_RESOLVED = 0x20020000;
constexpr uint32_t NameNotResolvedError(int nResolverCode) {
    return ERROR_NAME_NOT_RESOLVED | (static_cast<uint32_t>(-nResolverCode) & 0xFFu);
}
constexpr bool IsNameNotResolved(uint32_t nCode) { return (nCode & ~0xFFu) == ERROR_NAME_NOT_RESOLVED; }
constexpr uint32_t ERROR_CONNECTION_REFUSED = ECONNREFUSED;
constexpr uint32_t ERROR_CONNECTION_RESET = ECONNRESET;

uint32_t GetLastError();
void SetLastError(uint32_t nCode);

// Stores errno as the last error and returns it, for failures of POSIX calls.
uint32_t SetLastErrorFromErrno();

// The system's message text for a code; codes the system does not know get a
// text that names the number.
std::string SystemMessageText(uint32_t nCode);

}  // namespace platform
