// A thousand whole runs of the built program on the simulated instrument,
// its time sped up, most of them killed at a random moment as a power cut or
// a kill would end them: the history holds exactly one record of every run
// that wrote its start, none twice, and the run's own JSON result for every
// run that ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "platform/clock.h"
#include "support/env_scope.h"
#include "support/rfc2217_fixture.h"
#include "support/scoped_folder.h"

namespace {

constexpr uint32_t kExitMillis = 30000;
// Runs at a time: each waits on its instrument's clock most of its life.
constexpr size_t kAtOnce = 8;

struct KilledRun {
    std::unique_ptr<rfc2217_test::CPeerProcess> pProcess;
    uint32_t nKillAtTick = 0;  // 0: left to end by itself
    bool bKilled = false;
    std::string strJson;  // the result it printed, when it ended by itself
};

class HistoryKillSweep : public ::testing::TestWithParam<int> {};

TEST_P(HistoryKillSweep, EveryRunThatStartedHasOneRecordAndAnEndedOneItsResult) {
    const int nRuns = GetParam();
    CScopedFolder folder("history_kill");
    const std::filesystem::path root = folder.Path();
    std::filesystem::copy(SONDREL_PACKAGE_DIR, root / "package", std::filesystem::copy_options::recursive);
    e2e::ShortenFirmware(root / "package" / "os.a0");
    CEnvScope data("XDG_DATA_HOME", (root / "data").string());
    CEnvScope state("XDG_STATE_HOME", (root / "state").string());
    std::mt19937 random(20270104);
    std::vector<KilledRun> vecRuns(static_cast<size_t>(nRuns));
    // How long a whole run takes here: the kills fall within it.
    const uint32_t nStartTick = platform::GetTickCount();
    {
        const std::filesystem::path tmp = root / "tmp-timed";
        std::filesystem::create_directory(tmp);
        CEnvScope tmpVar("TMPDIR", tmp.string());
        rfc2217_test::CPeerProcess timed;
        ASSERT_TRUE(timed.Start({SONDREL_PROGRAM, "--batch", "--dir", (root / "package").string(), "--simulate",
                                 "--speed", "300", "--json"},
                                true));
        for (std::string strLine; timed.ReadLine(strLine, kExitMillis);) {}
        ASSERT_EQ(timed.WaitExit(kExitMillis), 0) << timed.AllLines();
    }
    const uint32_t nRunMillis = std::max<uint32_t>(platform::GetTickCount() - nStartTick, 10);

    size_t nNext = 0;
    std::vector<size_t> vecRunning;
    while (nNext < vecRuns.size() || !vecRunning.empty()) {
        while (vecRunning.size() < kAtOnce && nNext < vecRuns.size()) {
            // Each run its own temporary folder: runs of one folder would refuse each other.
            const std::filesystem::path tmp = root / ("tmp-" + std::to_string(nNext));
            std::filesystem::create_directory(tmp);
            CEnvScope tmpVar("TMPDIR", tmp.string());
            KilledRun& run = vecRuns[nNext];
            run.pProcess = std::make_unique<rfc2217_test::CPeerProcess>();
            ASSERT_TRUE(
                run.pProcess->Start({SONDREL_PROGRAM, "--batch", "--dir", (root / "package").string(), "--simulate",
                                     "--speed", "300", "--json", "--answer", "archived-capture=no"},
                                    true));
            // A third end by themselves; the others die within a whole run's time.
            if (random() % 3 != 0) {
                run.nKillAtTick = platform::GetTickCount() + 1 + random() % nRunMillis;
            }
            vecRunning.push_back(nNext++);
        }
        std::erase_if(vecRunning, [&](size_t nIndex) {
            KilledRun& run = vecRuns[nIndex];
            if (run.nKillAtTick != 0 && static_cast<int32_t>(platform::GetTickCount() - run.nKillAtTick) >= 0) {
                run.pProcess->Signal(SIGKILL);
                run.bKilled = true;
            }
            std::string strLine;
            while (run.pProcess->ReadLine(strLine, 0)) {
                if (strLine.starts_with("{")) {
                    run.strJson = strLine;
                }
            }
            if (run.pProcess->WaitExit(0) < 0 && !run.bKilled) {
                return false;
            }
            if (run.bKilled) {
                run.pProcess->WaitExit(kExitMillis);
            }
            while (run.pProcess->ReadLine(strLine, 0)) {
                if (strLine.starts_with("{")) {
                    run.strJson = strLine;
                }
            }
            return true;
        });
        platform::Sleep(2);
    }

    rfc2217_test::CPeerProcess history;
    ASSERT_TRUE(history.Start({SONDREL_PROGRAM, "--history", "--json"}, true));
    for (std::string strLine; history.ReadLine(strLine, kExitMillis);) {}
    ASSERT_EQ(history.WaitExit(kExitMillis), 0);
    std::vector<std::string> vecLines = history.Lines();
    std::set<std::string> setNames;
    std::map<std::string, std::string> mapResults;  // the run's result -> its state
    size_t nRecords = 0;
    for (const std::string& strLine : vecLines) {
        const size_t nAt = strLine.find("{\"run\": \"");
        if (nAt == std::string::npos) {
            continue;
        }
        ++nRecords;
        const size_t nFrom = nAt + 9;
        EXPECT_TRUE(setNames.insert(strLine.substr(nFrom, strLine.find('"', nFrom) - nFrom)).second) << strLine;
        const size_t nState = strLine.find("\"state\": \"");
        ASSERT_NE(nState, std::string::npos) << strLine;
        const std::string strState = strLine.substr(nState + 10, strLine.find('"', nState + 10) - nState - 10);
        const size_t nResult = strLine.find("\"result\": ");
        const std::string strResult = strLine.substr(nResult + 10, strLine.rfind('}') - nResult - 10);
        mapResults[strResult] = strState;
        EXPECT_TRUE(strState == "ended" || strState == "interrupted") << strLine;
        EXPECT_EQ(strState == "ended", strResult != "null") << strLine;
    }
    size_t nEnded = 0;
    for (const KilledRun& run : vecRuns) {
        if (run.strJson.empty()) {
            continue;
        }
        // Its result as it printed it, recorded before it printed it.
        ++nEnded;
        const auto it = mapResults.find(run.strJson);
        ASSERT_NE(it, mapResults.end()) << run.strJson;
        EXPECT_EQ(it->second, "ended");
    }
    // Every run that wrote anything has its record (the timed one too); only
    // a run killed before its start line can have none.
    EXPECT_LE(nRecords, vecRuns.size() + 1);
    EXPECT_GE(nRecords, nEnded + 1);
    EXPECT_GT(nEnded, vecRuns.size() / 4) << "a third are left to end";
    EXPECT_GT(nRecords - 1 - nEnded, vecRuns.size() / 3) << "most are killed while running";
}

INSTANTIATE_TEST_SUITE_P(Whole, HistoryKillSweep, ::testing::Values(1000),
                         [](const auto& row) { return std::to_string(row.param) + "Runs"; });

}  // namespace
