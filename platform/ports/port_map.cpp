/*
 * Turns port names into open ports. Names are normalized first, so different spellings of a COM
 * name share one entry, and then resolved in a fixed order: a binding, the default device of a COM
 * number, and last the name itself if it is an absolute path or a scheme target. OpenBackend does
 * the opening for Open, CanOpenNow and OpenProblem, through a bound factory, a registered scheme
 * or the termios device. Schemes must therefore be registered before a port that uses them is
 * opened. Failures travel as a null port plus the last-error value, which OpenProblem puts into
 * words.
 */
#include "platform/ports/port_map.h"

#include "platform/trace.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/ports/device_access.h"
#include "platform/ports/device_roots.h"
#include "platform/last_error.h"
#include "platform/ports/posix/termios_port.h"

namespace platform {

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

std::string Trim(const std::string& str) {
    const size_t nFirst = str.find_first_not_of(" \t\r\n");
    if (nFirst == std::string::npos) {
        return {};
    }
    const size_t nLast = str.find_last_not_of(" \t\r\n");
    return str.substr(nFirst, nLast - nFirst + 1);
}

// The 4 is the length of the prefix once its escapes are read: two backslashes, a dot and a
// backslash. The prefix is taken off once, and only from the front.
std::string StripDevicePrefix(const std::string& strName) {
    return strName.rfind(kDevicePrefix, 0) == 0 ? strName.substr(4) : strName;
}

struct DefaultRange {
    int nFirst;
    const char* pszPrefix;
};
// Three blocks of 32 names that must not overlap: COM1 to COM32 are ttyS0 to ttyS31, COM33 to
// COM64 are ttyUSB0 to ttyUSB31, and COM65 to COM96 are ttyACM0 to ttyACM31. DefaultDevice and
// DefaultName both read this table, so they stay each other's inverse.
constexpr DefaultRange kDefaultRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
constexpr int kDefaultRangeSize = 32;

// COM35 falls in the block from 33 and gives /dev/ttyUSB2. From COM97 on the result is empty, so
// such a name needs a binding.
std::string DefaultDevice(int nCom) {
    for (const DefaultRange& range : kDefaultRanges) {
        if (nCom >= range.nFirst && nCom < range.nFirst + kDefaultRangeSize) {
            return range.pszPrefix + std::to_string(nCom - range.nFirst);
        }
    }
    return {};
}

}  // namespace

CPortMap& CPortMap::Instance() {
    static CPortMap s_map;
    return s_map;
}

