// The history of runs: one record per run started, whatever became of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/records/run_history.h"
#include "app/records/run_log.h"
#include "support/scoped_folder.h"

namespace {

// Writes runs into a history file through Begin and End and reads them back as records, newest
// first. A run with a begin line but no whole end line must come back as interrupted, and an ended
// one with its result text unchanged. The fixture keeps the file in a scoped folder and makes
// result texts from a run's number, so a test can work out what it should read. The texts shown to
// people and the JSON are checked from the same records.
class RunHistoryTest : public ::testing::Test {
protected:
    // An empty serial number asks for the runs of all instruments. A failed read is noted and the
    // test goes on, since ASSERT cannot be used in a function that returns a value.
    std::vector<HistoryRecord> Read(const std::string& strSerial = {}) {
        std::vector<HistoryRecord> vecRecords;
        std::string strProblem;
        EXPECT_TRUE(m_history.Read(strSerial, vecRecords, strProblem)) << strProblem;
        return vecRecords;
    }
    // Facts follow from the run's number: run 5 gets port COM6 (5 % 7 + 1), serial number 1000
    // (1000 + 5 % 5) and archive A-5.
    static std::string Result(int nRun, int nExitCode) {
        RunFacts facts;
        facts.strPort = "COM" + std::to_string(nRun % 7 + 1);
        facts.strModel = "Stalwart";
        facts.strSerialNumber = std::to_string(1000 + nRun % 5);
        facts.strFirmwareBefore = "16.05";
        facts.strFirmwareAfter = "16.30";
        facts.strOutcome = nExitCode == 0 ? "Firmware installation completed" : "refused or failed";
        facts.nExitCode = nExitCode;
        facts.strArchiveId = "A-" + std::to_string(nRun);
        facts.strLog = "/logs/" + std::to_string(nRun) + ".log";
        return FormatRunJson(facts);
    }

