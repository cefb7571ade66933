// Wall time of N simulated upgrades run as one fleet against the same N run
// one after another, for N = 1, 4 and 16, with the processor time each run
// costs. The runs wait blocking, so sixteen at once should cost each little
// more processor time than one alone, and the fleet should take about as
// long as its slowest run.
//
//     fleet_bench [SPEED]            (the simulated clock's factor, default 40)
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/private_directories.h"

namespace {

struct Timing {
    double dWallSeconds = 0;
    double dCpuSeconds = 0;
    int nExitCode = 0;
};

// One run of the program to its end, its output read and dropped.
Timing RunProgram(const std::vector<std::string>& vecArgs) {
    std::vector<std::string> vecArgv = {SONDREL_PROGRAM};
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    const auto start = std::chrono::steady_clock::now();
    platform::CChildProcess child;
    std::string strProblem;
    Timing timing;
    if (!child.Start(vecArgv, strProblem)) {
        std::fprintf(stderr, "%s\n", strProblem.c_str());
        timing.nExitCode = -1;
        return timing;
    }
    std::string strOut;
    std::string strErr;
    while (!child.CheckEnded()) {
        platform::WaitForReadable(child.Descriptors(), 100);
        child.ReadAvailable(strOut, strErr);
        strOut.clear();
        strErr.clear();
    }
    timing.dWallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.dCpuSeconds = child.CpuSeconds();
    timing.nExitCode = child.ExitCode();
    return timing;
}

std::string Port(int n) { return "sim://stalwart-16.05?serial=" + std::to_string(3000 + n); }

}  // namespace

int main(int argc, char** argv) {
    const std::string strSpeed = argc > 1 ? argv[1] : "40";
    const std::string strRoot = platform::MakePrivateTemporaryDirectory(
        std::filesystem::temp_directory_path().string() + "/sondrel_fleet_bench_");
    if (strRoot.empty()) {
        std::fprintf(stderr, "no folder for the benchmark\n");
        return 1;
    }
    const std::filesystem::path root = strRoot;
    std::filesystem::copy(SONDREL_PACKAGE_DIR, root / "package", std::filesystem::copy_options::recursive);
    // The runs' backups, logs and archive stay in the benchmark's folder.
    ::setenv("TMPDIR", strRoot.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const std::vector<std::string> vecShared = {"--batch", "--dir", (root / "package").string(), "--baud", "9600",
                                                "--speed", strSpeed};

    std::printf("simulated upgrades at speed %s\n", strSpeed.c_str());
    std::printf("%4s  %14s  %14s  %9s  %16s  %16s\n", "N", "fleet wall s", "N x 1 wall s", "ratio", "CPU/run fleet s",
                "CPU/run alone s");
    int nFailures = 0;
    for (const int nRuns : {1, 4, 16}) {
        std::ofstream table(root / "fleet.txt", std::ios::trunc);
        for (int n = 0; n < nRuns; ++n) {
            table << Port(n) << "\n";
        }
        table.close();
        std::vector<std::string> vecFleet = vecShared;
        vecFleet.insert(vecFleet.end(), {"--fleet", (root / "fleet.txt").string()});
        const Timing fleet = RunProgram(vecFleet);
        nFailures += fleet.nExitCode != 0 ? 1 : 0;

        Timing alone;
        for (int n = 0; n < nRuns; ++n) {
            std::vector<std::string> vecSingle = vecShared;
            vecSingle.insert(vecSingle.end(), {"--port", Port(n)});
            const Timing one = RunProgram(vecSingle);
            alone.dWallSeconds += one.dWallSeconds;
            alone.dCpuSeconds += one.dCpuSeconds;
            nFailures += one.nExitCode != 0 ? 1 : 0;
        }
        std::printf("%4d  %14.2f  %14.2f  %9.2f  %16.3f  %16.3f\n", nRuns, fleet.dWallSeconds, alone.dWallSeconds,
                    alone.dWallSeconds / fleet.dWallSeconds, fleet.dCpuSeconds / nRuns, alone.dCpuSeconds / nRuns);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(root);
    if (nFailures > 0) {
        std::fprintf(stderr, "%d runs did not complete\n", nFailures);
        return 1;
    }
    return 0;
}
