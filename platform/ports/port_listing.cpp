/*
 * Builds the list of ports to show and its text forms. ListPorts first names the devices that
 * EnumerateSerialDevices finds, then adds the bound names not listed yet whose port exists, and
 * sorts the result for PortEntryText and FormatPortTable to print. The port map is shared state:
 * naming a device may bind a new name in it, so the bound names are read after the devices.
 * FormatPortTable asks the map about each port anew, which can open the port for a moment.
 */
#include "platform/ports/port_listing.h"

#include <algorithm>
#include <string_view>

#include "platform/ports/port_map.h"
#include "platform/ports/serial_devices.h"

namespace platform {

namespace {

constexpr const char* kEntrySeparator = "  ";
// Names past the default ranges (COM1..COM96) are free for devices without one.
constexpr int kFirstFreeNumber = 97;

std::string DescribeTarget(const std::string& strTarget) {
    if (strTarget.rfind("sim://", 0) == 0) {
        return "simulated instrument";
    }
    if (strTarget.rfind("rfc2217://", 0) == 0) {
        return "network serial port";
    }
    return {};
}

// The bound name that stands for the device, the first in COM order.
std::string BoundNameOf(const CPortMap& map, const SerialDeviceInfo& device) {
    std::string strFound;
    for (const std::string& strName : map.BoundNames()) {
        const std::string strTarget = map.Resolve(strName);
        // A name bound to a factory resolves to an empty target, and strById is empty for a device
        // without a stable name; without the emptiness test the two would match.
        const bool bMatches = !strTarget.empty() && (strTarget == device.strPath || strTarget == device.strById);
        // Bound names come in string order, where COM10 precedes COM9, so the numbers decide.
        if (bMatches && (strFound.empty() || CPortMap::ComNumber(strName) < CPortMap::ComNumber(strFound))) {
            strFound = strName;
        }
    }
    return strFound;
}

// The binding keeps the name taken for the next device of the same listing, and lets BoundNameOf
// find it again in a later one. Empty when no name up to kLastComNumber is free.
std::string FreeName(CPortMap& map, const std::string& strDevice) {
    for (int n = kFirstFreeNumber; n <= CPortMap::kLastComNumber; ++n) {
        const std::string strName = "COM" + std::to_string(n);
        if (!map.IsBound(strName) && !map.Exists(strName)) {
            map.Bind(strName, strDevice);
            return strName;
        }
    }
    return {};
}

std::string NameOf(CPortMap& map, const SerialDeviceInfo& device) {
    std::string strName = BoundNameOf(map, device);
    if (!strName.empty()) {
        return strName;
    }
    strName = CPortMap::DefaultName(device.strPath);
    if (!strName.empty()) {
        // Bound to something else, the name no longer stands for the device.
        return map.IsBound(strName) ? std::string() : strName;
    }
    return FreeName(map, device.strPath);
}

// COM9 comes before COM10, by number; names without a COM number follow in string order.
bool ComesBefore(const PortListing& a, const PortListing& b) {
    const int nA = CPortMap::ComNumber(a.strName);
    const int nB = CPortMap::ComNumber(b.strName);
    if ((nA > 0) != (nB > 0)) {
        return nA > 0;
    }
    return nA != nB ? nA < nB : a.strName < b.strName;
}

std::string Padded(const std::string& str, size_t nWidth) {
    // Sizes are unsigned: for a text wider than the column the subtraction would wrap round to a
    // huge count of blanks.
    return str + std::string(nWidth > str.size() ? nWidth - str.size() : 0, ' ');
}

}  // namespace

std::vector<PortListing> ListPorts(CPortMap& map) {
    std::vector<PortListing> vecPorts;
    for (const SerialDeviceInfo& device : EnumerateSerialDevices()) {
        const std::string strName = NameOf(map, device);
        if (!strName.empty()) {
            vecPorts.push_back({strName, device.strPath, DescribeSerialDevice(device), true});
        }
    }
    for (const std::string& strName : map.BoundNames()) {
        // Compared by name, not by target: a second name bound to a device listed above gets a
        // line of its own, with bDevice false.
        const bool bListed = std::any_of(vecPorts.begin(), vecPorts.end(),
                                         [&strName](const PortListing& port) { return port.strName == strName; });
        if (!bListed && map.Exists(strName)) {
            const std::string strTarget = map.Resolve(strName);
            vecPorts.push_back({strName, strTarget, DescribeTarget(strTarget), false});
        }
    }
    std::sort(vecPorts.begin(), vecPorts.end(), ComesBefore);
    return vecPorts;
}

std::string PortEntryText(const PortListing& port) {
    std::string strEntry = port.strName;
    for (const std::string* pPart : {&port.strTarget, &port.strWhat}) {
        if (!pPart->empty()) {
            strEntry += kEntrySeparator + *pPart;
        }
    }
    return strEntry;
}

// An entry that is a name alone has no separator; find then gives npos and substr returns the
// whole text.
std::string PortNameOfEntry(const std::string& strEntry) { return strEntry.substr(0, strEntry.find(kEntrySeparator)); }

std::string FormatPortTable(const std::vector<PortListing>& vecPorts, const CPortMap& map) {
    if (vecPorts.empty()) {
        return "No serial port is there.\n";
    }
    size_t nNameWidth = std::string_view("PORT").size();
    size_t nTargetWidth = std::string_view("DEVICE").size();
    size_t nWhatWidth = std::string_view("WHAT").size();
    for (const PortListing& port : vecPorts) {
        nNameWidth = std::max(nNameWidth, port.strName.size());
        nTargetWidth = std::max(nTargetWidth, port.strTarget.size());
        nWhatWidth = std::max(nWhatWidth, port.strWhat.size());
    }
    const auto fnLine = [&](const std::string& strName, const std::string& strTarget, const std::string& strWhat,
                            const std::string& strNow) {
        return Padded(strName, nNameWidth) + kEntrySeparator + Padded(strTarget, nTargetWidth) + kEntrySeparator +
               Padded(strWhat, nWhatWidth) + kEntrySeparator + strNow + "\n";
    };
    std::string strTable = fnLine("PORT", "DEVICE", "WHAT", "NOW");
    for (const PortListing& port : vecPorts) {
        const std::string strProblem = map.OpenProblem(port.strName, map.ShownName(port.strName));
        strTable += fnLine(port.strName, port.strTarget, port.strWhat, strProblem.empty() ? "opens" : strProblem);
    }
    return strTable;
}

}  // namespace platform
