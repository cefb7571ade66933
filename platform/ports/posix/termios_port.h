#pragma once
// Real serial ports of Linux through termios2.
#include <memory>
#include <string>

#include "platform/ports/comm_port.h"
#include "platform/ports/serial_devices.h"

namespace platform {

// A port held for use asks for low latency while it is open (see
// low_latency.h); a probe that only sees whether it opens does not.
enum class TermiosUse { Hold, Probe };

// Opens a device path exclusively (TIOCEXCL and a non-blocking flock, so
// another program, root included, cannot share it). Null with the last error
// on failure. The line keeps its settings until SetState, so a probe that
// opens and closes a port changes nothing on it.
std::unique_ptr<CCommPort> OpenTermiosPort(const std::string& strPath, TermiosUse use = TermiosUse::Hold);

}  // namespace platform