// Returns 0 for whatever is no COM name, and COM0 gives 0 too, so callers test for more than 0.
// Letter case does not matter, but anything after the digits makes it no COM name.
int CPortMap::ComNumber(const std::string& strName) {
    const std::string strBare = StripDevicePrefix(strName);
    if (strBare.size() < 4 || std::toupper(static_cast<unsigned char>(strBare[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(strBare[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(strBare[2])) != 'M') {
        return 0;
    }
    int nNumber = 0;
    for (size_t i = 3; i < strBare.size(); ++i) {
        // Tested before the digit is added, so the value never passes 999999 and cannot overflow:
        // COM999999 is taken, while the seventh digit of COM1000000 finds 100000 and gives 0.
        if (!std::isdigit(static_cast<unsigned char>(strBare[i])) || nNumber > 99999) {
            return 0;
        }
        nNumber = nNumber * 10 + (strBare[i] - '0');
    }
    return nNumber;
}

// Gives the key under which bindings and shown names are stored and looked up. Prefix, case and
// leading zeros vanish, so com07 and COM7 are one port; other names lose only the prefix and stay
// case-sensitive.
std::string CPortMap::NormalizeName(const std::string& strName) {
    const int nCom = ComNumber(strName);
    return nCom > 0 ? "COM" + std::to_string(nCom) : StripDevicePrefix(strName);
}

std::string CPortMap::DefaultName(const std::string& strDevice) {
    for (const DefaultRange& range : kDefaultRanges) {
        const std::string_view prefix = range.pszPrefix;
        if (strDevice.size() <= prefix.size() || strDevice.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string strNumber = strDevice.substr(prefix.size());
        // Only the spelling that DefaultDevice would produce counts. A number such as 05 is turned
        // away, since COM38 stands for ttyUSB5, and the limit of two digits keeps stoi within
        // range.
        if (strNumber.size() > 2 || (strNumber.size() > 1 && strNumber[0] == '0') ||
            strNumber.find_first_not_of("0123456789") != std::string::npos) {
            return {};
        }
        const int nNumber = std::stoi(strNumber);
        // ttyUSB31 becomes COM64, but ttyUSB32 gets no name, as 33 + 32 = 65 already belongs to
        // ttyACM0.
        return nNumber < kDefaultRangeSize ? "COM" + std::to_string(range.nFirst + nNumber) : std::string();
    }
    return {};
}

std::vector<std::string> CPortMap::BoundNames() const {
    std::vector<std::string> vecNames;
    for (const auto& [strName, binding] : m_mapBindings) {
        vecNames.push_back(strName);
    }
    return vecNames;
}

void CPortMap::RegisterScheme(const std::string& strScheme, SchemeFactory fnFactory) {
    m_mapSchemes[strScheme] = std::move(fnFactory);
}

// Replaces the whole entry, so a factory bound earlier under the same name goes too. The target is
// not checked here; a bad one shows when the port is opened.
void CPortMap::Bind(const std::string& strName, const std::string& strTarget) {
    m_mapBindings[NormalizeName(strName)] = {strTarget, nullptr};
}

// The target stays empty, so Resolve returns an empty string for such a port. Code that opens or
// tests a port must look for the factory before it resolves.
void CPortMap::BindFactory(const std::string& strName, Factory fnFactory) {
    m_mapBindings[NormalizeName(strName)] = {{}, std::move(fnFactory)};
}

void CPortMap::Unbind(const std::string& strName) { m_mapBindings.erase(NormalizeName(strName)); }

void CPortMap::SetShownName(const std::string& strName, const std::string& strShown) {
    m_mapShownNames[NormalizeName(strName)] = strShown;
}

// A name without a shown name comes back just as the caller spelled it, not normalized.
std::string CPortMap::ShownName(const std::string& strName) const {
    const auto it = m_mapShownNames.find(NormalizeName(strName));
    return it == m_mapShownNames.end() ? strName : it->second;
}

// Registered schemes and the wrapper stay, so targets bound afterwards can still be opened through
// them.
void CPortMap::Reset() {
    m_mapBindings.clear();
    m_mapShownNames.clear();
    m_bRefuseDevices = false;
}

// Each line is bound as it is read: a later line for the same name wins, and the lines before a
// malformed one remain bound when this returns false. Bindings made before the call stay unless a
// line names them.
bool CPortMap::LoadMapFile(const std::string& strPath, std::string& strError) {
    std::ifstream file(strPath);
    if (!file) {
        strError = "cannot read the port map " + strPath;
        return false;
    }
    std::string strLine;
    int nLine = 0;
    while (std::getline(file, strLine)) {
        ++nLine;
        // A hash starts a comment anywhere in the line, so a target cannot contain one.
        const size_t nHash = strLine.find('#');
        if (nHash != std::string::npos) {
            strLine.erase(nHash);
        }
        strLine = Trim(strLine);
        if (strLine.empty()) {
            continue;
        }
        // Only the first equals sign divides the line, so a target may hold more of them.
        const size_t nEquals = strLine.find('=');
        const std::string strName = nEquals == std::string::npos ? "" : Trim(strLine.substr(0, nEquals));
        const std::string strTarget = nEquals == std::string::npos ? "" : Trim(strLine.substr(nEquals + 1));
        if (strName.empty() || strTarget.empty()) {
            strError = strPath + ":" + std::to_string(nLine) + ": expected NAME = TARGET";
            return false;
        }
        Bind(strName, strTarget);
    }
    return true;
}

// The result points into the map, so it must not be used after its entry is unbound or the map is
// reset.
const CPortMap::Binding* CPortMap::FindBinding(const std::string& strName) const {
    const auto it = m_mapBindings.find(NormalizeName(strName));
    return it == m_mapBindings.end() ? nullptr : &it->second;
}

const CPortMap::SchemeFactory* CPortMap::FindScheme(const std::string& strTarget, std::string& strRest) const {
    const size_t nSep = strTarget.find("://");
    if (nSep == std::string::npos) {
        return nullptr;
    }
    const auto it = m_mapSchemes.find(strTarget.substr(0, nSep));
    if (it == m_mapSchemes.end()) {
        return nullptr;
    }
    strRest = strTarget.substr(nSep + 3);
    return &it->second;
}

std::string CPortMap::Resolve(const std::string& strName) const {
    // A binding wins even over the default device of a COM name, and its target is returned as it
    // is, without being resolved again.
    if (const Binding* pBinding = FindBinding(strName)) {
        return pBinding->strTarget;
    }
    const int nCom = ComNumber(strName);
    if (nCom > 0) {
        return DefaultDevice(nCom);
    }
    // Only absolute paths and scheme targets: a stray name must never open a
    // file of the working directory.
    std::string strTarget = StripDevicePrefix(strName);
    if (strTarget.rfind('/', 0) == 0 || strTarget.find("://") != std::string::npos) {
        return strTarget;
    }
    return {};
}

std::unique_ptr<CCommPort> CPortMap::Open(const std::string& strName) const {
    std::unique_ptr<CCommPort> pPort = OpenBackend(strName, false);
    // The wrapper is called for a failed open too, so it must cope with a null port. Probes go to
    // OpenBackend directly and never reach it.
    return m_fnWrapper ? m_fnWrapper(strName, std::move(pPort)) : std::move(pPort);
}

// The probe flag matters only for termios devices; a factory or a scheme opens its port in the
// same way for a probe as for real use.
std::unique_ptr<CCommPort> CPortMap::OpenBackend(const std::string& strName, bool bProbe) const {
    const Binding* pBinding = FindBinding(strName);
    if (pBinding && pBinding->fnFactory) {
        return pBinding->fnFactory();
    }
    const std::string strTarget = Resolve(strName);
    if (strTarget.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::string strRest;
    if (const SchemeFactory* pScheme = FindScheme(strTarget, strRest)) {
        return (*pScheme)(strRest);
    }
    // An unregistered scheme must stop here, or its target would go on to be opened as a device
    // path.
    if (strTarget.find("://") != std::string::npos) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Comes after factories and schemes, so refusing devices still lets simulated and network
    // ports open.
    if (m_bRefuseDevices) {
        Trace("CPortMap: %s is a serial device, refused: %s\n", strTarget.c_str(), m_strRefusalReason.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return OpenTermiosPort(DeviceNodePath(strTarget), bProbe ? TermiosUse::Probe : TermiosUse::Hold);
}

// A factory or a registered scheme is enough for true: nothing is contacted, so a network port
// counts as existing even when its host is down. Only device paths are looked up in the system.
bool CPortMap::Exists(const std::string& strName) const {
    const Binding* pBinding = FindBinding(strName);
    if (pBinding && pBinding->fnFactory) {
        return true;
    }
    const std::string strTarget = Resolve(strName);
    if (strTarget.empty()) {
        return false;
    }
    std::string strRest;
    if (FindScheme(strTarget, strRest)) {
        return true;
    }
    return strTarget.find("://") == std::string::npos && SerialDeviceExists(DeviceNodePath(strTarget));
}

bool CPortMap::CanOpenNow(const std::string& strName) const {
    if (!Exists(strName)) {
        return false;
    }
    const uint32_t nSavedError = GetLastError();
    // The port lives only within this statement, so it is closed again before the saved error goes
    // back, and a question leaves the caller's last-error value as it was.
    const bool bOpened = OpenBackend(strName, true) != nullptr;
    SetLastError(nSavedError);
    return bOpened;
}

// Returns an empty string when the port opens, which makes it a test as well as a text. It probes
// the port for real, so a network port is connected to for the answer.
std::string CPortMap::OpenProblem(const std::string& strName, const std::string& strShownName) const {
    const std::string strTarget = Resolve(strName);
    const std::string strWhere =
        strTarget.empty() || strTarget == strShownName ? strShownName : strShownName + " (" + strTarget + ")";
    if (!Exists(strName)) {
        // Something at a path that is no serial line is named for what it is.
        uint64_t nSize = 0;
        if (!strTarget.empty() && strTarget.find("://") == std::string::npos &&
            ObjectAt(DeviceNodePath(strTarget), nSize)) {
            const std::string strKind = NonFileObjectAt(DeviceNodePath(strTarget));
            return "the port " + strWhere + " is no serial port: " + (strKind.empty() ? "a file" : strKind) +
                   " is at its name";
        }
        return "the port " + strWhere + " is not there";
    }
    const uint32_t nSavedError = GetLastError();
    // Cleared so that an open that fails without setting a reason is not explained by an older
    // error.
    SetLastError(ERROR_SUCCESS);
    const bool bOpened = OpenBackend(strName, true) != nullptr;
    const uint32_t nError = GetLastError();
    SetLastError(nSavedError);
    if (bOpened) {
        return {};
    }
    constexpr std::string_view kNetworkScheme = "rfc2217://";
    // Network ports are handled before the general switch because the same error codes mean
    // something else for them, such as a denied access that is not about file permissions.
    if (strTarget.rfind(kNetworkScheme, 0) == 0) {
        const std::string strHost = strTarget.substr(kNetworkScheme.size());
        if (nError == ERROR_ACCESS_DENIED) {
            return "the network port " + strHost + " is not the simulator at the program's speed";
        }
        if (IsNameNotResolved(nError)) {
            return UnresolvedNameText(strHost, nError);
        }
        switch (nError) {
            case EPROTONOSUPPORT:
                return "the network port " + strHost + " is no serial device server (it refuses the com-port option)";
            case ERROR_CONNECTION_REFUSED: return "the network port " + strHost + " refused the connection";
            case ERROR_CONNECTION_RESET: return "the network port " + strHost + " reset the connection";
            default: return "the network port " + strHost + " did not connect";
        }
    }
    if (m_bRefuseDevices && strTarget.find("://") == std::string::npos) {
        return "the port " + strWhere + " is a serial device: " + m_strRefusalReason;
    }
    switch (nError) {
        case EACCES:
        case EPERM: {
            DeviceAccess access;
            // Owner and mode can be read only for a device path; otherwise the text is made
            // without them.
            const bool bKnown = !strTarget.empty() && strTarget.find("://") == std::string::npos &&
                                ReadDeviceAccess(DeviceNodePath(strTarget), access);
            return PermissionDeniedText(strTarget.empty() ? strShownName : strTarget, bKnown ? &access : nullptr);
        }
        case ERROR_BUSY: return "another program holds the port " + strWhere;
        case ENOENT:
        case ENODEV:
        case ENXIO: return "the port " + strWhere + " is not there: " + SystemMessageText(nError);
        default: return "the port " + strWhere + " does not open: " + SystemMessageText(nError);
    }
}

// Cuts at the last colon, because an IPv6 address has colons of its own: [::1]:2217 leaves [::1],
// and without its brackets ::1.
std::string UnresolvedNameText(const std::string& strHostPort, uint32_t nError) {
    std::string strHost = strHostPort.substr(0, strHostPort.rfind(':'));
    if (strHost.size() > 1 && strHost.front() == '[' && strHost.back() == ']') {
        strHost = strHost.substr(1, strHost.size() - 2);
    }
    return "the name " + strHost + " of the network port " + strHostPort +
           " does not resolve: " + SystemMessageText(nError);
}

std::unique_ptr<CCommPort> OpenCommPort(const std::string& strDeviceName) {
    return CPortMap::Instance().Open(strDeviceName);
}

}  // namespace platform
