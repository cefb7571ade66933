#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/posix/termios_port.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

const fs::path kTtyClass = "/sys/class/tty";

std::string ReadFirstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string strLine;
    std::getline(file, strLine);
    while (!strLine.empty() && (strLine.back() == '\r' || strLine.back() == ' ')) {
        strLine.pop_back();
    }
    return strLine;
}

// Serial-core ports (ttyS and their kin) exist as nodes whether or not a UART
// answered at their address; their `type` says which: 0 is none.
bool HasNoUart(const fs::path& ttyDir) {
    std::error_code ec;
    return fs::exists(ttyDir / "type", ec) && ReadFirstLine(ttyDir / "type") == "0";
}

bool IsUartName(const std::string& strName) { return strName.rfind("ttyS", 0) == 0; }

std::string LinkName(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// The driver of the device behind a tty. Newer kernels put serial-core's own
// port and controller devices between the tty and the hardware; their
// drivers say nothing about it.
std::string DriverName(const fs::path& device) {
    std::error_code ec;
    fs::path current = fs::canonical(device, ec);
    if (ec) {
        return {};
    }
    while (LinkName(current / "subsystem") == "serial-base" && current.has_parent_path()) {
        current = current.parent_path();
    }
    return LinkName(current / "driver");
}

// The USB device is the first directory above the tty's device that holds
// both a vendor id and a product name.
std::string UsbProductName(const fs::path& device) {
    std::error_code ec;
    fs::path current = fs::canonical(device, ec);
    if (ec) {
        return {};
    }
    const fs::path devicesRoot = "/sys/devices";
    while (current != devicesRoot && current.has_parent_path() && current != current.parent_path()) {
        if (fs::exists(current / "idVendor", ec) && fs::exists(current / "product", ec)) {
            return ReadFirstLine(current / "product");
        }
        current = current.parent_path();
    }
    return {};
}

std::string DeviceNodeName(const fs::path& ttyDir) {
    std::ifstream file(ttyDir / "uevent");
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (strLine.rfind("DEVNAME=", 0) == 0) {
            return strLine.substr(8);
        }
    }
    return ttyDir.filename().string();
}

}  // namespace

bool SerialDeviceExists(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    // Found by number, so a symbolic link such as /dev/serial/by-id/... is judged
    // by the device it names. Pseudo-terminals have no entry there; virtual
    // terminals (/dev/tty1, /dev/ptmx) have no device, and /dev/null is no tty.
    const fs::path ttyDir =
        "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    std::error_code ec;
    if (fs::exists(ttyDir, ec)) {
        return LinkName(ttyDir / "subsystem") == "tty" && fs::exists(ttyDir / "device", ec) && !HasNoUart(ttyDir);
    }
    // A ttyS node the kernel has no port for.
    const fs::path node = fs::canonical(strPath, ec);
    return !IsUartName((ec ? fs::path(strPath) : node).filename().string());
}

std::vector<SerialDeviceInfo> EnumerateSerialDevices() {
    std::vector<SerialDeviceInfo> vecDevices;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(kTtyClass, ec)) {
        const fs::path ttyDir = entry.path();
        std::error_code ecDevice;
        // Virtual terminals, the console and pseudo-terminals have no device.
        if (!fs::exists(ttyDir / "device", ecDevice) || HasNoUart(ttyDir)) {
            continue;
        }
        SerialDeviceInfo info;
        info.strPath = "/dev/" + DeviceNodeName(ttyDir);
        if (!SerialDeviceExists(info.strPath)) {
            continue;
        }
        info.strDriver = DriverName(ttyDir / "device");
        info.strProduct = UsbProductName(ttyDir / "device");
        vecDevices.push_back(std::move(info));
    }
    std::sort(vecDevices.begin(), vecDevices.end(),
              [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) { return a.strPath < b.strPath; });
    return vecDevices;
}

}  // namespace platform
