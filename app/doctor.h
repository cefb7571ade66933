#pragma once
// sondrel --doctor: what keeps a field engineer from a serial port (the
// dialout group, a device's owner, group and mode, a modem manager or
// braille driver holding it, an adapter's latency timer, an unreadable
// settings file), each with the command that mends it.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ports/port_access.h"

namespace platform {
class CPortMap;
}

struct DoctorPort {
    std::string strName;         // COM33; the path itself when it has no COM name
    std::string strOpenProblem;  // why it does not open now; empty: it opens
    platform::NodeAccess node;
};

struct DoctorSettingsFile {
    std::string strPath;
    bool bThere = false;
    bool bDenied = false;     // there, and the user may not read it
    std::string strProblem;   // why it cannot be read; empty: it reads
    bool bInstalled = false;  // installed with the program: only root mends it
};

struct DoctorFacts {
    platform::UserAccess user;
    std::vector<DoctorPort> vecPorts;
    std::vector<DoctorSettingsFile> vecSettings;
};

struct DoctorFinding {
    std::string strCheck;    // group, port, holder, latency, settings
    std::string strSubject;  // the user, the port, the file
    bool bWrong = false;
    std::string strText;  // what was found
    std::string strFix;   // the command that mends it; empty when nothing is wrong

    bool operator==(const DoctorFinding&) const = default;
};

std::vector<DoctorFinding> Diagnose(const DoctorFacts& facts);

std::string FormatDoctorText(const std::vector<DoctorFinding>& vecFindings);
std::string FormatDoctorJson(const DoctorFacts& facts, const std::vector<DoctorFinding>& vecFindings);

// The facts of the port given (a COM name or a device path; empty: every
// serial device there is) as the map names it. False with strError when the
// name stands for no serial device.
bool GatherDoctorFacts(platform::CPortMap& map, const std::string& strPort, DoctorFacts& facts, std::string& strError);

struct ProgramOptions;

// Prints the findings (as JSON with --json); the exit code: 0 when nothing
// is wrong, 1 otherwise, 2 for a port that is no serial device.
int RunDoctor(platform::CPortMap& map, const ProgramOptions& options, std::FILE* pOut = stdout);
