// The whole unattended upgrade as the program runs it, on the real clock,
// split into its phases by the texts the run reports as it goes: each
// phase's time against what the program cannot shorten, from the traces:
// the waits the protocol prescribes (the program's sleeps and the reads
// whose limit ran out as designed) and the time that belongs to the line and
// the instrument (bytes on their way either way, an answer's own delay, the
// instrument's wake-up and programming), as the simulator reports it. What
// is left over is the program's own time. The download's bound from the
// line settings alone is shown beside it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "platform/child_process.h"
#ifdef SONDREL_BENCH_QT
#include "window_run.h"
#endif

namespace {

constexpr uint32_t kLineMillis = 600000;

// The first text of each phase, in the order the run shows them.
struct PhaseMark {
    const char* pszName;
    const char* pszStart;
};
constexpr PhaseMark kPhases[] = {
    {"connect", "* connecting"},
    {"system configuration", "Getting System Configuration"},
    {"calibration capture", "Saving system calibration data"},
    {"download", "Downloading firmware."},
    {"calibration restore", "Restoring Calibration Information"},
    {"matrix restore", "Restoring Transform Matrix"},
    {nullptr, "[finish]"},
};

struct Phase {
    std::string strName;
    double dStart = 0;
    double dEnd = 0;
    double dWaits = 0;
    double dBound = 0;  // the waits and the line's and instrument's time together
};

using Intervals = std::vector<std::pair<double, double>>;

// The program's designed waits from its trace, as intervals on the steady
// clock: its sleeps and the reads whose limit ran out.
std::vector<std::pair<double, double>> TracedWaits(const std::string& strPath) {
    std::vector<std::pair<double, double>> vecWaits;
    std::ifstream in(strPath);
    std::string strLine;
    while (std::getline(in, strLine)) {
        const size_t nMs = strLine.find(" ms ending at ");
        const size_t nAt = nMs == std::string::npos || nMs == 0 ? std::string::npos : strLine.rfind(' ', nMs - 1);
        unsigned nMillis = 0;
        double dEnd = 0;
        if (strLine.rfind("wait: ", 0) == 0 && nAt != std::string::npos &&
            std::sscanf(strLine.c_str() + nAt, " %u ms ending at %lf s", &nMillis, &dEnd) == 2) {
            vecWaits.emplace_back(dEnd - nMillis / 1000.0, dEnd);
        }
    }
    return vecWaits;
}

// The line's and the instrument's time from the simulator's trace.
Intervals TracedBusy(const std::string& strPath) {
    Intervals vecBusy;
    std::ifstream in(strPath);
    std::string strLine;
    while (std::getline(in, strLine)) {
        const size_t nFrom = strLine.rfind(" from ");
        double dFrom = 0;
        double dTo = 0;
        if (strLine.rfind("busy: ", 0) == 0 && nFrom != std::string::npos &&
            std::sscanf(strLine.c_str() + nFrom, " from %lf to %lf s", &dFrom, &dTo) == 2 && dTo >= dFrom) {
            vecBusy.emplace_back(dFrom, dTo);
        }
    }
    return vecBusy;
}

// How much of [dStart, dEnd) the intervals cover; waits inside waits (a
// read's sleeps) count once.
double Covered(std::vector<std::pair<double, double>> vecIntervals, double dStart, double dEnd) {
    std::sort(vecIntervals.begin(), vecIntervals.end());
    double dCovered = 0;
    double dReached = dStart;
    for (const auto& [dFrom, dTo] : vecIntervals) {
        const double dLow = std::max(dFrom, dReached);
        const double dHigh = std::min(dTo, dEnd);
        if (dHigh > dLow) {
            dCovered += dHigh - dLow;
            dReached = dHigh;
        }
    }
    return dCovered;
}

bool RunUpgrade(const bench::Setup& setup, uint32_t nRate, bench::CTable& table) {
    const bench::Backend eBackend = setup.eBackend;
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("sondrel_upgrade_bench_" + std::to_string(nRate));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "tmp");
    const std::string strTrace = (root / "trace.txt").string();
    const std::string strSimTrace = (root / "sim_trace.txt").string();

