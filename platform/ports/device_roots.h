#pragma once
// Where the system's device database is read: the sysfs tree (the ttys, their
// USB parents, the adapters' latency timers) and the device folder (the nodes
// and the stable /dev/serial/by-id names), and what tells who may reach a
// port: the processes' open files and the group file. Tests point them at a
// fake tree.
#include <string>

namespace platform {

struct DeviceRoots {
    std::string strSys = "/sys";
    std::string strDev = "/dev";
    std::string strProc = "/proc";
    std::string strGroupFile = "/etc/group";
};

const DeviceRoots& CurrentDeviceRoots();

// Installs other roots for its lifetime.
class CDeviceRootsScope {
public:
    explicit CDeviceRootsScope(DeviceRoots roots);
    ~CDeviceRootsScope();
    CDeviceRootsScope(const CDeviceRootsScope&) = delete;
    CDeviceRootsScope& operator=(const CDeviceRootsScope&) = delete;

private:
    DeviceRoots m_previous;
};

// The node to open for a device path a person knows: /dev/ttyUSB0 is
// <dev root>/ttyUSB0. Paths outside /dev stay as they are.
std::string DeviceNodePath(const std::string& strPath);

}  // namespace platform
