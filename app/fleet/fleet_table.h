#pragma once
// The table of a fleet run: one instrument a line, as
//
//     PORT [BAUD[/PARITY[/STOP]] | auto | -] [RATE | -] [QUESTION=yes|no]...
//
// the port as --port takes it, the connection's settings or "auto" for the
// search, the download rate, and the answers; "-" keeps the default. Blank
// lines and "#" comments are allowed. Every line is checked as the single
// run's command line would be, before anything starts.
#include <cstddef>
#include <string>
#include <vector>

// A table of thousands of instruments, with room to spare.
inline constexpr size_t kMaxFleetTableBytes = 1024 * 1024;

struct FleetEntry {
    int nLine = 0;  // in the table, from 1; 0 for a --port of the command line
    std::string strPort;
    // The line's own options, as the single run's arguments.
    std::vector<std::string> vecArgs;

    bool operator==(const FleetEntry&) const = default;
};

struct FleetTable {
    std::vector<FleetEntry> vecEntries;
    std::string strError;  // "line N: ...": the first bad line
};

FleetTable ParseFleetTable(const std::string& strText);

// What is wrong with a fleet of these entries: two of one port's folder
// ("line 4: ttyUSB0 keeps its backups in the folder of line 2"), or nothing.
std::string FleetPortClash(const std::vector<FleetEntry>& vecEntries);
