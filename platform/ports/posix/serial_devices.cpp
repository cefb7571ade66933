#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports/device_roots.h"
#include "platform/ports/posix/termios_port.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

fs::path SysPath(const std::string& strRelative) { return fs::path(CurrentDeviceRoots().strSys) / strRelative; }

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Serial-core ports (ttyS and their kin) exist as nodes whether or not a UART
// answered at their address; their `type` says which: 0 is none.
bool HasNoUart(const fs::path& ttyDir) { return Exists(ttyDir / "type") && ReadFirstLine(ttyDir / "type") == "0"; }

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

// The USB device is the first directory above the tty's device that holds a
// vendor id; the walk stays inside the sysfs tree.
void ReadUsbParent(const fs::path& device, SerialDeviceInfo& info) {
    std::error_code ecDevice;
    std::error_code ecRoot;
    fs::path current = fs::canonical(device, ecDevice);
    const fs::path root = fs::canonical(CurrentDeviceRoots().strSys, ecRoot);
    if (ecDevice || ecRoot) {
        return;
    }
    for (; current != root && current.has_parent_path() && current != current.parent_path();
         current = current.parent_path()) {
        if (Exists(current / "idVendor")) {
            info.bUsb = true;
            info.strVendorId = ReadFirstLine(current / "idVendor");
            info.strProductId = ReadFirstLine(current / "idProduct");
            info.strProduct = ReadFirstLine(current / "product");
            info.strManufacturer = ReadFirstLine(current / "manufacturer");
            info.strSerialNumber = ReadFirstLine(current / "serial");
            return;
        }
    }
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

// The tty each stable name of /dev/serial/by-id stands for; the first name
// in order when an adapter has several.
std::map<std::string, std::string> StableNames() {
    std::map<std::string, std::string> mapNames;
    std::error_code ec;
    const fs::path folder = fs::path(CurrentDeviceRoots().strDev) / "serial" / "by-id";
    std::vector<std::string> vecLinks;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        vecLinks.push_back(entry.path().filename().string());
    }
    std::sort(vecLinks.begin(), vecLinks.end());
    for (const std::string& strLink : vecLinks) {
        const std::string strTty = LinkName(folder / strLink);
        if (!strTty.empty()) {
            mapNames.emplace(strTty, "/dev/serial/by-id/" + strLink);
        }
    }
    return mapNames;
}

}  // namespace

std::string ReadFirstLine(const std::string& strPath) {
    std::ifstream file(strPath);
    std::string strLine;
    std::getline(file, strLine);
    while (!strLine.empty() && (strLine.back() == '\r' || strLine.back() == ' ')) {
        strLine.pop_back();
    }
    return strLine;
}

bool SerialDeviceExists(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    // Found by number, so a symbolic link such as /dev/serial/by-id/... is judged
    // by the device it names. Pseudo-terminals have no entry there; virtual
    // terminals (/dev/tty1, /dev/ptmx) have no device, and /dev/null is no tty.
    const fs::path ttyDir =
        SysPath("dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    if (Exists(ttyDir)) {
        return LinkName(ttyDir / "subsystem") == "tty" && Exists(ttyDir / "device") && !HasNoUart(ttyDir);
    }
    // A ttyS node the kernel has no port for.
    std::error_code ec;
    const fs::path node = fs::canonical(strPath, ec);
    return !IsUartName((ec ? fs::path(strPath) : node).filename().string());
}

std::vector<SerialDeviceInfo> EnumerateSerialDevices() {
    std::vector<SerialDeviceInfo> vecDevices;
    const std::map<std::string, std::string> mapStableNames = StableNames();
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(SysPath("class/tty"), ec)) {
        const fs::path ttyDir = entry.path();
        // Virtual terminals, the console and pseudo-terminals have no device.
        if (!Exists(ttyDir / "device") || HasNoUart(ttyDir)) {
            continue;
        }
        SerialDeviceInfo info;
        const std::string strNode = DeviceNodeName(ttyDir);
        info.strPath = "/dev/" + strNode;
        info.strDriver = DriverName(ttyDir / "device");
        ReadUsbParent(ttyDir / "device", info);
        const auto it = mapStableNames.find(fs::path(strNode).filename().string());
        if (it != mapStableNames.end()) {
            info.strById = it->second;
        }
        vecDevices.push_back(std::move(info));
    }
    std::sort(vecDevices.begin(), vecDevices.end(),
              [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) { return a.strPath < b.strPath; });
    return vecDevices;
}

std::string DescribeSerialDevice(const SerialDeviceInfo& info) {
    if (!info.bUsb) {
        return info.strDriver.empty() ? "serial port" : "serial port (" + info.strDriver + ")";
    }
    std::string strWhat = !info.strProduct.empty() ? info.strProduct
                          : !info.strManufacturer.empty()
                              ? info.strManufacturer + " USB serial adapter"
                              : "USB serial adapter " + info.strVendorId + ":" + info.strProductId;
    if (!info.strSerialNumber.empty()) {
        strWhat += " (" + info.strSerialNumber + ")";
    }
    return strWhat;
}

}  // namespace platform
