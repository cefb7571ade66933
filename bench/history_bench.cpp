// What a query of the run history costs: 10,000 runs (a start line and an
// end line with the run's whole result each, a tenth of them interrupted),
// listed whole and for one instrument, as `sondrel --history` does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/records/run_history.h"
#include "app/records/run_log.h"
#include "platform/durable_files.h"

namespace {

// Nine runs in ten give two lines and the tenth gives one, so the history holds 19,000 lines.
constexpr int kRuns = 10000;
constexpr int kQueries = 5;

// The search goes on behind the inserted text, so a replacement that contains strFrom is not
// replaced again. strFrom must not be empty, or the loop would never end.
std::string Replaced(std::string strText, const std::string& strFrom, const std::string& strTo) {
    for (size_t nAt = 0; (nAt = strText.find(strFrom, nAt)) != std::string::npos; nAt += strTo.size()) {
        strText.replace(nAt, strFrom.size(), strTo);
    }
    return strText;
}

// The two lines the program writes for one run, with RUNNAME and 99999 where
// each run's own go.
std::string TemplateLines(const std::filesystem::path& folder) {
    const std::string strPath = (folder / "template").string();
    // The lines are written through CRunHistory and FormatRunJson, so the benchmark reads the same
    // format the program writes.
    const CRunHistory history(strPath);
    RunFacts facts;
    facts.strStartedUtc = "2027-01-04T02:48:37Z";
    facts.strProgram = "sondrel 1.00 (Halvard Firmware Upgrade)";
    facts.strPackage = "Stalwart 16.30";
    facts.strPort = "/dev/ttyUSB0";
    facts.nBaudRate = 9600;
    facts.strParity = "None";
    facts.strModel = "Stalwart";
    facts.strSerialNumber = "99999";
    facts.strFirmwareBefore = "8.30";
    facts.strFirmwareAfter = "16.30";
    facts.vecCaptured = {"Beam Data",
                         "Tilt Data",
                         "Active Fluxgate Data",
                         "Serial Parameters",
                         "System Mode",
                         "Frequency Data",
                         "Factory Fluxgate Data",
                         "Temperature Offset",
                         "Pressure Offset",
                         "First Ping Time",
                         "Feature Data",
                         "ExpertMode",
                         "transformation matrix"};
    facts.vecVerified = facts.vecCaptured;
    // The serial number appears here too, so one replacement changes both: for 1007 this becomes
    // "1007-20270104T024837Z".
    facts.strArchiveId = "99999-20270104T024837Z";
    facts.strOutcome = "Firmware installation completed";
    facts.strLog = "/home/engineer/.local/state/sondrel/logs/RUNNAME.log";
    std::string strProblem;
    // Begin comes first because main takes everything up to the first newline as the start line of
    // an interrupted run.
    history.Begin("RUNNAME", facts.strStartedUtc, facts.strPort, strProblem);
    history.End("RUNNAME", FormatRunJson(facts), strProblem);
    std::string strLines;
    platform::ReadSmallFile(strPath, 1 << 20, strLines);
    return strLines;
}

double Millis(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace

int main() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "sondrel-history-bench";
    // The folder's name is fixed, so leftovers of a run that was cut short are removed before the
    // template is written.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string strTemplate = TemplateLines(folder);
    const std::string strStart = strTemplate.substr(0, strTemplate.find('\n') + 1);
    std::string strText;
    for (int nRun = 0; nRun < kRuns; ++nRun) {
        const std::string strName = "20270104T024837Z-" + std::to_string(100000 + nRun);
        const std::string strSerial = std::to_string(1000 + nRun % 500);
        // Runs 9, 19, 29 and so on get the start line alone. Serials repeat every 500 runs, from
        // 1000 to 1499, 20 runs each. The name goes in first; its highest ending, 109999, has only
        // four nines in a row, so the second replacement cannot touch it.
        strText += Replaced(Replaced(nRun % 10 == 9 ? strStart : strTemplate, "RUNNAME", strName), "99999", strSerial);
    }
    const std::string strPath = (folder / "history").string();
    // Written in one piece and outside the timing, so only reading is measured.
    platform::WriteFileDurably(strPath, strText);

    const CRunHistory history(strPath);
    std::printf("runs %d, history %.1f MB\n", kRuns, static_cast<double>(strText.size()) / 1e6);
    std::printf("%-24s %10s %10s\n", "query", "records", "ms (best)");
    // Serial 1007 belongs to runs 7, 507 and so on up to 9507: 20 runs, all of them finished, as
    // the interrupted ones have serials ending in 9.
    for (const char* pszSerial : {"", "1007"}) {
        double dBest = 1e9;
        size_t nRecords = 0;
        for (int i = 0; i < kQueries; ++i) {
            std::vector<HistoryRecord> vecRecords;
            std::string strProblem;
            // The time covers both reading the file and formatting the records. Each query starts
            // with an empty vector, so none gains from memory an earlier one reserved.
            const auto start = std::chrono::steady_clock::now();
            history.Read(pszSerial, vecRecords, strProblem);
            const std::string strShown = FormatHistory(vecRecords);
            // The smallest time is kept, which leaves out the cost of a cold first read and of
            // other work on the machine.
            dBest = std::min(dBest, Millis(std::chrono::steady_clock::now() - start));
            nRecords = vecRecords.size();
        }
        std::printf("%-24s %10zu %10.1f\n", *pszSerial ? "--history --serial 1007" : "--history", nRecords, dBest);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
