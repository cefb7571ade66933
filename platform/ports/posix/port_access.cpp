/*
 * Gathers what decides whether the current user can use a port, without opening it. ReadUserAccess
 * reports on the user and the dialout group; ReadNodeAccess reports on one node: its owner, group
 * and mode, the processes holding it and its latency timer. Both read the identity and the group
 * file afresh on each call, so a result is a snapshot. The group file, the process folder and
 * sysfs are found through CurrentDeviceRoots, while user names and ids come from the system
 * itself.
 */
#include "platform/ports/port_access.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/ports/device_roots.h"
#include "platform/ports/posix/low_latency.h"
#include "platform/ports/serial_devices.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

struct GroupEntry {
    std::string strName;
    uint32_t nGid = 0;
    std::vector<std::string> vecMembers;
};

// Who the checks are made for: the effective user, as an open would be.
struct Identity {
    std::string strUser;
    uint32_t nPrimaryGid = 0;
    std::vector<uint32_t> vecSessionGids;
    bool bRoot = false;
};

// A trailing empty field is dropped, as getline finds nothing after the last separator: "tty:x:5:"
// gives three parts, and an empty text gives none.
std::vector<std::string> Split(const std::string& strText, char chSeparator) {
    std::vector<std::string> vecParts;
    std::istringstream stream(strText);
    for (std::string strPart; std::getline(stream, strPart, chSeparator);) {
        vecParts.push_back(strPart);
    }
    return vecParts;
}

std::vector<GroupEntry> ReadGroupFile() {
    std::vector<GroupEntry> vecGroups;
    std::ifstream file(CurrentDeviceRoots().strGroupFile);
    for (std::string strLine; std::getline(file, strLine);) {
        const std::vector<std::string> vecFields = Split(strLine, ':');
        // Lines with fewer than three fields or a group id that is not all digits are skipped.
        // "dialout:x:20:ann,bob" gives id 20 and two members; the member field may be absent.
        if (vecFields.size() < 3 || vecFields[2].empty() ||
            vecFields[2].find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        GroupEntry entry{vecFields[0], static_cast<uint32_t>(std::stoul(vecFields[2])), {}};
        if (vecFields.size() > 3) {
            entry.vecMembers = Split(vecFields[3], ',');
        }
        vecGroups.push_back(std::move(entry));
    }
    return vecGroups;
}

std::string UserName(uid_t nUid) {
    const passwd* pEntry = ::getpwuid(nUid);
    return pEntry ? pEntry->pw_name : std::to_string(nUid);
}

Identity CurrentIdentity() {
    Identity identity;
    const uid_t nUid = ::geteuid();
    identity.bRoot = nUid == 0;
    identity.strUser = UserName(nUid);
    const passwd* pEntry = ::getpwuid(nUid);
    identity.nPrimaryGid = pEntry ? pEntry->pw_gid : ::getegid();
    // The effective group goes in first because getgroups need not include it.
    identity.vecSessionGids.push_back(::getegid());
    const int nCount = ::getgroups(0, nullptr);
    std::vector<gid_t> vecGids(nCount > 0 ? nCount : 0);
    // The first call only asked for the count. If the set changed so that the second returns
    // another number, the supplementary groups are left out and the effective one remains.
    if (nCount > 0 && ::getgroups(nCount, vecGids.data()) == nCount) {
        identity.vecSessionGids.insert(identity.vecSessionGids.end(), vecGids.begin(), vecGids.end());
    }
    return identity;
}

// Compares what the group file grants with what this process holds. A user added to the group
// after logging in is listed but not in session until the next login. The primary group counts as
// listed too, since the group file usually does not name its users there. With a null entry both
// answers are false and the name is the bare number.
GroupAccess AccessTo(const GroupEntry* pEntry, uint32_t nGid, const Identity& identity) {
    GroupAccess access;
    access.bKnown = pEntry != nullptr;
    access.strName = pEntry ? pEntry->strName : std::to_string(nGid);
    access.bListed = (pEntry && std::ranges::count(pEntry->vecMembers, identity.strUser) > 0) ||
                     (access.bKnown && identity.nPrimaryGid == nGid);
    access.bInSession = access.bKnown && std::ranges::count(identity.vecSessionGids, nGid) > 0;
    return access;
}

bool MayAccess(const std::string& strPath, int nHow) {
    // AT_EACCESS checks with the effective ids, as an open would; the default is the real ids.
    // Only permissions are tested, so a port held by another program can still pass.
    return ::faccessat(AT_FDCWD, strPath.c_str(), nHow, AT_EACCESS) == 0;
}

// The same file as the node: by device numbers for a device, else by inode.
bool SameNode(const struct stat& node, const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0) {
        return false;
    }
    // Two paths to one tty may be different nodes with different inodes, but they share the device
    // number. Other files have no such number and are told apart by file system and inode.
    if (S_ISCHR(node.st_mode)) {
        return S_ISCHR(st.st_mode) && st.st_rdev == node.st_rdev;
    }
    return st.st_dev == node.st_dev && st.st_ino == node.st_ino;
}

