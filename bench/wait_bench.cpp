// What a silent wait costs: processor seconds per wall second while the
// direct port waits for a character that never comes, without a window and
// with the window's toolkit running, on each backend. A window timer ticks
// through the wait, as the progress page's would.
#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "platform/child_process.h"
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
    return 0;
}
