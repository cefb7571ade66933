// The run's log through a download of the sample firmware's size and of 10
// and 100 times that: the log's size, the whole wire record's for
// comparison, and the process's peak memory after each. The packets go to
// the log's own record as the ports hand them over, on the virtual clock;
// the sizes grow from one row to the next, so a peak that stays put is
// memory flat in the firmware's size.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/records/run_log.h"
#include "bench_support.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/ports/transcript_port.h"

namespace {

// The sample firmware's packets and their mean length.
constexpr int kSamplePackets = 4098;
constexpr size_t kPacketBytes = 39;

std::string Packet(int nNumber) {
    std::string strPacket = {'\x7F', '\x02', static_cast<char>(kPacketBytes - 3)};
    for (size_t i = 3; i + 1 < kPacketBytes; ++i) {
        strPacket += static_cast<char>((nNumber + i) & 0xFF);
    }
    uint8_t nSum = 0;
    for (size_t i = 2; i < strPacket.size(); ++i) {
        nSum = static_cast<uint8_t>(nSum + static_cast<uint8_t>(strPacket[i]));
    }
    return strPacket + static_cast<char>(~nSum);
}

void Download(platform::CTranscript& record, platform::CVirtualClock& clock, int nPackets) {
    for (int n = 0; n < nPackets; ++n) {
        clock.AdvanceMillis(4);
        record.WriteBytes("COM1", platform::CTranscript::Direction::Sent, Packet(n), clock.NowMicros());
        clock.AdvanceMillis(1);
        record.WriteBytes("COM1", platform::CTranscript::Direction::Received, "\n", clock.NowMicros());
    }
}

}  // namespace

int main() {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "sondrel_log_bench";
    std::filesystem::remove_all(root);
    bench::CTable table({"firmware", "packets", "log bytes", "whole record bytes", "log s", "peak memory KiB"});
    for (const int nTimes : {1, 10, 100}) {
        const int nPackets = kSamplePackets * nTimes;
        platform::CVirtualClock clock;
        platform::CClockScope scope(clock);
        CRunLog log((root / std::to_string(nTimes) / "logs").string());
        std::string strProblem;
        if (!log.Begin(strProblem)) {
            std::fprintf(stderr, "log_bench: %s\n", strProblem.c_str());
            return 1;
        }
        const double dStart = bench::WallSeconds();
        Download(*log.StartTranscript(), clock, nPackets);
        RunFacts facts;
        facts.strOutcome = "Firmware installation completed";
        log.Finish(facts);
        const double dLog = bench::WallSeconds() - dStart;
        const long nPeak = platform::ProcessPeakMemoryKiB();

        const std::string strWhole = (root / std::to_string(nTimes) / "whole.txt").string();
        if (const auto pWhole = platform::CTranscript::Create(strWhole)) {
            Download(*pWhole, clock, nPackets);
        }
        table.Add({std::to_string(nTimes) + " x sample", std::to_string(nPackets),
                   std::to_string(std::filesystem::file_size(log.Path())),
                   std::to_string(std::filesystem::file_size(strWhole)), bench::Fixed(dLog, 3), std::to_string(nPeak)});
    }
    table.Print();
    std::filesystem::remove_all(root);
    return 0;
}
