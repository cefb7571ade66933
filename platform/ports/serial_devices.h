#pragma once
// The serial devices the system knows, from its device database (sysfs and
// /dev/serial/by-id under the current device roots).
#include <string>
#include <vector>

namespace platform {

struct SerialDeviceInfo {
    std::string strPath;          // /dev/ttyUSB0
    std::string strDriver;        // the kernel driver's name, where sysfs tells it
    bool bUsb = false;            // behind a USB device
    std::string strProduct;       // the USB product name, where there is one
    std::string strManufacturer;  // the USB manufacturer, where there is one
    std::string strSerialNumber;  // the USB serial number, where there is one
    std::string strVendorId;      // idVendor and idProduct, four hex digits each
    std::string strProductId;
    std::string strById;  // /dev/serial/by-id/..., where udev made a stable name
};

// Whether a serial device is present at the path (a character device backed
// by hardware: a ttyS node with no UART behind it does not count).
bool SerialDeviceExists(const std::string& strPath);

// The serial devices sysfs knows, in name order: virtual terminals, the
// console, pseudo-terminals and serial-core ports without a UART are left out.
std::vector<SerialDeviceInfo> EnumerateSerialDevices();

// The first line of a sysfs attribute (or /proc file), without its trailing
// blanks; empty when it does not read.
std::string ReadFirstLine(const std::string& strPath);

// What the device is, for a person: "FT232R USB UART (A50285BI)", "serial port (serial8250)".
std::string DescribeSerialDevice(const SerialDeviceInfo& info);

}  // namespace platform