// Walks the numbered folders under the process root and compares every open descriptor with the
// node. This process is left out, so its own hold on the port is not reported. If the root cannot
// be listed, the loop does not run and both lists stay empty.
void FindHolders(const struct stat& node, NodeAccess& access) {
    std::error_code ec;
    const std::string strOwnPid = std::to_string(::getpid());
    for (const fs::directory_entry& process : fs::directory_iterator(CurrentDeviceRoots().strProc, ec)) {
        const std::string strPid = process.path().filename();
        if (strPid.find_first_not_of("0123456789") != std::string::npos || strPid == strOwnPid) {
            continue;
        }
        const ProcessHold hold{static_cast<int32_t>(std::stol(strPid)), ReadFirstLine(process.path() / "comm")};
        std::error_code ecFds;
        fs::directory_iterator fds(process.path() / "fd", ecFds);
        // Descriptors of another user's process are often unreadable. Recording each of those
        // would flood the list, so only programs known to take ports are noted as unseen.
        if (ecFds) {
            // A process that ended meanwhile holds nothing.
            if (ecFds.value() != ENOENT && IsPortGrabber(hold.strProgram)) {
                access.vecUnseen.push_back(hold);
            }
            continue;
        }
        for (const fs::directory_entry& fd : fds) {
            // The entries are links, and stat inside SameNode follows them to the open file. One
            // match is enough, so a process with two descriptors on the port is listed once.
            if (SameNode(node, fd.path())) {
                access.vecHolders.push_back(hold);
                break;
            }
        }
    }
    // Directory order is unspecified; sorting by process id keeps the result stable.
    std::ranges::sort(access.vecHolders, {}, &ProcessHold::nPid);
    std::ranges::sort(access.vecUnseen, {}, &ProcessHold::nPid);
}

// The stable names are links to the tty itself.
std::string TtyName(const std::string& strPath, const std::string& strNode) {
    std::error_code ec;
    // For a stable name the link's target gives the kernel's name: a link to ../../ttyUSB0 yields
    // ttyUSB0. If the link cannot be read, the last part of the path is used.
    if (strPath.find("/serial/") != std::string::npos) {
        if (const fs::path target = fs::read_symlink(strNode, ec); !ec) {
            return target.filename();
        }
    }
    return fs::path(strPath).filename();
}

void FindLatencyTimer(const struct stat& node, NodeAccess& access) {
    std::error_code ec;
    // Looks by device number first, then by tty name under class/tty, which needs access.strTty to
    // be filled already. When neither file exists the latency fields keep their defaults.
    std::string strFile = S_ISCHR(node.st_mode) ? LatencyTimerFile(major(node.st_rdev), minor(node.st_rdev)) : "";
    if (strFile.empty() || !fs::is_regular_file(strFile, ec)) {
        strFile = CurrentDeviceRoots().strSys + "/class/tty/" + access.strTty + "/device/latency_timer";
    }
    if (!fs::is_regular_file(strFile, ec)) {
        return;
    }
    access.strLatencyFile = strFile;
    access.strLatency = ReadFirstLine(strFile);
    access.bLatencyWritable = MayAccess(strFile, W_OK);
}

}  // namespace

// Matched against the whole name in the process's comm file, which Linux cuts to 15 characters;
// both names fit.
bool IsPortGrabber(const std::string& strProgram) { return strProgram == "ModemManager" || strProgram == "brltty"; }

UserAccess ReadUserAccess() {
    const Identity identity = CurrentIdentity();
    const std::vector<GroupEntry> vecGroups = ReadGroupFile();
    const auto it = std::ranges::find(vecGroups, std::string(kDialoutGroup), &GroupEntry::strName);
    UserAccess access{identity.strUser, identity.bRoot, {}};
    // The 0 passed when the group is missing is not taken for root's group, because a null entry
    // makes both membership answers false. AccessTo would then name the group "0", so the name is
    // set again below.
    access.dialout = AccessTo(it != vecGroups.end() ? &*it : nullptr, it != vecGroups.end() ? it->nGid : 0, identity);
    access.dialout.strName = kDialoutGroup;
    return access;
}

NodeAccess ReadNodeAccess(const std::string& strPath) {
    NodeAccess access;
    access.strPath = strPath;
    const std::string strNode = DeviceNodePath(strPath);
    access.strTty = TtyName(strPath, strNode);
    struct stat node {};
    // A missing node still returns its path and tty name, with bThere left unset.
    if (::stat(strNode.c_str(), &node) != 0) {
        return access;
    }
    access.bThere = true;
    access.bCharDevice = S_ISCHR(node.st_mode);
    access.strOwner = UserName(node.st_uid);
    const Identity identity = CurrentIdentity();
    const std::vector<GroupEntry> vecGroups = ReadGroupFile();
    const auto it = std::ranges::find(vecGroups, static_cast<uint32_t>(node.st_gid), &GroupEntry::nGid);
    access.group = AccessTo(it != vecGroups.end() ? &*it : nullptr, node.st_gid, identity);
    // Drops the file type and keeps the permission, set-id and sticky bits: 020660 becomes 0660.
    access.nMode = node.st_mode & 07777;
    access.bReadWrite = MayAccess(strNode, R_OK | W_OK);
    FindHolders(node, access);
    FindLatencyTimer(node, access);
    return access;
}

}  // namespace platform
