#include "app/records/run_log.h"

#include "app/exit_codes.h"
#include "session/upgrade_app.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/ports/transcript_port.h"
#include "platform/process.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/message_box.h"
#include "support/scoped_folder.h"

namespace {

// The newest logs are kept; the oldest beyond the limit go, and nothing but
// logs is touched.
TEST(RunLogTest, KeepsTheNewestLogsAndNothingElseIsRemoved) {
    CScopedFolder folder("run_log");
    for (size_t i = 0; i < CRunLog::kKeptLogs; ++i) {
        char szName[40];
        // Of processes long gone: a number above any the system gives.
        std::snprintf(szName, sizeof szName, "20200101T0000%02zuZ-9999%05zu.log", i % 60, i);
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
    EXPECT_FALSE(setNames.contains("20200101T000000Z-999900000.log"));
    EXPECT_TRUE(setNames.contains("20200101T000001Z-999900001.log"));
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

std::string ReadLog(const std::string& strPath) {
    std::ifstream in(strPath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run's log, a minute after the one before: a good upgrade of the
// instrument, or an attempt that changed nothing. Its path.
std::string LogRun(platform::CVirtualClock& clock, const std::string& strFolder, const std::string& strSerial,
                   bool bChanged) {
    clock.StepTimeOfDay(60'000);
    CRunLog log(strFolder);
    std::string strProblem;
    EXPECT_TRUE(log.Begin(strProblem)) << strProblem;
    RunFacts facts;
    facts.strSerialNumber = strSerial;
    facts.bInstrumentChanged = bChanged;
    facts.strOutcome = bChanged ? "Firmware installation completed" : "not connected";
    EXPECT_TRUE(log.Finish(facts));
    return log.Path();
}

// A day of failed attempts rotates among themselves: the logs of the
// upgrades, the newest of each instrument, stay.
TEST(RunLogTest, TheLogsOfChangedInstrumentsOutliveAnyNumberOfFailedAttempts) {
    CScopedFolder folder("run_log");
    const std::string strLogs = folder / "logs";
    platform::CVirtualClock clock{0, {1'798'148'405, 0}};
    platform::CClockScope scope{clock};
    std::vector<std::string> vecUpgrades;
    for (size_t i = 0; i < CRunLog::kKeptPerInstrument + 1; ++i) {
        vecUpgrades.push_back(LogRun(clock, strLogs, "2014", true));
    }
    const std::string strOther = LogRun(clock, strLogs, "", true);
    // The attempts of the next day, the last of them run here.
    std::vector<std::string> vecAttempts;
    for (size_t i = 0; i + 1 < CRunLog::kKeptLogs + 20; ++i) {
        char szName[40];
        // Of processes long gone: a number above any the system gives.
        std::snprintf(szName, sizeof szName, "/20261225T%02zu%02zu00Z-9999%05zu.log", i / 60, i % 60, i);
        vecAttempts.push_back(strLogs + szName);
        std::ofstream(vecAttempts.back()) << "sondrel run log\n";
    }
    // The oldest of all, still being written by a run of a fleet (process 1
    // is always there).
    const std::string strGoing = strLogs + "/20261224T000000Z-1.log";
    std::ofstream(strGoing) << "sondrel run log\n";
    clock.StepTimeOfDay(24 * 3600 * 1000);
    vecAttempts.push_back(LogRun(clock, strLogs, "2014", false));

    const auto fnThere = [](const std::string& strPath) { return std::filesystem::exists(strPath); };
    const std::string strKept = CRunLog(strLogs).InstrumentsFolder();
    EXPECT_EQ(strKept, folder / "instrument-logs/");
    EXPECT_FALSE(fnThere(vecUpgrades[0])) << "an instrument keeps its newest logs";
    EXPECT_FALSE(fnThere(strKept + "2014/" + vecUpgrades[0].substr(strLogs.size() + 1)));
    for (size_t i = 1; i < vecUpgrades.size(); ++i) {
        EXPECT_TRUE(fnThere(vecUpgrades[i])) << vecUpgrades[i];
        const std::string strSecond = strKept + "2014/" + vecUpgrades[i].substr(strLogs.size() + 1);
        EXPECT_EQ(ReadLog(strSecond), ReadLog(vecUpgrades[i]));
    }
    EXPECT_TRUE(fnThere(strOther));
    EXPECT_TRUE(fnThere(strKept + "serial-not-known/" + strOther.substr(strLogs.size() + 1)));
    for (size_t i = 0; i < vecAttempts.size(); ++i) {
        EXPECT_EQ(fnThere(vecAttempts[i]), i >= 20) << i;
    }
    EXPECT_NE(ReadLog(vecUpgrades.back()).find("\noutcome: Firmware installation completed\n"), std::string::npos);
    EXPECT_TRUE(fnThere(strGoing)) << "a log being written is no old one";
}

// A run killed in its download changed its instrument: its log is kept
// apart from the moment the download begins.
TEST(RunLogTest, ALogIsKeptApartAsSoonAsTheDownloadBegins) {
    CScopedFolder folder("run_log");
    const std::string strLogs = folder / "logs";
    platform::CVirtualClock clock{0, {1'798'148'405, 0}};
    platform::CClockScope scope{clock};
    std::string strKilled;
    {
        CRunLog log(strLogs);
        std::string strProblem;
        ASSERT_TRUE(log.Begin(strProblem)) << strProblem;
        log.SetInstrumentSerial([] { return std::string("2014"); });
        const std::shared_ptr<platform::CTranscript> pWire = log.StartTranscript();
        ASSERT_TRUE(pWire);
        strKilled = log.Path();
        const std::string strSecond = log.InstrumentsFolder() + "2014" + strKilled.substr(strLogs.size());
        pWire->WriteBytes("COM1", platform::CTranscript::Direction::Sent, std::string("\x7F\x09\x03\x00\x00\xFC", 6),
                          clock.NowMicros());
        EXPECT_FALSE(std::filesystem::exists(strSecond)) << "not before the boot code's answer";
        pWire->WriteBytes("COM1", platform::CTranscript::Direction::Received, "\n", clock.NowMicros());
        EXPECT_TRUE(std::filesystem::exists(strSecond));
    }
    for (size_t i = 0; i < CRunLog::kKeptLogs; ++i) {
        char szName[40];
        // Of processes long gone: a number above any the system gives.
        std::snprintf(szName, sizeof szName, "/20261225T%02zu%02zu00Z-9999%05zu.log", i / 60, i % 60, i);
        std::ofstream(strLogs + szName) << "sondrel run log\n";
    }
    clock.StepTimeOfDay(24 * 3600 * 1000);
    LogRun(clock, strLogs, "", false);
    EXPECT_TRUE(std::filesystem::exists(strKilled));
}

// The log is written as the run goes: each box is in it, with its time and
// answer, before the run ends; the facts of the end follow the transcript.
TEST(RunLogTest, EveryMessageBoxIsInTheLogAsItIsShown) {
    CScopedFolder folder("run_log");
    platform::CVirtualClock clock{0, {1'798'148'405, 0}};  // 2026-12-24T21:40:05Z
    platform::CClockScope scope{clock};
    platform::CScriptedUser user;
    user.AnswerBox("Use", platform::BoxAnswer::No);
    CRunLog log(folder.Path());
    std::string strProblem;
    ASSERT_TRUE(log.Begin(strProblem, "2026-12-24T21:40:05Z")) << strProblem;
    const std::shared_ptr<platform::CTranscript> pWire = log.StartTranscript();
    ASSERT_TRUE(pWire);
    pWire->WriteEvent("COM1", "open");
    clock.AdvanceMillis(1500);
    platform::MessageBox("Unable to download firmware.\nThis is a \"Golden\" System.", platform::BoxIcon::Error);
    clock.AdvanceMillis(2000);
    EXPECT_EQ(platform::MessageBox("Use it?", platform::BoxIcon::Question, platform::BoxButtons::YesNo),
              platform::BoxAnswer::No);

    const std::string strDuring = ReadLog(log.Path());
    EXPECT_TRUE(strDuring.starts_with("sondrel run log\nstarted: 2026-12-24T21:40:05Z\n\nwire transcript:\n"))
        << strDuring;
    for (const char* pszLine :
         {"        1.500 message box at 2026-12-24T21:40:06Z, error: \"Unable to download firmware.\\nThis is a "
          "\\\"Golden\\\" System.\"\n        1.500 message box answered OK\n",
          "        3.500 message box at 2026-12-24T21:40:08Z, question: \"Use it?\"\n        3.500 message box "
          "answered No\n"}) {
        EXPECT_NE(strDuring.find(pszLine), std::string::npos) << pszLine << "\n" << strDuring;
    }

    RunFacts facts;
    facts.strOutcome = "refused or failed";
    facts.nExitCode = 1;
    ASSERT_TRUE(log.Finish(facts));
    platform::MessageBox("after the run", platform::BoxIcon::Information);
    const std::string strLog = ReadLog(log.Path());
    EXPECT_TRUE(strLog.starts_with(strDuring)) << strLog;
    EXPECT_NE(strLog.find("\nthe run's end:\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("\noutcome: refused or failed\nexit code: 1\n"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("after the run"), std::string::npos) << strLog;
}

// The finish page's words of completion come with exit code 0 alone, even
// when the outcome the run holds says nothing went wrong.
TEST(RunLogTest, AnOutcomeIsTheRunsEndByTheTable) {
    const CUpgradeApp app;
    const std::pair<int, const char*> cases[] = {
        {kExitCompleted, "Firmware installation completed"},
        {kExitFailed, "refused or failed"},
        {kExitNotConnected, "not connected"},
        {kExitCancelled, "cancelled"},
        {kExitIncomplete, "the instrument runs its firmware, but a capture of it is still pending"},
        {kExitLeftChanged, "the instrument was left changed and not running its firmware: run again to recover it"},
    };
    for (const auto& [nCode, pszOutcome] : cases) {
        EXPECT_EQ(RunOutcomeText(app, nCode, false), pszOutcome) << nCode;
    }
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
