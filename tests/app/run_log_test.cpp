#include "app/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "support/scoped_folder.h"

namespace {

// The newest logs are kept; the oldest beyond the limit go, and nothing but
// logs is touched.
TEST(RunLogTest, KeepsTheNewestLogsAndNothingElseIsRemoved) {
    CScopedFolder folder("run_log");
    for (size_t i = 0; i < CRunLog::kKeptLogs; ++i) {
        char szName[40];
        std::snprintf(szName, sizeof szName, "20200101T0000%02zuZ-%03zu.log", i % 60, i);
        std::ofstream(folder / szName) << "old\n";
    }
    std::ofstream(folder / "notes.txt") << "mine\n";

    CRunLog log(folder.Path());
    std::string strProblem;
    ASSERT_TRUE(log.Begin(strProblem)) << strProblem;
    RunFacts facts;
    facts.strOutcome = "cancelled";
    facts.nExitCode = 4;
    ASSERT_TRUE(log.Finish(facts));

    std::set<std::string> setNames;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        setNames.insert(entry.path().filename().string());
    }
    EXPECT_EQ(setNames.size(), CRunLog::kKeptLogs + 1);
    EXPECT_FALSE(setNames.contains("20200101T000000Z-000.log"));
    EXPECT_TRUE(setNames.contains("20200101T000001Z-001.log"));
    EXPECT_TRUE(setNames.contains("notes.txt"));
    std::ifstream in(log.Path());
    const std::string strLog{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(strLog.find("\noutcome: cancelled\nexit code: 4\n") != std::string::npos) << strLog;
}

// The log is there from the start, so the finish page names a file that
// exists; one that cannot be written is named nowhere.
TEST(RunLogTest, TheLogIsThereOnceBegunAndNamedOnlyWhenItCouldBe) {
    CScopedFolder folder("run_log");
    CRunLog log(folder.Path());
    std::string strProblem;
    ASSERT_TRUE(log.Begin(strProblem)) << strProblem;
    EXPECT_TRUE(std::filesystem::is_regular_file(log.Path()));
    RunFacts facts;
    facts.strOutcome = "cancelled";
    EXPECT_TRUE(log.Finish(facts));
    std::ifstream in(log.Path());
    const std::string strLog{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(strLog.find("outcome: cancelled"), std::string::npos) << strLog;

    // Something that is no file of ours at the log's own name.
    constexpr int64_t kNow = 1'798'148'405;  // 2026-12-24T21:40:05Z
    platform::CVirtualClock clock{0, {kNow, 0}};
    platform::CClockScope scope{clock};
    std::filesystem::create_directory(folder / "taken");
    std::filesystem::create_directory(folder / "taken" + "/20261224T214005Z-" +
                                      std::to_string(platform::GetCurrentProcessId()) + ".log");
    CRunLog blocked(folder / "taken" + "/");
    strProblem.clear();
    EXPECT_FALSE(blocked.Begin(strProblem));
    EXPECT_TRUE(blocked.Path().empty());
    EXPECT_NE(strProblem.find("cannot keep a log in"), std::string::npos) << strProblem;
}

TEST(RunLogTest, JsonTextsAreEscapedAndUnknownsAreNull) {
    RunFacts facts;
    facts.strPort = "rfc2217://host:1\"\\\n\x01";
    facts.vecNotRestored = {"System Mode"};
    const std::string strJson = FormatRunJson(facts);
    EXPECT_NE(strJson.find("\"port\": \"rfc2217://host:1\\\"\\\\\\n\\u0001\""), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("\"serial_number\": null"), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("\"not_restored\": [\"System Mode\"]"), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("\"archive_id\": null"), std::string::npos) << strJson;
}

}  // namespace
