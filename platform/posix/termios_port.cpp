#include "platform/posix/termios_port.h"

#include "platform/last_error.h"

namespace platform {

// Placeholder until the termios2 backend lands.
std::unique_ptr<CCommPort> OpenTermiosPort(const std::string&) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

bool SerialDeviceExists(const std::string&) { return false; }

std::vector<SerialDeviceInfo> EnumerateSerialDevices() { return {}; }

}  // namespace platform
