#pragma once
// What the benchmarks share: the instrument on the far side of the line (the
// built-in simulator, or sondrel-sim over RFC 2217, directly or behind a USB
// adapter's latency timer), the application object as the connection page
// leaves it, a port that counts what crosses it, and the table they print.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/upgrade_app.h"
#include "platform/child_process.h"
#include "platform/ports/comm_port.h"
#include "sim/instrument.h"
#include "support/counting_port.h"

namespace bench {

// Adapter: sondrel-sim over RFC 2217 through latency_proxy.py, which holds
// the instrument's answers as a USB serial adapter's latency timer does.
enum class Backend { BuiltIn, Rfc2217, Adapter };

// A helper program that runs until told (sondrel-sim): ended when it goes
// out of scope, also on a benchmark's early return.
class CHelperProcess : public platform::CChildProcess {
public:
    ~CHelperProcess() { Terminate(); }
};
const char* BackendName(Backend eBackend);

// A backend and, for the adapter, its latency timer.
constexpr uint32_t kDefaultLatencyMillis = 16;
struct Setup {
    Setup(Backend eBackendIn, uint32_t nLatencyMillisIn = kDefaultLatencyMillis)
        : eBackend(eBackendIn), nLatencyMillis(nLatencyMillisIn) {}
    Backend eBackend;
    uint32_t nLatencyMillis;
};
std::string SetupName(const Setup& setup);

// Starts the latency proxy in front of sondrel-sim's address (host:port);
// the address it listens on.
bool StartLatencyProxy(CHelperProcess& proxy, const std::string& strSimAddress, uint32_t nLatencyMillis,
                       std::string& strAddress);

// Bytes that crossed the line, each way, and the breaks.
using LineCount = test_support::LineTraffic;

// A unit of the simulator's table at a rate, reached on COM1 either way.
class CBenchInstrument {
public:
    ~CBenchInstrument();
    // Fields of the profile set by name, as sondrel-sim's --set takes them.
    using Fields = std::vector<std::pair<std::string, std::string>>;
    bool Start(const Setup& setup, const std::string& strProfile, uint32_t nBaudRate, Fields vecFields = {});
    const LineCount& Count() const { return m_count; }
    void ResetCount() { m_count = {}; }

private:
    std::unique_ptr<platform::CCommPort> OpenInner();

    Backend m_eBackend = Backend::BuiltIn;
    std::unique_ptr<CSimInstrument> m_pInstrument;
    CHelperProcess m_sim;
    CHelperProcess m_proxy;  // ended before the simulator behind it
    std::string m_strNetworkPort;
    LineCount m_count;
};

// The packets the boot code takes from a firmware file: every record up to
// the first end record.
struct FilePackets {
    uint64_t nPackets = 0;
    uint64_t nBytes = 0;
};
FilePackets PacketsOf(const std::string& strPath);

// The protocol's bound for the packets at a rate (8 data bits, no parity,
// one stop bit): every byte's wire time both ways, the instrument's time
// per packet and its programming time after the last.
double DownloadBoundSeconds(const FilePackets& packets, uint64_t nBytesBack, uint32_t nBaudRate);

// The sample package's folder.
std::string PackageDir();

// The application object after start-up in the package (the sample one
// unless named; the process works in it, as the program does), connected to
// COM1 at the rate (8 data bits, no parity, one stop bit).
std::unique_ptr<CUpgradeApp> ConnectedApp(uint32_t nBaudRate, const std::string& strPackageDir = PackageDir());

// Options: "--rates 9600,115200", "--backends builtin,rfc2217,adapter",
// "--latency-ms 16,1" (the adapter's timers, one run each).
struct Selection {
    std::vector<uint32_t> vecRates;
    std::vector<Backend> vecBackends;
    std::vector<uint32_t> vecLatencyMillis = {kDefaultLatencyMillis};
};
bool ParseSelection(int argc, char** argv, Selection& selection, const Selection& defaults);
// The selected backends in order, the adapter once for each timer.
std::vector<Setup> SelectedSetups(const Selection& selection);

// Seconds on the steady clock.
double WallSeconds();

// A table printed with its columns lined up.
class CTable {
public:
    explicit CTable(std::vector<std::string> vecHeads) : m_vecRows{std::move(vecHeads)} {}
    void Add(std::vector<std::string> vecCells) { m_vecRows.push_back(std::move(vecCells)); }
    void Print() const;

private:
    std::vector<std::vector<std::string>> m_vecRows;
};

std::string Fixed(double dValue, int nDecimals);

}  // namespace bench
