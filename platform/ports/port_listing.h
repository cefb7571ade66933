#pragma once
// The ports there are now, as people know them: each serial device present
// under its COM name with its device path and what it is, and each port the
// map binds (a simulated instrument, a network port, a device path).
#include <string>
#include <vector>

namespace platform {

class CPortMap;

struct PortListing {
    std::string strName;    // COM33
    std::string strTarget;  // /dev/ttyUSB0, sim://golden, rfc2217://HOST:PORT; empty for a program's own port
    std::string strWhat;    // FT232R USB UART (A50285BI), serial port (serial8250), simulated instrument
    bool bDevice = false;   // found in the system's device database

    bool operator==(const PortListing&) const = default;
};

// In COM order. A device goes under the name the map binds to its path (or
// to its /dev/serial/by-id name), else under its default name unless that
// is bound to something else; a device without a default name gets the first
// name from COM97 on that stands for nothing, bound to it here. Bound names
// are listed when their port is there.
std::vector<PortListing> ListPorts(CPortMap& map);

// "COM33  /dev/ttyUSB0  FT232R USB UART (A50285BI)": the parts there are,
// two blanks apart.
std::string PortEntryText(const PortListing& port);

// The name an entry of PortEntryText stands for.
std::string PortNameOfEntry(const std::string& strEntry);

// The listing as a table, one port a line, each with whether it opens now or
// why not.
std::string FormatPortTable(const std::vector<PortListing>& vecPorts, const CPortMap& map);

}  // namespace platform
