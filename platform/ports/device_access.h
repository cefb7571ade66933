#pragma once
// Who may open a device node: its owner, group and mode as `ls -l` shows
// them, for the texts that tell a person why a port does not open.
#include <string>

namespace platform {

struct DeviceAccess {
    std::string strOwner;  // the user's name, or its number when it has none
    std::string strGroup;  // the same for the group
    std::string strMode;   // "crw-rw----"
};

// Follows a symbolic link; false when nothing is at the path.
bool ReadDeviceAccess(const std::string& strPath, DeviceAccess& access);

// "owner root, group uucp, mode crw-rw----"
std::string DescribeDeviceAccess(const DeviceAccess& access);

// Why strDevice was refused: the dialout group's remedy only where that
// group may read and write the node; else who may, or nothing when that is
// not known (pAccess null).
std::string PermissionDeniedText(const std::string& strDevice, const DeviceAccess* pAccess);

}  // namespace platform
