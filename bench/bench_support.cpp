/*
 * Builds the line under test for a benchmark and turns the results into a printed table. A caller
 * parses its options into a Selection, expands that into setups, starts one CBenchInstrument for
 * each and then makes an application object on the same port name. Start has to come before the
 * port is opened, because it binds a factory in the process-wide port map. An open runs that
 * factory, which wraps the in-process simulator or the network port in a port that counts into the
 * instrument's m_count. The bound to compare with comes from the firmware file's packets and the
 * bytes read back.
 */
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_map.h"
#include "platform/toolkit/resources.h"
#include "sim/boot_code.h"
#include "sim/profiles.h"
#include "ui/ui_resources.h"
#include "support/counting_port.h"
#include "upgrade/srecord_packet.h"

namespace bench {

namespace {

// Start binds this name, the destructor unbinds it and ConnectedApp opens it, so the three must
// agree. Two instruments alive together would contend for the one binding.
constexpr const char* kPortName = "COM1";
constexpr uint32_t kSimStartMillis = 10000;
constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

const char* BackendName(Backend eBackend) {
    switch (eBackend) {
        case Backend::BuiltIn: return "built-in";
        case Backend::Rfc2217: return "RFC 2217";
        case Backend::Adapter: return "RFC 2217 via adapter";
    }
    return "";
}

std::string SetupName(const Setup& setup) {
    // Only the adapter has a timer worth naming: 16 gives "RFC 2217 via 16 ms adapter", which
    // keeps runs with different timers apart in the table.
    if (setup.eBackend != Backend::Adapter) {
        return BackendName(setup.eBackend);
    }
    std::string strName = "RFC 2217 via ";
    strName += std::to_string(setup.nLatencyMillis);
    strName += " ms adapter";
    return strName;
}

bool StartLatencyProxy(CHelperProcess& proxy, const std::string& strSimAddress, uint32_t nLatencyMillis,
                       std::string& strAddress) {
    std::string strLine;
    std::string strProblem;
    const std::string strPrefix = "listening on ";
    // The order matters: a line is read only from a helper that started, and tested only once
    // read. rfind from position 0 can match nowhere but at the start, so it is a prefix test.
    if (!proxy.Start({kPython, "-I", SONDREL_LATENCY_PROXY, "--to", strSimAddress, "--latency-ms",
                      std::to_string(nLatencyMillis)},
                     strProblem) ||
        !proxy.ReadLine(strLine, kSimStartMillis) || strLine.rfind(strPrefix, 0) != 0) {
        std::fprintf(stderr, "bench: the latency proxy did not start (%s%s)\n", strProblem.c_str(), strLine.c_str());
        return false;
    }
    // Written only on success, so a caller's address stays as it was after a failure.
    strAddress = strLine.substr(strPrefix.size());
    return true;
}

// The bound factory holds this object's pointer. The destructor's body runs before the members are
// destroyed, so the binding is gone before m_pInstrument and m_count are.
CBenchInstrument::~CBenchInstrument() { platform::CPortMap::Instance().Unbind(kPortName); }

bool CBenchInstrument::Start(const Setup& setup, const std::string& strProfile, uint32_t nBaudRate, Fields vecFields) {
    const Backend eBackend = setup.eBackend;
    m_eBackend = eBackend;
    // Added last, so the rate is applied after the caller's own fields. It also means the list is
    // never empty: the loop below runs at least once, and its test for a missing profile guards
    // the dereference that follows it.
    vecFields.emplace_back("baud", std::to_string(nBaudRate));
    if (eBackend == Backend::BuiltIn) {
        std::optional<SimProfile> profile = FindSimProfile(strProfile);
        for (const auto& [strField, strValue] : vecFields) {
            if (!profile || !ApplySimOverride(*profile, strField, strValue)) {
                std::fprintf(stderr, "bench: no profile %s with %s=%s\n", strProfile.c_str(), strField.c_str(),
                             strValue.c_str());
                return false;
            }
        }
        m_pInstrument = std::make_unique<CSimInstrument>(*profile, platform::Clock());
    } else {
        // Port 0 lets the system choose a free port, so the real address is known only from the
        // first line the simulator prints.
        std::vector<std::string> vecArgs = {SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--profile", strProfile};
        for (const auto& [strField, strValue] : vecFields) {
            vecArgs.push_back("--set");
            vecArgs.push_back(strField + "=" + strValue);
        }
        std::string strLine;
        std::string strProblem;
        const std::string strPrefix = "listening on ";
        if (!m_sim.Start(vecArgs, strProblem) || !m_sim.ReadLine(strLine, kSimStartMillis) ||
            strLine.rfind(strPrefix, 0) != 0) {
            std::fprintf(stderr, "bench: sondrel-sim did not start (%s)\n", strLine.c_str());
            return false;
        }
        const std::string strSimAddress = strLine.substr(strPrefix.size());
        // Without the adapter the port connects straight to the simulator; with it,
        // StartLatencyProxy puts its own address here.
        std::string strAddress = strSimAddress;
        if (eBackend == Backend::Adapter &&
            !StartLatencyProxy(m_proxy, strSimAddress, setup.nLatencyMillis, strAddress)) {
            return false;
        }
        m_strNetworkPort = "rfc2217://" + strAddress;
        platform::RegisterRfc2217Scheme();
    }
    // Nothing is opened yet: the factory runs when the port is opened by name. A failed inner open
    // is passed on as null instead of being wrapped.
    platform::CPortMap::Instance().BindFactory(kPortName, [this]() -> std::unique_ptr<platform::CCommPort> {
        std::unique_ptr<platform::CCommPort> pInner = OpenInner();
        return pInner ? std::make_unique<test_support::CCountingPort>(std::move(pInner), m_count) : nullptr;
    });
    return true;
}

std::unique_ptr<platform::CCommPort> CBenchInstrument::OpenInner() {
    if (m_eBackend == Backend::BuiltIn) {
        return m_pInstrument->Open();
    }
    return platform::OpenCommPort(m_strNetworkPort);
}

std::string PackageDir() { return SONDREL_PACKAGE_DIR; }

FilePackets PacketsOf(const std::string& strPath) {
    FilePackets packets;
    std::ifstream in(strPath, std::ios::binary);
    std::string strLine;
    uint8_t arrPacket[kPacketBufferSize];
    while (std::getline(in, strLine)) {
        // A length of 0 means no packet was built from the line, and counting stops there. Past
        // this test arrPacket holds a packet, so its type byte can be read.
        const size_t nLength = BuildSRecordPacket(strLine, arrPacket, sizeof arrPacket);
        if (nLength == 0) {
            break;
        }
        // Counted before the type is tested, so the end record itself is part of both totals. A
        // file that cannot be opened leaves both at zero.
        ++packets.nPackets;
        packets.nBytes += nLength;
        if (IsEndRecordType(arrPacket[1])) {
            break;
        }
    }
    return packets;
}

double DownloadBoundSeconds(const FilePackets& packets, uint64_t nBytesBack, uint32_t nBaudRate) {
    // A frame is the start bit, 8 data bits and a stop bit. At 9600 baud that is 10 / 9600 s,
    // about 1.04 ms, so 960 bytes in both directions together take about one second.
    const double dFrame =
        static_cast<double>(platform::FrameNanos(nBaudRate, 8, platform::NOPARITY, platform::ONESTOPBIT)) / 1e9;
    return static_cast<double>(packets.nBytes + nBytesBack) * dFrame +
           static_cast<double>(packets.nPackets * CSimBootCode::kPacketMillis + CSimBootCode::kProgramMillis) / 1000.0;
}

std::unique_ptr<CUpgradeApp> ConnectedApp(uint32_t nBaudRate, const std::string& strPackageDir) {
    platform::SetResources(&UiResources());
    // This changes the directory of the whole process and is not undone. It comes before
    // ReadConfiguration, which then runs inside the package, and it throws if the folder does not
    // exist.
    std::filesystem::current_path(strPackageDir);
    auto pApp = std::make_unique<CUpgradeApp>();
    pApp->ReadConfiguration();
    // Set after ReadConfiguration, so configured values cannot replace the benchmark's. The
    // settings go both into the application's fields and into its serial object, which must match.
    pApp->m_strPortName = kPortName;
    pApp->m_nBaudRate = static_cast<int32_t>(nBaudRate);
    pApp->m_nParity = platform::NOPARITY;
    pApp->m_nStopBits = platform::ONESTOPBIT;
    pApp->m_serial.SetPortName(pApp->m_strPortName);
    pApp->m_serial.SetBaudRate(nBaudRate);
    pApp->m_serial.SetParity(platform::NOPARITY);
    pApp->m_serial.SetDataBits(8);
    pApp->m_serial.SetStopBits(platform::ONESTOPBIT);
    return pApp;
}

bool ParseSelection(int argc, char** argv, Selection& selection, const Selection& defaults) {
    // Starting from the defaults means an option replaces just its own list and the others keep
    // theirs. On a false return the selection may be half filled.
    selection = defaults;
    for (int i = 1; i < argc; ++i) {
        const std::string strOption = argv[i];
        if ((strOption != "--rates" && strOption != "--backends" && strOption != "--latency-ms") || i + 1 >= argc) {
            std::fprintf(stderr,
                         "usage: %s [--rates 9600,115200] [--backends builtin,rfc2217,adapter] [--latency-ms 16,1]\n",
                         argv[0]);
            return false;
        }
        // The increment takes the option's value, so the loop goes on with the next option. The
        // test above has made sure there is one.
        std::istringstream list(argv[++i]);
        std::string strItem;
        if (strOption == "--rates" || strOption == "--latency-ms") {
            std::vector<uint32_t>& vecNumbers =
                strOption == "--rates" ? selection.vecRates : selection.vecLatencyMillis;
            vecNumbers.clear();
            while (std::getline(list, strItem, ',')) {
                vecNumbers.push_back(static_cast<uint32_t>(std::stoul(strItem)));
            }
        } else {
            selection.vecBackends.clear();
            while (std::getline(list, strItem, ',')) {
                if (strItem != "builtin" && strItem != "rfc2217" && strItem != "adapter") {
                    std::fprintf(stderr, "%s: unknown backend %s\n", argv[0], strItem.c_str());
                    return false;
                }
                selection.vecBackends.push_back(strItem == "builtin"   ? Backend::BuiltIn
                                                : strItem == "rfc2217" ? Backend::Rfc2217
                                                                       : Backend::Adapter);
            }
        }
    }
    return true;
}

// Built-in and adapter with timers 16 and 1 give three setups: built-in, adapter at 16 ms, adapter
// at 1 ms. An empty timer list yields no adapter setup.
std::vector<Setup> SelectedSetups(const Selection& selection) {
    std::vector<Setup> vecSetups;
    for (const Backend eBackend : selection.vecBackends) {
        if (eBackend != Backend::Adapter) {
            vecSetups.emplace_back(eBackend);
            continue;
        }
        for (const uint32_t nMillis : selection.vecLatencyMillis) {
            vecSetups.emplace_back(eBackend, nMillis);
        }
    }
    return vecSetups;
}

double WallSeconds() {
    // The clock's starting point is arbitrary, so only the difference of two readings means
    // anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CTable::Print() const {
    std::vector<size_t> vecWidths;
    for (const auto& vecRow : m_vecRows) {
        // Rows may differ in length; the widths grow to the longest row, new columns starting at
        // 0.
        vecWidths.resize(std::max(vecWidths.size(), vecRow.size()));
        for (size_t i = 0; i < vecRow.size(); ++i) {
            vecWidths[i] = std::max(vecWidths[i], vecRow[i].size());
        }
    }
    for (size_t nRow = 0; nRow < m_vecRows.size(); ++nRow) {
        std::string strLine = "|";
        for (size_t i = 0; i < m_vecRows[nRow].size(); ++i) {
            // Each width is the maximum over its column, so the subtraction cannot wrap below
            // zero.
            strLine += " " + m_vecRows[nRow][i] + std::string(vecWidths[i] - m_vecRows[nRow][i].size(), ' ') + " |";
        }
        std::printf("%s\n", strLine.c_str());
        // Row 0 is the heads given to the constructor, and a Markdown rule follows it. The 2
        // covers the space on either side: a column as wide as "115200" gets 8 dashes.
        if (nRow == 0) {
            strLine = "|";
            for (const size_t nWidth : vecWidths) {
                strLine += std::string(nWidth + 2, '-') + "|";
            }
            std::printf("%s\n", strLine.c_str());
        }
    }
    std::fflush(stdout);
}

std::string Fixed(double dValue, int nDecimals) {
    char szText[64];
    std::snprintf(szText, sizeof szText, "%.*f", nDecimals, dValue);
    return szText;
}

}  // namespace bench
