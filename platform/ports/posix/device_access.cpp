/*
 * Reads who owns a device node and with what permissions, and words the message for a refused
 * open. ReadDeviceAccess turns the numbers from stat into names and an ls-style mode string.
 * PermissionDeniedText picks the group's letters out of that string by position, so it depends on
 * the ten-character layout ModeText builds. Nothing is kept between calls.
 */
#include "platform/ports/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr const char* kSerialGroup = "dialout";

char KindLetter(mode_t nMode) {
    switch (nMode & S_IFMT) {
        case S_IFCHR: return 'c';
        case S_IFBLK: return 'b';
        case S_IFDIR: return 'd';
        case S_IFIFO: return 'p';
        case S_IFSOCK: return 's';
        case S_IFLNK: return 'l';
        default: return '-';
    }
}

// The execute letter with the set-id or sticky bit folded in, as ls does.
char ExecuteLetter(bool bExecute, bool bSpecial, char chSpecial) {
    if (!bSpecial) {
        return bExecute ? 'x' : '-';
    }
    // Without execute the letter turns upper case: 04755 reads rwsr-xr-x, but 04644 reads
    // rwSr--r--.
    return bExecute ? chSpecial : static_cast<char>(chSpecial - 'a' + 'A');
}

std::string ModeText(mode_t nMode) {
    std::string strMode(1, KindLetter(nMode));
    const struct {
        mode_t nRead, nWrite, nExecute, nSpecial;
        char chSpecial;
    } kClasses[] = {{S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's'},
                    {S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's'},
                    {S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't'}};
    for (const auto& who : kClasses) {
        strMode += (nMode & who.nRead) ? 'r' : '-';
        strMode += (nMode & who.nWrite) ? 'w' : '-';
        strMode += ExecuteLetter((nMode & who.nExecute) != 0, (nMode & who.nSpecial) != 0, who.chSpecial);
    }
    return strMode;
}

}  // namespace

bool ReadDeviceAccess(const std::string& strPath, DeviceAccess& access) {
    struct stat st {};
    // stat follows links, so a link is described by the device it names. On failure access is left
    // untouched.
    if (::stat(strPath.c_str(), &st) != 0) {
        return false;
    }
    // An id with no entry is shown as its number. Names are copied at once, as a later lookup may
    // overwrite the returned storage.
    const passwd* pUser = ::getpwuid(st.st_uid);
    access.strOwner = pUser ? pUser->pw_name : std::to_string(st.st_uid);
    const group* pGroup = ::getgrgid(st.st_gid);
    access.strGroup = pGroup ? pGroup->gr_name : std::to_string(st.st_gid);
    access.strMode = ModeText(st.st_mode);
    return true;
}

std::string DescribeDeviceAccess(const DeviceAccess& access) {
    return "owner " + access.strOwner + ", group " + access.strGroup + ", mode " + access.strMode;
}

std::string PermissionDeniedText(const std::string& strDevice, const DeviceAccess* pAccess) {
    const std::string strRefused = "permission denied on " + strDevice;
    if (!pAccess) {
        return strRefused;
    }
    // Characters 4 and 5 are the group's read and write: crw-rw---- passes, crw-r----- does not,
    // since joining the group would not give write access there.
    const bool bGroupMayUse = pAccess->strMode.size() == 10 && pAccess->strMode.compare(4, 2, "rw") == 0;
    if (pAccess->strGroup == kSerialGroup && bGroupMayUse) {
        return strRefused + ": add your user to the dialout group and log in again";
    }
    return strRefused + ": " + DescribeDeviceAccess(*pAccess);
}

}  // namespace platform
