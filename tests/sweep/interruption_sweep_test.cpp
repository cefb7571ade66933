// Every interruption of a whole unattended upgrade, for both ways the
// calibration is carried: the power cut, the program stopped dead or the
// link dropped right after each command of a clean run and every 64th
// firmware packet, then the runs a user makes next. Each chain must end with
// the instrument's calibration as it started, running firmware, and no run
// may say it completed while the calibration is not back.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "sweep_harness.h"

namespace sweep {
namespace {

struct SweepCase {
    CaptureKind kind;
    Fault eFault;
    FollowUp eFollowUp;
};

std::string CaseName(const SweepCase& row) {
    return std::string(row.kind.pszName) + FaultName(row.eFault) + FollowUpName(row.eFollowUp);
}

void PrintTo(const SweepCase& row, std::ostream* pStream) { *pStream << CaseName(row); }

std::vector<SweepCase> AllCases() {
    std::vector<SweepCase> vecCases;
    for (const CaptureKind& kind : {kBlockCapture, kSetupRecovery}) {
        for (const Fault eFault : {Fault::PowerCut, Fault::StoppedDead, Fault::LinkDropped}) {
            for (const FollowUp eFollowUp :
                 {FollowUp::Yes, FollowUp::No, FollowUp::Unanswered, FollowUp::EmptiedTempYes}) {
                vecCases.push_back({kind, eFault, eFollowUp});
            }
        }
    }
    return vecCases;
}

// The suite's own share: every 64th point, each fault, and the follow-up
// that leans on the archive most (a "no", the capture left pending, then
// the restore the run names).
std::vector<SweepCase> SampleCases() {
    std::vector<SweepCase> vecCases;
    for (const SweepCase& row : AllCases()) {
        if (row.eFollowUp == FollowUp::No) {
            vecCases.push_back(row);
        }
    }
    return vecCases;
}

void ExpectEveryChainKeepsItsPromises(const SweepCase& row, size_t nPointStride) {
    size_t nChains = 0;
    const std::vector<std::string> vecFailures =
        SweepFailures(row.kind, row.eFault, row.eFollowUp, nPointStride, nChains);
    for (const std::string& strFailure : vecFailures) {
        ADD_FAILURE() << strFailure;
    }
    EXPECT_GT(nChains, 0u) << "no chain ran";
    std::printf("%zu chains, %zu failed\n", nChains, vecFailures.size());
}

class Sweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Sweep, EveryChainEndsWithTheCalibrationItStartedWith) { ExpectEveryChainKeepsItsPromises(GetParam(), 1); }

INSTANTIATE_TEST_SUITE_P(Whole, Sweep, ::testing::ValuesIn(AllCases()),
                         [](const auto& row) { return CaseName(row.param); });

class SampleSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SampleSweep, EveryChainEndsWithTheCalibrationItStartedWith) { ExpectEveryChainKeepsItsPromises(GetParam(), 64); }

INSTANTIATE_TEST_SUITE_P(Sample, SampleSweep, ::testing::ValuesIn(SampleCases()),
                         [](const auto& row) { return CaseName(row.param); });

}  // namespace
}  // namespace sweep
