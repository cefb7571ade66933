#pragma once
// Turns the port names the pages speak of (COM3, \\.\COM12) into backends:
// real devices by default (COM1..32 /dev/ttyS0..31, COM33..64 /dev/ttyUSB0..31,
// COM65..96 /dev/ttyACM0..31), or whatever a map file, an option or a test
// binds to the name: a device path, a scheme target such as sim://golden, or
// a factory.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports/comm_port.h"

namespace platform {

class CPortMap {
public:
    using Factory = std::function<std::unique_ptr<CCommPort>()>;
    using SchemeFactory = std::function<std::unique_ptr<CCommPort>(const std::string& strRest)>;
    // Given every port Open makes, or null (the last error set) when the
    // open failed; returns the port to hand out, a decorator around it for
    // instance. It keeps the last error of a failed open.
    using Wrapper =
        std::function<std::unique_ptr<CCommPort>(const std::string& strName, std::unique_ptr<CCommPort> pPort)>;

    // The COM names the pages offer are COM1 up to this one.
    static constexpr int kLastComNumber = 257;

    static CPortMap& Instance();

    // "\\.\com12" and "COM12" are the same port: the canonical form is upper
    // case without the device prefix. Other names are kept as they are.
    static std::string NormalizeName(const std::string& strName);
    // The number of a COMn name, or 0 when the name is not of that form.
    static int ComNumber(const std::string& strName);

    // The COM name that stands for a device by default (/dev/ttyUSB0 is
    // COM33), or empty.
    static std::string DefaultName(const std::string& strDevice);

    void RegisterScheme(const std::string& strScheme, SchemeFactory fnFactory);
    void Bind(const std::string& strName, const std::string& strTarget);
    void BindFactory(const std::string& strName, Factory fnFactory);
    void Unbind(const std::string& strName);
    // Whether the name was bound (by a map file, an option or a test) rather
    // than standing for its default device.
    bool IsBound(const std::string& strName) const { return FindBinding(strName) != nullptr; }
    // Every bound name, in name order.
    std::vector<std::string> BoundNames() const;
    // The name a COM name was bound for when the user gave a device path or
    // network port instead; texts name the port that way.
    void SetShownName(const std::string& strName, const std::string& strShown);
    // The name to show for a port: the one the user gave, or the name itself.
    std::string ShownName(const std::string& strName) const;
    // Drops every binding and shown name and lets devices open again
    // (schemes stay registered).
    void Reset();
    // While set, serial devices do not open (ERROR_ACCESS_DENIED): a program
    // whose clock runs faster than real time must not talk to a real
    // instrument, whose time-outs it would cut short. The reason ends the
    // text that names such a port.
    static constexpr const char* kSpedUpClockReason = "a sped-up clock talks to simulated instruments only";
    void RefuseDevices(bool bRefuse, std::string strReason = kSpedUpClockReason) {
        m_bRefuseDevices = bRefuse;
        m_strRefusalReason = std::move(strReason);
    }

    // Lines "COM5 = /dev/ttyUSB3" or "COM1 = sim://golden"; '#' starts a
    // comment. False with a text naming the line on a malformed file.
    bool LoadMapFile(const std::string& strPath, std::string& strError);

    // The target a name stands for: a device path or scheme target; empty
    // when the name is bound to a factory or names nothing.
    std::string Resolve(const std::string& strName) const;

    std::unique_ptr<CCommPort> Open(const std::string& strName) const;
    // Ports that Open makes pass through the wrapper; the probes of
    // CanOpenNow do not. An empty one: none.
    void SetOpenWrapper(Wrapper fnWrapper) { m_fnWrapper = std::move(fnWrapper); }
    const Wrapper& OpenWrapper() const { return m_fnWrapper; }
    // Whether the port is there at all, and whether it opens now (a port that
    // another program holds does not).
    bool Exists(const std::string& strName) const;
    bool CanOpenNow(const std::string& strName) const;
    // Why the port does not open now, for a person, shown under strShownName
    // (the name the user gave); empty when it opens. A network port's own
    // reason is kept by its scheme (Rfc2217ConnectionError) and not repeated.
    std::string OpenProblem(const std::string& strName, const std::string& strShownName) const;

private:
    struct Binding {
        std::string strTarget;
        Factory fnFactory;
    };
    const Binding* FindBinding(const std::string& strName) const;
    const SchemeFactory* FindScheme(const std::string& strTarget, std::string& strRest) const;
    // A probe opens only to see whether the port opens; the port is not held.
    std::unique_ptr<CCommPort> OpenBackend(const std::string& strName, bool bProbe) const;

    std::map<std::string, Binding> m_mapBindings;
    std::map<std::string, SchemeFactory> m_mapSchemes;
    std::map<std::string, std::string> m_mapShownNames;
    Wrapper m_fnWrapper;
    bool m_bRefuseDevices = false;
    std::string m_strRefusalReason;
};

// "the name HOST of the network port HOST:PORT does not resolve: ...", the
// resolver's own text last, for a lookup that failed with nError.
std::string UnresolvedNameText(const std::string& strHostPort, uint32_t nError);

// Opens the port a device name stands for (COM3, \\.\COM12, /dev/ttyUSB0, or
// a scheme of the port map), exclusively. Null with the last error on failure.
std::unique_ptr<CCommPort> OpenCommPort(const std::string& strDeviceName);

}  // namespace platform
