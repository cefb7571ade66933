// Peak resident memory against the firmware file's size: packages whose
// firmware holds the sample's records once, ten and a hundred times (each
// copy at addresses of its own), each measured in a process of its own
// against sondrel-sim over RFC 2217, so the simulator's received image stays
// in the simulator's process. Two figures a package: the package check and
// the download alone, as the engine runs them, and the whole unattended run
// of the program, its run log included. Both clocks run sped up alike.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/package_check.h"
#include "bench_support.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_map.h"
#include "platform/process.h"
#include "tools/sample_firmware.h"
#include "upgrade/upgrade_engine.h"
#include "upgrade/upgrade_view.h"

namespace {

constexpr uint32_t kBaudRate = 115200;
constexpr uint32_t kLineMillis = 1800000;
constexpr const char* kDownloadOnly = "--download-only";

class CQuietView final : public CUpgradeView {
public:
    void SetStepText(const std::string& strText) override { m_strStep = strText; }
    std::string GetStepText() const override { return m_strStep; }
    void SetHeadingText(const std::string&) override {}
    void ShowProgressBar(bool) override {}
    void SetProgressRange(uint32_t, uint32_t) override {}
    void SetProgressPosition(uint32_t) override {}

private:
    std::string m_strStep;
};

// One S-record: its type, address and data bytes; false for a line that is
// none.
bool ParseRecord(const std::string& strLine, int& nType, uint32_t& nAddress, std::vector<uint8_t>& vecData) {
    if (strLine.size() < 4 || strLine[0] != 'S' || strLine[1] < '1' || strLine[1] > '3') {
        return false;
    }
    nType = strLine[1] - '0';
    std::vector<uint8_t> vecBytes;
    for (size_t i = 2; i + 1 < strLine.size() && std::isxdigit(static_cast<unsigned char>(strLine[i])); i += 2) {
        vecBytes.push_back(static_cast<uint8_t>(std::stoul(strLine.substr(i, 2), nullptr, 16)));
    }
    const size_t nAddressBytes = static_cast<size_t>(nType) + 1;
    if (vecBytes.size() < nAddressBytes + 2) {
        return false;
    }
    nAddress = 0;
    for (size_t i = 1; i <= nAddressBytes; ++i) {
        nAddress = nAddress << 8 | vecBytes[i];
    }
    vecData.assign(vecBytes.begin() + static_cast<long>(nAddressBytes) + 1, vecBytes.end() - 1);
    return true;
}

// The sample package with its data records written nTimes, the copies one
// image apart, written as they go so the writer holds no more than a line.
bool WritePackage(const std::filesystem::path& folder, int nTimes) {
    std::filesystem::create_directories(folder);
    for (const char* pszName : {"setup.ini", "README.TXT"}) {
        std::filesystem::copy_file(bench::PackageDir() + "/" + pszName, folder / pszName,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::ifstream in(bench::PackageDir() + "/os.a0", std::ios::binary);
    std::vector<std::string> vecLines;
    for (std::string strLine; std::getline(in, strLine);) {
        vecLines.push_back(strLine + "\n");
    }
    if (vecLines.size() < 3) {
        return false;
    }
    std::ofstream out(folder / "os.a0", std::ios::binary | std::ios::trunc);
    out << vecLines.front();
    for (int nCopy = 0; nCopy < nTimes; ++nCopy) {
        for (size_t i = 1; i + 1 < vecLines.size(); ++i) {
            int nType = 0;
            uint32_t nAddress = 0;
            std::vector<uint8_t> vecData;
            if (!ParseRecord(vecLines[i], nType, nAddress, vecData)) {
                return false;
            }
            out << sample_firmware::Record(nType, nAddress + static_cast<uint32_t>(nCopy) * sample_firmware::kImageSize,
                                           nType + 1, vecData.data(), vecData.size());
        }
    }
    out << vecLines.back();
    return static_cast<bool>(out);
}

// The measured process of the download alone.
int DownloadOnly(const std::string& strFolder, double dSpeed, const std::string& strNetworkPort) {
    platform::CRealClock clock(dSpeed);
    platform::CClockScope clockScope(clock);
    platform::RegisterRfc2217Scheme();
    // sondrel-sim on the same clock, as the program asks for it.
    platform::SetRfc2217RequiredSignature(platform::Rfc2217SimulatorSignature(dSpeed));
    platform::CPortMap::Instance().Bind("COM1", strNetworkPort);
    const platform::CExitRecorder exits;
    auto pApp = bench::ConnectedApp(kBaudRate, strFolder);
    if (const std::string strProblems = FindPackageProblems(*pApp); !strProblems.empty()) {
        std::fprintf(stderr, "memory_bench: %s\n", strProblems.c_str());
        return 1;
    }
    CQuietView view;
    CUpgradeEngine engine(*pApp, view);
    return engine.DownloadFirmware(pApp->m_strFirmwarePath) ? 0 : 1;
}

bool StartSim(bench::CHelperProcess& sim, const std::string& strProfile, const std::string& strSpeed,
              std::string& strPort) {
    std::string strProblem;
    std::string strLine;
    const std::string strPrefix = "listening on ";
    if (!sim.Start({SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--profile", strProfile, "--set",
                    "baud=" + std::to_string(kBaudRate), "--speed", strSpeed},
                   strProblem) ||
        !sim.ReadLine(strLine, 10000) || strLine.rfind(strPrefix, 0) != 0) {
        std::fprintf(stderr, "memory_bench: sondrel-sim did not start (%s)\n", strProblem.c_str());
        return false;
    }
    strPort = "rfc2217://" + strLine.substr(strPrefix.size());
    return true;
}

// Runs the command to its end; its peak resident memory in KiB, or -1.
long PeakOf(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnvironment) {
    platform::CChildProcess child;
    std::string strProblem;
    if (!child.Start(vecArgs, strProblem, vecEnvironment)) {
        std::fprintf(stderr, "memory_bench: %s did not start (%s)\n", vecArgs.front().c_str(), strProblem.c_str());
        return -1;
    }
    std::string strLine;
    while (child.ReadLine(strLine, kLineMillis)) {}
    if (const int nCode = child.Wait(); nCode != 0) {
        std::fprintf(stderr, "memory_bench: %s ended with %d\n", vecArgs.front().c_str(), nCode);
        return -1;
    }
    return child.PeakResidentKiB();
}

std::vector<int> ParseList(const std::string& strList) {
    std::vector<int> vecItems;
    std::istringstream list(strList);
    for (std::string strItem; std::getline(list, strItem, ',');) {
        vecItems.push_back(std::stoi(strItem));
    }
    return vecItems;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == kDownloadOnly) {
        return DownloadOnly(argv[2], std::stod(argv[3]), argv[4]);
    }
    std::vector<int> vecTimes = {1, 10, 100};
    std::string strSpeed = "100";
    for (int i = 1; i < argc; ++i) {
        const std::string strOption = argv[i];
        if ((strOption != "--times" && strOption != "--speed") || i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s [--times 1,10,100] [--speed 100]\n", argv[0]);
            return 2;
        }
        if (strOption == "--times") {
            vecTimes = ParseList(argv[++i]);
        } else {
            strSpeed = argv[++i];
        }
    }
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "sondrel_memory_bench";
    bench::CTable table(
        {"firmware", "file bytes", "packets", "check and download MiB", "whole run MiB", "whole run, no log MiB"});
    for (const int nTimes : vecTimes) {
        std::filesystem::remove_all(root);
        const std::filesystem::path folder = root / "package";
        if (!WritePackage(folder, nTimes)) {
            std::fprintf(stderr, "memory_bench: the sample firmware is not as expected\n");
            return 1;
        }
        const bench::FilePackets packets = bench::PacketsOf((folder / "os.a0").string());
        // The download alone, the whole run, and the whole run that keeps no
        // log (its state home cannot be written), which goes on without one.
        long arrPeaks[3] = {};
        for (int nRun = 0; nRun < 3; ++nRun) {
            bench::CHelperProcess sim;
            std::string strPort;
            // The whole run upgrades a 16.05; the download alone takes any.
            if (!StartSim(sim, nRun == 0 ? "stalwart-16.30" : "stalwart-16.05", strSpeed, strPort)) {
                return 1;
            }
            std::filesystem::remove_all(root / "tmp");
            std::filesystem::create_directories(root / "tmp");
            const std::vector<std::string> vecEnvironment = {
                "TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(),
                "XDG_STATE_HOME=" + (nRun == 2 ? "/dev/null/state" : (root / "state").string())};
            arrPeaks[nRun] = nRun == 0
                                 ? PeakOf({argv[0], kDownloadOnly, folder.string(), strSpeed, strPort}, vecEnvironment)
                                 : PeakOf({SONDREL_PROGRAM, "--batch", "--dir", folder.string(), "--port", strPort,
                                           "--baud", std::to_string(kBaudRate), "--speed", strSpeed},
                                          vecEnvironment);
            if (arrPeaks[nRun] < 0) {
                return 1;
            }
        }
        table.Add({std::to_string(nTimes) + " x the sample",
                   std::to_string(std::filesystem::file_size(folder / "os.a0")), std::to_string(packets.nPackets),
                   bench::Fixed(static_cast<double>(arrPeaks[0]) / 1024, 1),
                   bench::Fixed(static_cast<double>(arrPeaks[1]) / 1024, 1),
                   bench::Fixed(static_cast<double>(arrPeaks[2]) / 1024, 1)});
    }
    std::filesystem::remove_all(root);
    table.Print();
    return 0;
}
