#pragma once
// Real serial ports of Linux through termios2.
#include <memory>
#include <string>
#include <vector>

#include "platform/comm_port.h"

namespace platform {

// Opens a device path exclusively (TIOCEXCL and a non-blocking flock, so
// another program, root included, cannot share it). Null with the last error
// on failure. The line keeps its settings until SetState, so a probe that
// opens and closes a port changes nothing on it.
std::unique_ptr<CCommPort> OpenTermiosPort(const std::string& strPath);

// Whether a serial device is present at the path (a character device backed
// by hardware: a ttyS node with no UART behind it does not count).
bool SerialDeviceExists(const std::string& strPath);

struct SerialDeviceInfo {
    std::string strPath;     // /dev/ttyUSB0
    std::string strDriver;   // the kernel driver's name, where sysfs tells it
    std::string strProduct;  // the USB product name, where there is one
};

// The serial devices sysfs knows, in name order.
std::vector<SerialDeviceInfo> EnumerateSerialDevices();

}  // namespace platform