    CScopedFolder m_folder{"history"};
    // The folders on the way to the file are not made here, so the first Begin has to manage
    // without them. The path must stay declared before m_history, which is built from it.
    const std::string m_strPath = m_folder.Path() + "/data/sondrel/history";
    CRunHistory m_history{m_strPath};
};

// A thousand runs, some killed before their end (no end line), some cut off
// in the middle of writing it, runs of a fleet interleaved: every run has
// exactly one record, and an ended run's record is its result as written.
TEST_F(RunHistoryTest, EveryRunStartedHasOneRecordWhateverBecameOfIt) {
    // A fixed seed: mt19937 gives the same numbers everywhere, so a failure can be repeated.
    std::mt19937 random(20270104);
    std::map<std::string, std::string> mapEnded;  // run -> result
    std::vector<std::string> vecStarted;
    std::string strProblem;
    for (int nRun = 0; nRun < 1000; ++nRun) {
        const std::string strRun = "2027-run-" + std::to_string(nRun);
        ASSERT_TRUE(m_history.Begin(strRun, "2027-01-04T00:00:00Z", "COM1", strProblem)) << strProblem;
        vecStarted.push_back(strRun);
        // A run of a fleet ends after later runs have started.
        if (nRun % 3 == 0 || random() % 4 == 0) {
            continue;  // killed: no end line
        }
        const std::string strResult = Result(nRun, static_cast<int>(random() % 8));
        ASSERT_TRUE(m_history.End(strRun, strResult, strProblem)) << strProblem;
        mapEnded[strRun] = strResult;
    }
    // The power went while the last end line was written.
    const std::string strTorn = "{\"run\": \"2027-run-999\", \"event\": \"end\", \"result\": {\"started\": \"";
    // Run 999 is a multiple of 3 and so has no end line of its own; the torn one must leave it
    // interrupted. The temporary stream is closed at once, before the history is read.
    std::ofstream(m_strPath, std::ios::app | std::ios::binary) << strTorn;

    const std::vector<HistoryRecord> vecRecords = Read();

    ASSERT_EQ(vecRecords.size(), vecStarted.size());
    for (size_t i = 0; i < vecRecords.size(); ++i) {
        const HistoryRecord& record = vecRecords[i];
        // Newest first.
        ASSERT_EQ(record.strRun, vecStarted[vecStarted.size() - 1 - i]);
        const auto it = mapEnded.find(record.strRun);
        if (it == mapEnded.end()) {
            EXPECT_EQ(record.strState, "interrupted") << record.strRun;
            EXPECT_EQ(record.strResult, "");
        } else {
            EXPECT_EQ(record.strState, "ended") << record.strRun;
            EXPECT_EQ(record.strResult, it->second);
        }
    }
}

TEST_F(RunHistoryTest, AnInstrumentsRunsAloneWithTheFactsOfTheirResults) {
    std::string strProblem;
    for (int nRun = 0; nRun < 10; ++nRun) {
        const std::string strRun = "run-" + std::to_string(nRun);
        // The number is the last digit of the seconds, so the times are well formed for runs 0 to
        // 9 and no further.
        ASSERT_TRUE(m_history.Begin(strRun, "2027-01-04T00:00:0" + std::to_string(nRun) + "Z", "COM2", strProblem));
        ASSERT_TRUE(m_history.End(strRun, Result(nRun, nRun == 5 ? 1 : 0), strProblem));
    }

    const std::vector<HistoryRecord> vecRecords = Read("1000");

    // Serial numbers repeat every five runs, so of ten runs 0 and 5 belong to instrument 1000.
    ASSERT_EQ(vecRecords.size(), 2u);
    EXPECT_EQ(vecRecords[0].strRun, "run-5");
    EXPECT_EQ(vecRecords[1].strRun, "run-0");
    const HistoryRecord& record = vecRecords[0];
    EXPECT_EQ(record.strStartedUtc, "2027-01-04T00:00:05Z");
    // The port is the one given to Begin; the result of run 5 names COM6.
    EXPECT_EQ(record.strPort, "COM2");
    EXPECT_EQ(record.strModel, "Stalwart");
    EXPECT_EQ(record.strFirmwareBefore, "16.05");
    EXPECT_EQ(record.strFirmwareAfter, "16.30");
    EXPECT_EQ(record.nExitCode, 1);
    EXPECT_EQ(record.strArchiveId, "A-5");
    EXPECT_EQ(record.strLog, "/logs/5.log");
    const std::string strText = FormatHistory(vecRecords);
    // The dash stands for the certificate, which Result leaves unset.
    EXPECT_NE(strText.find("2027-01-04T00:00:05Z  COM2  Stalwart S/N 1000  16.05 -> 16.30  refused or failed (exit 1)\n"
                           "    archive A-5, certificate -, log /logs/5.log\n"),
              std::string::npos)
        << strText;
    const std::string strJson = FormatHistoryJson(vecRecords);
    // The result stands in the JSON exactly as it was given to End, and the closing comma shows
    // that a second record follows.
    EXPECT_TRUE(
        strJson.starts_with("[{\"run\": \"run-5\", \"started\": \"2027-01-04T00:00:05Z\", \"port\": \"COM2\", "
                            "\"state\": \"ended\", \"result\": " +
                            Result(5, 1) + "},\n "))
        << strJson;
}

// What is no history is said so; what was never written is an empty history.
TEST_F(RunHistoryTest, NoHistoryYetIsEmptyAndAnUnreadableOneIsNamed) {
    EXPECT_TRUE(Read().empty());
    EXPECT_EQ(FormatHistory({}), "No run in the history.\n");

    // A folder at the file's own name can be neither read nor appended to as a file, whatever
    // rights the test runs with.
    std::filesystem::create_directories(m_strPath);
    std::vector<HistoryRecord> vecRecords;
    std::string strProblem;
    EXPECT_FALSE(m_history.Read({}, vecRecords, strProblem));
    EXPECT_TRUE(strProblem.starts_with("cannot read the history " + m_strPath)) << strProblem;
    EXPECT_FALSE(m_history.Begin("run", "", "COM1", strProblem));
    // strProblem still held the read's message, so this also shows that Begin replaces the text
    // and does not add to it.
    EXPECT_TRUE(strProblem.starts_with("cannot keep the run in the history " + m_strPath)) << strProblem;
}

}  // namespace
