#pragma once
// A record of every run, window or unattended, under the user's state home
// (sondrel/logs/): what was connected, what the instrument was before and
// after, each item captured, verified or missed, the outcome and exit code,
// and the wire transcript with the access word masked. The newest
// kKeptLogs are kept.
#include <string>
#include <vector>

class CUpgradeApp;

// The facts of one run, as the log and the JSON result give them.
struct RunFacts {
    std::string strStartedUtc;
    std::string strProgram;  // "sondrel 1.0.0.0 (...)"
    std::string strPackage;  // unit and version
    std::string strPort;
    int nBaudRate = 0;
    std::string strParity;
    int nStopBits = 1;
    std::string strModel;
    std::string strSerialNumber;    // empty: not known
    std::string strFirmwareBefore;  // "boot code" for a unit found there
    std::string strFirmwareAfter;
    std::vector<std::string> vecCaptured;
    std::vector<std::string> vecVerified;
    std::vector<std::string> vecNotRestored;
    std::vector<std::string> vecUnconfirmed;
    std::vector<std::string> vecKeptBackups;
    std::string strArchiveId;
    // The instrument's capture still pending at the end; empty: none.
    std::string strPendingId;
    std::string strOutcome;  // the finish page's first line, or how the run ended
    std::string strReason;   // why it did not complete, in a line; empty: it did, or was cancelled
    int nExitCode = 0;
    std::string strLog;          // the log's path; empty: none
    std::string strCertificate;  // the certificate's HTML; empty: none
    // The log's own, not the JSON's.
    std::string strStops;                        // "2 stops, the last by SIGHUP"; empty: none came
    std::vector<std::string> vecTerminalLosses;  // "standard output: Broken pipe"
    std::string strTerminal;                     // what the run wrote to the terminal
};

// The facts that the application object holds at the end of a run.
RunFacts CollectRunFacts(const CUpgradeApp& app, const std::string& strPort, int nExitCode);
// One JSON object, for scripts and fleet tools.
std::string FormatRunJson(const RunFacts& facts);
// A JSON string of the text, quoted and escaped; a list of such strings.
std::string JsonString(const std::string& strText);
std::string JsonList(const std::vector<std::string>& vecItems);

class CRunLog {
public:
    static constexpr size_t kKeptLogs = 100;

    // The state home's sondrel/logs/ unless a folder is given.
    explicit CRunLog(std::string strFolder = {});
    // Makes the folder and names this run's log. False, with the reason, when
    // no log can be kept (the run then goes on without one).
    bool Begin(std::string& strProblem);
    const std::string& Path() const { return m_strPath; }
    // Where the run's wire transcript goes until Finish copies it in.
    const std::string& WirePath() const { return m_strWirePath; }
    // Writes the log from the facts and the transcript at strWireFile, then
    // removes the oldest logs beyond kKeptLogs.
    bool Finish(const RunFacts& facts, const std::string& strWireFile);

private:
    void RemoveOldLogs() const;

    std::string m_strFolder;
    std::string m_strPath;
    std::string m_strWirePath;
};