    std::vector<std::string> vecArgs = {SONDREL_PROGRAM, "--batch", "--dir", bench::PackageDir()};
    bench::CHelperProcess sim;
    bench::CHelperProcess proxy;  // ended before the simulator behind it
    std::string strProblem;
    if (eBackend == bench::Backend::BuiltIn) {
        vecArgs.push_back("--simulate=stalwart-16.05?baud=" + std::to_string(nRate));
    } else {
        std::string strLine;
        if (!sim.Start({SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--profile", "stalwart-16.05", "--set",
                        "baud=" + std::to_string(nRate)},
                       strProblem, {"SONDREL_TRACE=" + strSimTrace}) ||
            !sim.ReadLine(strLine, 10000) || strLine.rfind("listening on ", 0) != 0) {
            std::fprintf(stderr, "upgrade_bench: sondrel-sim did not start\n");
            return false;
        }
        std::string strAddress = strLine.substr(13);
        if (eBackend == bench::Backend::Adapter &&
            !bench::StartLatencyProxy(proxy, strLine.substr(13), setup.nLatencyMillis, strAddress)) {
            return false;
        }
        vecArgs.insert(vecArgs.end(), {"--port", "rfc2217://" + strAddress});
    }
    vecArgs.insert(vecArgs.end(), {"--baud", std::to_string(nRate)});
    platform::CChildProcess program;
    const double dStarted = bench::WallSeconds();
    if (!program.Start(vecArgs, strProblem,
                       {"SONDREL_TRACE=" + strTrace, "TMPDIR=" + (root / "tmp").string(),
                        "XDG_DATA_HOME=" + (root / "data").string(), "XDG_STATE_HOME=" + (root / "state").string()})) {
        std::fprintf(stderr, "upgrade_bench: the program did not start\n");
        return false;
    }
    std::vector<Phase> vecPhases;
    size_t nNext = 0;
    std::string strLine;
    double dEnd = 0;
    while (program.ReadLine(strLine, kLineMillis)) {
        const double dNow = bench::WallSeconds();
        if (nNext < std::size(kPhases) && strLine.find(kPhases[nNext].pszStart) != std::string::npos) {
            if (!vecPhases.empty()) {
                vecPhases.back().dEnd = dNow;
            }
            if (kPhases[nNext].pszName != nullptr) {
                vecPhases.push_back({kPhases[nNext].pszName, dNow, 0, 0});
            } else {
                dEnd = dNow;
            }
            ++nNext;
        }
    }
    const int nStatus = program.Wait();
    const double dRun = bench::WallSeconds() - dStarted;
    if (dEnd == 0 || nStatus != 0) {
        std::fprintf(stderr, "upgrade_bench: the run did not finish (%s at %u, status %d)\n",
                     bench::SetupName(setup).c_str(), nRate, nStatus);
        return false;
    }
    const Intervals vecWaits = TracedWaits(strTrace);
    Intervals vecAll = vecWaits;
    for (const std::string& strPath : {strTrace, strSimTrace}) {
        const Intervals vecBusy = TracedBusy(strPath);
        vecAll.insert(vecAll.end(), vecBusy.begin(), vecBusy.end());
    }
    for (Phase& phase : vecPhases) {
        phase.dWaits = Covered(vecWaits, phase.dStart, phase.dEnd);
        phase.dBound = Covered(vecAll, phase.dStart, phase.dEnd);
    }
    const bench::FilePackets packets = bench::PacketsOf(bench::PackageDir() + "/os.a0");
    // One line feed answers each packet.
    const double dDownloadBound = bench::DownloadBoundSeconds(packets, packets.nPackets, nRate);
    double dTotal = 0;
    double dTotalPrescribed = 0;
    double dTotalBound = 0;
    const std::string strSetup = bench::SetupName(setup) + " " + std::to_string(nRate);
    for (const Phase& phase : vecPhases) {
        const double dTime = phase.dEnd - phase.dStart;
        const bool bDownload = phase.strName == "download";
        dTotal += dTime;
        dTotalPrescribed += phase.dWaits + (bDownload ? dDownloadBound : 0);
        dTotalBound += phase.dBound;
        table.Add({strSetup, phase.strName, bench::Fixed(dTime, 2), bench::Fixed(phase.dWaits, 2),
                   bench::Fixed(phase.dBound - phase.dWaits, 2), bDownload ? bench::Fixed(dDownloadBound, 2) : "",
                   phase.dBound > 0 ? bench::Fixed(dTime / phase.dBound, 3) : ""});
    }
    table.Add({strSetup, "whole upgrade", bench::Fixed(dTotal, 2), "", "", "",
               bench::Fixed(dTotal / dTotalBound, 3) + " of " + bench::Fixed(dTotalBound, 2) + " s"});
    table.Add({strSetup, "against the waits and the download's bound only", "", "", "", "",
               bench::Fixed(dTotal / dTotalPrescribed, 3) + " of " + bench::Fixed(dTotalPrescribed, 2) + " s"});
    table.Add(
        {strSetup, "program's CPU, % of a core", bench::Fixed(100.0 * program.CpuSeconds() / dRun, 2), "", "", "", ""});
    std::filesystem::remove_all(root);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // --window: the whole upgrade in the program's window instead.
    std::vector<char*> vecRest;
    bool bWindow = false;
    for (int i = 0; i < argc; ++i) {
        bWindow = bWindow || (i > 0 && std::string(argv[i]) == "--window");
        if (i == 0 || std::string(argv[i]) != "--window") {
            vecRest.push_back(argv[i]);
        }
    }
    bench::Selection selection;
    if (!bench::ParseSelection(static_cast<int>(vecRest.size()), vecRest.data(), selection,
                               {{115200}, {bench::Backend::BuiltIn}})) {
        return 2;
    }
#ifndef SONDREL_BENCH_QT
    if (bWindow) {
        std::fprintf(stderr, "upgrade_bench: this build has no window\n");
        return 2;
    }
#endif
    bench::CTable table({"run", "phase", "measured s", "designed waits s", "line and instrument s",
                         "download's line bound s", "ratio"});
    for (const bench::Setup& setup : bench::SelectedSetups(selection)) {
        for (const uint32_t nRate : selection.vecRates) {
#ifdef SONDREL_BENCH_QT
            if (bWindow) {
                if (setup.eBackend == bench::Backend::Adapter) {
                    std::fprintf(stderr, "upgrade_bench: the window's run has no adapter backend\n");
                    return 2;
                }
                if (!bench::RunWindowUpgrade(setup.eBackend, nRate, table)) {
                    return 1;
                }
                continue;
            }
#endif
            if (!RunUpgrade(setup, nRate, table)) {
                return 1;
            }
        }
    }
    table.Print();
    return 0;
}
