#pragma once
// What stands between the user and a serial device: the groups the user is
// in (by the group file, and in the running session, which takes a new group
// only at the next login), the node's owner, group and mode, the processes
// that hold it open, and the adapter's latency timer. Read under the current
// device roots, so tests read a fake world.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kDialoutGroup = "dialout";

struct GroupAccess {
    std::string strName;      // dialout; the number when the group file lacks it
    bool bKnown = false;      // the group file has it
    bool bListed = false;     // the user is a member by the group file (or it is the primary group)
    bool bInSession = false;  // the running process carries it
};

struct UserAccess {
    std::string strUser;  // the login name; the number when it has none
    bool bRoot = false;
    GroupAccess dialout;
};

struct ProcessHold {
    int32_t nPid = 0;
    std::string strProgram;  // its comm

    bool operator==(const ProcessHold&) const = default;
};

struct NodeAccess {
    std::string strPath;  // as given: /dev/ttyUSB0, /dev/serial/by-id/...
    std::string strTty;   // ttyUSB0
    bool bThere = false;  // something is at the node's name
    bool bCharDevice = false;
    std::string strOwner;
    GroupAccess group;                    // the node's group
    uint32_t nMode = 0;                   // the permission bits
    bool bReadWrite = false;              // the user may open it for reading and writing
    std::vector<ProcessHold> vecHolders;  // processes with the node open
    // A modem manager or braille driver running whose open files the user
    // may not see: it may hold the port unseen.
    std::vector<ProcessHold> vecUnseen;
    std::string strLatencyFile;  // empty: no latency timer (not a USB adapter that has one)
    std::string strLatency;      // its value, ms
    bool bLatencyWritable = false;
};

// The programs known to take serial ports for themselves.
bool IsPortGrabber(const std::string& strProgram);

UserAccess ReadUserAccess();
NodeAccess ReadNodeAccess(const std::string& strPath);

}  // namespace platform
