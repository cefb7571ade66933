// The firmware download at the line's own pace, on the real clock: the time
// from the first packet to the boot code's prompt after the last, against
// the protocol's bound (the wire time of every byte both ways, plus what the
// instrument itself takes: a millisecond per packet and its programming time
// after the last).
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "platform/clock.h"
#include "platform/ports/comm_port.h"
#include "platform/process.h"
#include "upgrade/upgrade_engine.h"
#include "upgrade/upgrade_view.h"

namespace {

// Notes when the packets start: the download's bar appears with the first.
class CPacketPhaseView final : public CUpgradeView {
public:
    explicit CPacketPhaseView(bench::CBenchInstrument& instrument) : m_instrument(instrument) {}
    void SetStepText(const std::string& strText) override { m_strStep = strText; }
    std::string GetStepText() const override { return m_strStep; }
    void SetHeadingText(const std::string&) override {}
    void ShowProgressBar(bool bShow) override {
        if (bShow) {
            m_dStart = bench::WallSeconds();
            m_instrument.ResetCount();
        }
    }
    void SetProgressRange(uint32_t, uint32_t) override {}
    void SetProgressPosition(uint32_t) override {}
    double Start() const { return m_dStart; }

private:
    bench::CBenchInstrument& m_instrument;
    std::string m_strStep;
    double m_dStart = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bench::Selection selection;
    if (!bench::ParseSelection(argc, argv, selection, {{115200}, {bench::Backend::BuiltIn, bench::Backend::Rfc2217}})) {
        return 2;
    }
    bench::CTable table({"download", "rate", "packets", "bytes to / back", "measured s", "bound s", "ratio"});
    for (const bench::Setup& setup : bench::SelectedSetups(selection)) {
        for (const uint32_t nRate : selection.vecRates) {
            bench::CBenchInstrument instrument;
            // A unit of 16.05, so the package's 16.30 is an upgrade.
            if (!instrument.Start(setup, "stalwart-16.30", nRate, {{"minor", "5"}})) {
                return 1;
            }
            // A fatal message ends the download, not the benchmark.
            const platform::CExitRecorder exits;
            auto pApp = bench::ConnectedApp(nRate);
            CPacketPhaseView view(instrument);
            CUpgradeEngine engine(*pApp, view);
            if (!engine.DownloadFirmware(pApp->m_strFirmwarePath)) {
                std::fprintf(stderr, "download_bench: the download failed (%s, %u)\n", bench::SetupName(setup).c_str(),
                             nRate);
                return 1;
            }
            const double dMeasured = bench::WallSeconds() - view.Start();
            const bench::FilePackets packets = bench::PacketsOf(pApp->m_strFirmwarePath);
            const bench::LineCount& count = instrument.Count();
            const double dBound = bench::DownloadBoundSeconds(packets, count.nRead, nRate);
            if (count.nWritten != packets.nBytes) {
                std::fprintf(stderr, "download_bench: %llu bytes written, the file's packets hold %llu\n",
                             static_cast<unsigned long long>(count.nWritten),
                             static_cast<unsigned long long>(packets.nBytes));
            }
            table.Add({bench::SetupName(setup), std::to_string(nRate), std::to_string(packets.nPackets),
                       std::to_string(packets.nBytes) + " / " + std::to_string(count.nRead), bench::Fixed(dMeasured, 2),
                       bench::Fixed(dBound, 2), bench::Fixed(dMeasured / dBound, 3)});
        }
    }
    table.Print();
    return 0;
}
