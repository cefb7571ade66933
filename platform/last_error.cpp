/*
 * Holds one error code per thread, so a failure on one thread never overwrites another's, and
 * turns codes into text.
 */
#include "platform/last_error.h"

#include <netdb.h>

#include <cstring>

namespace platform {

namespace {
thread_local uint32_t t_nLastError = 0;
}

uint32_t GetLastError() { return t_nLastError; }

void SetLastError(uint32_t nCode) { t_nLastError = nCode; }

uint32_t SetLastErrorFromErrno() {
    t_nLastError = static_cast<uint32_t>(errno);
    return t_nLastError;
}

std::string SystemMessageText(uint32_t nCode) {
    if (nCode == ERROR_PORT_FLOODED) {
        return "the network port sent more than a serial line can; is it a serial device server?";
    }
    if (nCode == ERROR_NO_COM_PORT_OPTION) {
        return "the server never negotiated the com-port option (RFC 2217); is it a serial device server?";
    }
    if (IsNameNotResolved(nCode)) {
        // The resolver's codes are negative in glibc: -2 was stored as 0x20020002, and its low
        // byte, negated, gives -2 again.
        return ::gai_strerror(-static_cast<int>(nCode & 0xFFu));
    }
    // The platform's own codes, such as 0x20010001, exceed this limit too, so they must be tested
    // before it.
    if (nCode > 0x7FFFu) {
        return "Unknown error " + std::to_string(nCode);
    }
    char szBuffer[256];
    // The GNU strerror_r returns its own pointer, which may not be the buffer.
    const char* pText = strerror_r(static_cast<int>(nCode), szBuffer, sizeof szBuffer);
    return pText ? std::string(pText) : "Unknown error " + std::to_string(nCode);
}

}  // namespace platform
