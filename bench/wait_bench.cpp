// What a silent wait costs: processor seconds per wall second while the
// direct port waits for a character that never comes, without a window and
// with the window's toolkit running, on each backend. A window timer ticks
// through the wait, as the progress page's would. Then what the machine
// itself asks for a wake-up: timed waits one download packet apart at
// 115200, with nothing to do between them, as the program makes them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/child_process.h"
#include "platform/idle_wake.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/timers.h"
#include "serial/serial.h"

#ifdef SONDREL_BENCH_QT
#include <cstdlib>

#include "platform/toolkit/qt/qt_presenter.h"
#endif

namespace {

constexpr uint32_t kTimerMillis = 250;

// Processor share of the wait, in per cent of one core.
double WaitShare(bench::Backend eBackend, uint32_t nSeconds) {
    bench::CBenchInstrument instrument;
    if (!instrument.Start(eBackend, "stalwart-16.30", 115200)) {
        return -1;
    }
    auto pApp = bench::ConnectedApp(115200);
    CSerial& serial = pApp->m_serial;
    if (serial.Open() != 1) {
        return -1;
    }
    platform::ThreadTimers().Set(1, 1, kTimerMillis);
    const double dCpuStart = platform::ProcessCpuSeconds();
    const double dWallStart = bench::WallSeconds();
    // No instrument sends this unasked.
    serial.WaitForChar('\x01', nSeconds * 1000);
    const double dCpu = platform::ProcessCpuSeconds() - dCpuStart;
    const double dWall = bench::WallSeconds() - dWallStart;
    platform::ThreadTimers().Clear();
    platform::ThreadQueue().Clear();
    return 100.0 * dCpu / dWall;
}

// The floor under any download's processor time on this machine: a wait
// per packet, woken by its timer, and no work.
struct WakeFloor {
    double dPeriodMicros = 0;
    double dCpuMicros = 0;
    double dLateMicros = 0;
};

WakeFloor MeasureWakeFloor(uint32_t nWakes) {
    const bench::FilePackets packets = bench::PacketsOf(bench::PackageDir() + "/os.a0");
    WakeFloor floor;
    floor.dPeriodMicros = 1e6 * bench::DownloadBoundSeconds(packets, packets.nPackets, 115200) /
                          static_cast<double>(std::max<uint64_t>(packets.nPackets, 1));
    const auto nPeriod = static_cast<uint64_t>(floor.dPeriodMicros);
    const double dCpuStart = platform::ProcessCpuSeconds();
    const double dStart = bench::WallSeconds();
    for (uint32_t i = 0; i < nWakes; ++i) {
        platform::WaitForIdleWakes({}, nPeriod);
    }
    const double dWall = bench::WallSeconds() - dStart;
    floor.dCpuMicros = 1e6 * (platform::ProcessCpuSeconds() - dCpuStart) / nWakes;
    floor.dLateMicros = 1e6 * dWall / nWakes - static_cast<double>(nPeriod);
    return floor;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t nSeconds = 5;
    bench::Selection selection;
    std::vector<char*> vecRest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc) {
            nSeconds = static_cast<uint32_t>(std::stoul(argv[++i]));
        } else {
            vecRest.push_back(argv[i]);
        }
    }
    if (!bench::ParseSelection(static_cast<int>(vecRest.size()), vecRest.data(), selection,
                               {{115200}, {bench::Backend::BuiltIn, bench::Backend::Rfc2217}})) {
        return 2;
    }
    bench::CTable table({"silent wait", "backend", "seconds", "CPU % of a core"});
    for (const bench::Backend eBackend : selection.vecBackends) {
        table.Add({"unattended", bench::BackendName(eBackend), std::to_string(nSeconds),
                   bench::Fixed(WaitShare(eBackend, nSeconds), 3)});
    }
#ifdef SONDREL_BENCH_QT
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    platform::CQtPresenter presenter;
    for (const bench::Backend eBackend : selection.vecBackends) {
        table.Add({"window", bench::BackendName(eBackend), std::to_string(nSeconds),
                   bench::Fixed(WaitShare(eBackend, nSeconds), 3)});
    }
#endif
    table.Print();

    constexpr uint32_t kWakes = 2000;
    const WakeFloor floor = MeasureWakeFloor(kWakes);
    bench::CTable floorTable({"timed wake-ups", "apart, us", "CPU a wake-up, us", "late, us", "CPU % of a core"});
    floorTable.Add({std::to_string(kWakes), bench::Fixed(floor.dPeriodMicros, 0), bench::Fixed(floor.dCpuMicros, 1),
                    bench::Fixed(floor.dLateMicros, 1),
                    bench::Fixed(100.0 * floor.dCpuMicros / (floor.dPeriodMicros + floor.dLateMicros), 2)});
    std::printf("\n");
    floorTable.Print();
    return 0;
}
