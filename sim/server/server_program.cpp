#include "sim/server/server_program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/stop_signals.h"
#include "sim/instrument.h"
#include "sim/server/server_clock.h"
#include "sim/server/sim_bridge.h"
#include "sim/server/snapshot_text.h"

namespace {

// Written beside the file and renamed over it, so a reader never sees half.
bool WriteSnapshot(CSimInstrument& instrument, const std::string& strPath) {
    if (strPath.empty()) {
        return true;
    }
    const std::string strPart = strPath + ".part";
    {
        std::ofstream out(strPart, std::ios::binary | std::ios::trunc);
        out << SimSnapshotText(instrument.Snapshot());
        if (!out.flush()) {
            std::fprintf(stderr, "sondrel-sim: cannot write %s\n", strPart.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(strPart, strPath, error);
    if (error) {
        std::fprintf(stderr, "sondrel-sim: cannot write %s: %s\n", strPath.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

uint64_t SimServerWaitMicros(const CSimInstrument& instrument, const platform::CClock& clock, double dSpeedFactor) {
    const uint64_t nNow = clock.NowMicros();
    const uint64_t nHostEvent = instrument.NextHostEventMicros();
    uint64_t nNext = instrument.NextEventMicros();
    if (nNext < nHostEvent) {
        // Events that only change the instrument's own state (characters
        // reaching it) are looked at now and then, as the program's own idle
        // does: what one of them starts is on the line by the next look.
        const double dCatchUp =
            std::ceil(static_cast<double>(platform::CRealClock::kClientCatchUpRealMicros) * dSpeedFactor);
        nNext = std::min(nHostEvent, std::max(nNext, nNow + static_cast<uint64_t>(dCatchUp)));
    }
    if (nNext == platform::CClockClient::kNoEvent) {
        return kSimServerMaxWaitMicros;
    }
    if (nNext <= nNow) {
        return 0;
    }
    // Rounded up, so the wait never ends just before the event.
    const double dRealMicros = std::ceil(static_cast<double>(nNext - nNow) / dSpeedFactor);
    return static_cast<uint64_t>(std::min<double>(kSimServerMaxWaitMicros, dRealMicros));
}

int RunSimServer(const SimServerOptions& options) {
    platform::CRealClock realClock(options.dSpeedFactor);
    platform::CClockScope scope(realClock);
    CSimServerClock clock(realClock, options.dSpeedFactor);
    CSimInstrument instrument(options.profile, clock);
    if (options.bSilent) {
        instrument.PowerOff();
    }
    CSimBridge bridge(instrument, &clock);
    // A program with a faster clock of its own checks that it is this one.
    bridge.SetSignature(platform::Rfc2217SimulatorSignature(options.dSpeedFactor));
    if (!bridge.Listen(options.strHost, options.nPort)) {
        const uint32_t nError = platform::GetLastError();
        std::fprintf(stderr, "sondrel-sim: cannot listen on %s:%u: %s\n", options.strHost.c_str(),
                     unsigned{options.nPort}, platform::SystemMessageText(nError).c_str());
        return 1;
    }
    bool bSnapshotsWritten = WriteSnapshot(instrument, options.strSnapshotFile);
    if (!bSnapshotsWritten) {
        return 1;
    }
    bridge.OnDisconnect([&] {
        bSnapshotsWritten = WriteSnapshot(instrument, options.strSnapshotFile) && bSnapshotsWritten;
        if (options.bPowerBackBetweenClients && instrument.Snapshot().eMode == SimMode::PoweredOff) {
            // The cut was one event: the power stays on from now on.
            instrument.Faults().nPowerLossAfterPackets = -1;
            instrument.Faults().strPowerLossStep.clear();
            instrument.PowerOn();
        }
    });

    std::printf("listening on %s:%u\n", options.strHost.c_str(), unsigned{bridge.Port()});
    std::fflush(stdout);
    while (!platform::StopSignalled()) {
        bridge.Service();
        bridge.WaitForActivity(SimServerWaitMicros(instrument, clock, options.dSpeedFactor));
    }
    bSnapshotsWritten = WriteSnapshot(instrument, options.strSnapshotFile) && bSnapshotsWritten;
    return bSnapshotsWritten ? 0 : 1;
}
