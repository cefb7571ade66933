#pragma once
// Every run started, for good: one line when a run starts and one when it
// ends, appended to $XDG_DATA_HOME/sondrel/history and never pruned (the logs
// rotate; this stays). A run whose end never came — killed, its power gone —
// reads as interrupted once its process is gone.
#include <cstdint>
#include <string>
#include <vector>

struct HistoryRecord {
    std::string strRun;  // the run's name: its start and process, as its log's
    std::string strStartedUtc;
    uint32_t nProcessId = 0;
    std::string strPort;
    std::string strState;   // "ended", "interrupted" or "running"
    std::string strResult;  // the run's JSON object once it ended; empty before
    // From the result.
    std::string strModel;
    std::string strSerialNumber;
    std::string strFirmwareBefore;
    std::string strFirmwareAfter;
    std::string strOutcome;
    int nExitCode = -1;
    std::string strArchiveId;
    std::string strCertificate;
    std::string strLog;
};

class CRunHistory {
public:
    // The data home's sondrel/history unless a file is given.
    explicit CRunHistory(std::string strPath = {});
    const std::string& Path() const { return m_strPath; }

    // The run's first line; false with the reason when it cannot be kept
    // (the run then goes on without it).
    bool Begin(const std::string& strRun, const std::string& strStartedUtc, const std::string& strPort,
               std::string& strProblem) const;
    // Its last: the run's own JSON object.
    bool End(const std::string& strRun, const std::string& strResultJson, std::string& strProblem) const;

    // One record per run, newest first; with strSerial only that
    // instrument's. A line cut short by a crash is passed over. False with
    // the reason when the history cannot be read (none yet is no history).
    bool Read(const std::string& strSerial, std::vector<HistoryRecord>& vecRecords, std::string& strProblem) const;

private:
    std::string m_strPath;
};

// A run's name for the history and its log: its start (compact UTC) and its
// process.
std::string RunName(int64_t nCalendarSeconds, uint32_t nProcessId);

// A line per run: when, port, instrument, firmware before -> after, outcome
// and exit code, archive ID, certificate and log.
std::string FormatHistory(const std::vector<HistoryRecord>& vecRecords);
// One JSON array of the records, each with the run's own object as "result".
std::string FormatHistoryJson(const std::vector<HistoryRecord>& vecRecords);
