#pragma once
// A record of every run, window or unattended, under the user's state home
// (sondrel/logs/): what was connected, what the instrument was before and
// after, each item captured, verified or missed, the outcome and exit code,
// and the wire transcript with the access word masked, its download as a
// summary, and every message box with its time. It is written as the run
// goes, so a run that is killed leaves its log up to then; the facts of its
// end follow the transcript.
//
// The logs of runs that changed an instrument are kept apart from the rest,
// the newest kKeptPerInstrument of each serial number, with a second name in
// instrument-logs/SERIAL/ beside the logs' folder; of the others, the failed
// or refused attempts, the newest kKeptLogs are kept.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolkit/message_box.h"

class CUpgradeApp;

namespace platform {
class CTranscript;
}  // namespace platform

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
    // The instrument's firmware or calibration was written to.
    bool bInstrumentChanged = false;
    std::string strLog;          // the log's path; empty: none
    std::string strCertificate;  // the certificate's HTML; empty: none
    // The log's own, not the JSON's.
    std::string strStops;                        // "2 stops, the last by SIGHUP"; empty: none came
    std::vector<std::string> vecTerminalLosses;  // "standard output: Broken pipe"
    std::string strTerminal;                     // what the run wrote to the terminal
};

// The facts that the application object holds at the end of a run.
RunFacts CollectRunFacts(const CUpgradeApp& app, const std::string& strPort, int nExitCode);
// How the run ended, in words, by its code in the exit code table: the
// finish page's line once it was reached and only for what it says.
std::string RunOutcomeText(const CUpgradeApp& app, int nExitCode, bool bStoppedUpgrade);
// The stop signals that came, for the log; empty when none came.
std::string StopSignalsText();
// One JSON object, for scripts and fleet tools.
std::string FormatRunJson(const RunFacts& facts);
// A JSON string of the text, quoted and escaped; a list of such strings.
std::string JsonString(const std::string& strText);
std::string JsonList(const std::vector<std::string>& vecItems);

class CRunLog final : public platform::CBoxWatcher {
public:
    static constexpr size_t kKeptLogs = 100;
    static constexpr size_t kKeptPerInstrument = 5;

    // The state home's sondrel/logs/ unless a folder is given.
    explicit CRunLog(std::string strFolder = {});
    // The folder of the second names: instrument-logs/ beside the logs'.
    const std::string& InstrumentsFolder() const { return m_strInstruments; }
    ~CRunLog() override;
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // Makes the folder, names this run's log and writes its start. False,
    // with the reason, when no log can be kept (the run then goes on
    // without one).
    bool Begin(std::string& strProblem, const std::string& strStartedUtc = {});
    const std::string& Path() const { return m_strPath; }
    // The serial lines' record in the log, its download as a summary, and
    // from now on every message box of the thread with its time; null when
    // no log is kept.
    std::shared_ptr<platform::CTranscript> StartTranscript();
    // The instrument's serial number as the run knows it (empty: not yet):
    // when a download begins the log is kept apart at once, so a run killed
    // in it leaves its log out of the attempts' rotation too.
    void SetInstrumentSerial(std::function<std::string()> fnSerial) { m_fnSerial = std::move(fnSerial); }
    // Ends the transcript and adds the facts and the terminal's text, then
    // keeps the log apart when the run changed an instrument and removes the
    // old ones.
    bool Finish(const RunFacts& facts);

    // CBoxWatcher
    void OnBoxShown(const platform::MessageBoxRequest& request) override;
    void OnBoxAnswered(const platform::MessageBoxRequest& request, platform::BoxAnswer answer) override;

private:
    void KeepApart(const std::string& strSerialNumber);
    void RemoveOldLogs() const;
    void StopWatchingBoxes();

    std::string m_strFolder;
    std::string m_strInstruments;
    std::string m_strPath;
    std::shared_ptr<platform::CTranscript> m_pTranscript;
    std::function<std::string()> m_fnSerial;
    std::string m_strKeptPath;  // the second name given; empty: none
    bool m_bWatchingBoxes = false;
};
