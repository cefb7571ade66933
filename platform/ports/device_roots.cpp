/*
 * Keeps one set of roots for the whole process, which scopes swap in and put back, so nested
 * scopes must end in reverse order.
 */
#include "platform/ports/device_roots.h"

#include <utility>

namespace platform {

namespace {

constexpr const char* kDevFolder = "/dev/";

DeviceRoots& Roots() {
    static DeviceRoots s_roots;
    return s_roots;
}

}  // namespace

const DeviceRoots& CurrentDeviceRoots() { return Roots(); }

CDeviceRootsScope::CDeviceRootsScope(DeviceRoots roots) : m_previous(std::exchange(Roots(), std::move(roots))) {}

CDeviceRootsScope::~CDeviceRootsScope() { Roots() = std::move(m_previous); }

std::string DeviceNodePath(const std::string& strPath) {
    const std::string& strDev = Roots().strDev;
    // With the root /tmp/fake, /dev/ttyUSB0 becomes /tmp/fake/ttyUSB0.
    if (strDev == "/dev" || strPath.rfind(kDevFolder, 0) != 0) {
        return strPath;
    }
    return strDev + "/" + strPath.substr(std::char_traits<char>::length(kDevFolder));
}

}  // namespace platform
