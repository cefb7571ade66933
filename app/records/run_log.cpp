/*
 * Turns the state of an upgrade run into facts, words and JSON, and keeps a log file that grows
 * while the run goes on. CollectRunFacts copies what the application object holds into a RunFacts,
 * from which both FormatRunJson and CRunLog::Finish print. Begin has to succeed before
 * StartTranscript or Finish can write, because an empty m_strPath stands for "no log".
 * StartTranscript hands the same file to the transcript, and Finish ends that before it appends
 * the facts. Finish then gives the log of a changed instrument a second name and only afterwards
 * rotates the old logs.
 */
#include "app/records/run_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>

#include "app/records/download_summary.h"
#include "app/exit_codes.h"
#include "session/upgrade_app.h"
#include "platform/clock.h"
#include "platform/durable_files.h"
#include "platform/last_error.h"
#include "platform/private_directories.h"
#include "platform/ports/transcript_port.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/user_dirs.h"
#include "platform/utc_time.h"
#include "protocol/firmware_version.h"
#include "protocol/serial_settings.h"

namespace {

constexpr const char* kLogSuffix = ".log";
constexpr size_t kLogSuffixLength = 4;

// An empty list gives "none", so its line in the log still has a value; "a" and "b" give "a, b".
std::string Joined(const std::vector<std::string>& vecParts) {
    std::string strText;
    for (const std::string& strPart : vecParts) {
        strText += (strText.empty() ? "" : ", ") + strPart;
    }
    return strText.empty() ? "none" : strText;
}

// What stopped the run: the signal, or the window's close box.
std::string StopCause() {
    // An empty signal name is taken to mean the window was closed. Whether a stop came at all is
    // not checked here; the callers settle that first.
    const std::string strSignal = platform::LastStopSignalName();
    return strSignal.empty() ? "a stop of the window" : strSignal;
}

}  // namespace

std::string JsonString(const std::string& strText) {
    std::string strOut = "\"";
    for (const char ch : strText) {
        // Compared as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative
        // and pass for a control character below 0x20.
        const auto nByte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            strOut += '\\';
            strOut += ch;
        } else if (ch == '\n') {
            strOut += "\\n";
        } else if (nByte < 0x20) {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\u%04x", nByte);
            strOut += szEscape;
        } else {
            strOut += ch;
        }
    }
    return strOut + "\"";
}

std::string JsonList(const std::vector<std::string>& vecItems) {
    std::string strOut = "[";
    for (size_t i = 0; i < vecItems.size(); ++i) {
        strOut += (i > 0 ? ", " : "") + JsonString(vecItems[i]);
    }
    return strOut + "]";
}

// Leaves the start time, outcome, reason, log and certificate paths, stop signals and terminal
// text empty; the caller fills them in before the facts are printed.
RunFacts CollectRunFacts(const CUpgradeApp& app, const std::string& strPort, int nExitCode) {
    RunFacts facts;
    facts.strProgram = "sondrel " + app.m_strProductVersion + " (" + app.m_strProductName + ")";
    facts.strPackage = app.m_strUnit + " " + app.m_strVersion;
    facts.strPort = strPort;
    facts.nBaudRate = app.m_nBaudRate;
    facts.strParity = ParityName(app.m_nParity);
    facts.nStopBits = app.m_nStopBits == 2 ? 2 : 1;
    facts.strModel = app.m_strModel;
    // A negative number means the serial is not known and leaves the text empty, which becomes
    // null in the JSON. Zero counts as a serial number.
    if (app.m_nSerialNumber >= 0) {
        facts.strSerialNumber = std::to_string(app.m_nSerialNumber);
    }
    // Boot code goes before any version numbers. Version 0.0 counts as not read and leaves the
    // text empty.
    if (app.m_bInBootCode) {
        facts.strFirmwareBefore = "boot code";
    } else if (app.m_nFwMajor != 0 || app.m_nFwMinor != 0) {
        facts.strFirmwareBefore = FirmwareVersionText(app.m_nFwMajor, app.m_nFwMinor);
    }
    const UpgradeOutcome& outcome = app.m_outcome;
    // With the download skipped the firmware is the one found before, so that text is reused; it
    // has to be set above first.
    facts.strFirmwareAfter = outcome.bDownloadSkipped ? facts.strFirmwareBefore : outcome.strFirmwareAfter;
    facts.vecCaptured = outcome.vecCaptured;
    facts.vecVerified = outcome.vecVerified;
    facts.vecNotRestored = outcome.vecNotRestored;
    facts.vecUnconfirmed = outcome.vecUnconfirmed;
    facts.vecKeptBackups = outcome.vecKeptBackups;
    facts.strArchiveId = outcome.strArchiveId;
    facts.strPendingId = outcome.strPendingId;
    facts.nExitCode = nExitCode;
    // Any one of these marks the instrument as changed, even when the step did not finish. Finish
    // uses it to decide whether the log is kept apart.
    facts.bInstrumentChanged =
        outcome.bDownloadStarted || outcome.bFirmwareInstalled || outcome.bRestoreBegun || app.m_bRestoreStarted;
    return facts;
}

// The order of the tests matters: a stopped upgrade is named first, whatever the exit code, then a
// cancellation that a signal caused. A cancellation without a signal falls through to the plain
// "cancelled" of the switch.
std::string RunOutcomeText(const CUpgradeApp& app, int nExitCode, bool bStoppedUpgrade) {
    if (bStoppedUpgrade) {
        return "stopped during the upgrade by " + StopCause();
    }
    if (nExitCode == kExitCancelled && platform::StopSignalled()) {
        return "cancelled by " + StopCause();
    }
    switch (nExitCode) {
        case kExitCompleted: return OutcomeHeadline(app.m_outcome, app.m_bRestoreOnly);
        // The finish page's words of completion come with exit code 0 alone.
        case kExitIncomplete:
            // A complete outcome can still come with this code, and its headline would then claim
            // too much, so a sentence of its own takes its place. The next case does the same.
            return app.m_outcome.IsComplete() ? "the instrument runs its firmware, but a capture of it is still pending"
                                              : OutcomeHeadline(app.m_outcome, app.m_bRestoreOnly);
        case kExitLeftChanged:
            return app.m_outcome.IsComplete()
                       ? "the instrument was left changed and not running its firmware: run again to recover it"
                       : OutcomeHeadline(app.m_outcome, app.m_bRestoreOnly);
        case kExitUsage: return "usage error";
        case kExitNotConnected: return "not connected";
        case kExitCancelled: return "cancelled";
        default: return "refused or failed";
    }
}

std::string StopSignalsText() {
    if (!platform::StopSignalled()) {
        return {};
    }
    const int nStops = platform::StopSignalCount();
    return std::to_string(nStops) + (nStops == 1 ? " stop" : " stops") + ", the last by " + StopCause();
}

std::string FormatRunJson(const RunFacts& facts) {
    std::string strJson = "{";
    const auto fnField = [&strJson](const char* pszName, const std::string& strValue) {
        // A length above 1 means something follows the opening brace, so the comma goes before
        // each field but the first. The value is inserted as it stands: callers pass it already
        // quoted, or as a number, list or null.
        strJson += std::string(strJson.size() > 1 ? ", " : "") + "\"" + pszName + "\": " + strValue;
    };
    fnField("started", JsonString(facts.strStartedUtc));
    fnField("program", JsonString(facts.strProgram));
    fnField("package", JsonString(facts.strPackage));
    fnField("port", JsonString(facts.strPort));
    fnField("baud_rate", std::to_string(facts.nBaudRate));
    fnField("parity", JsonString(facts.strParity));
    fnField("stop_bits", std::to_string(facts.nStopBits));
    fnField("model", JsonString(facts.strModel));
    // Not known is null here, while an empty model or firmware text is written as an empty string;
    // a reader of the JSON has to allow for both.
    fnField("serial_number", facts.strSerialNumber.empty() ? "null" : JsonString(facts.strSerialNumber));
    fnField("firmware_before", JsonString(facts.strFirmwareBefore));
    fnField("firmware_after", JsonString(facts.strFirmwareAfter));
    fnField("captured", JsonList(facts.vecCaptured));
    fnField("verified", JsonList(facts.vecVerified));
    fnField("not_restored", JsonList(facts.vecNotRestored));
    fnField("not_confirmed", JsonList(facts.vecUnconfirmed));
    fnField("backups_kept", JsonList(facts.vecKeptBackups));
    fnField("archive_id", facts.strArchiveId.empty() ? "null" : JsonString(facts.strArchiveId));
    fnField("certificate", facts.strCertificate.empty() ? "null" : JsonString(facts.strCertificate));
    fnField("pending_capture", facts.strPendingId.empty() ? "null" : JsonString(facts.strPendingId));
    // Present only with a pending capture, so this field and pending_capture are null together.
    fnField("restore_command",
            facts.strPendingId.empty() ? "null" : JsonString("sondrel --restore " + facts.strPendingId));
    fnField("outcome", JsonString(facts.strOutcome));
    fnField("reason", facts.strReason.empty() ? "null" : JsonString(facts.strReason));
    fnField("exit_code", std::to_string(facts.nExitCode));
    fnField("log", facts.strLog.empty() ? "null" : JsonString(facts.strLog));
    return strJson + "}";
}

// The folder always ends in "/" after this, as the other methods append file names to it directly.
// The default is never empty, so back() has a character to look at.
CRunLog::CRunLog(std::string strFolder)
    : m_strFolder(strFolder.empty() ? platform::GetStateHome() + "sondrel/logs/" : std::move(strFolder)) {
    if (m_strFolder.back() != '/') {
        m_strFolder += '/';
    }
    // The search starts before the final "/", so it finds the one in front of the last folder:
    // "/a/logs/" gives "/a/instrument-logs/". A bare "logs/" has no such slash and gives the
    // relative "instrument-logs/".
    const size_t nParent = m_strFolder.rfind('/', m_strFolder.size() - 2);
    m_strInstruments = m_strFolder.substr(0, nParent == std::string::npos ? 0 : nParent + 1) + "instrument-logs/";
}

CRunLog::~CRunLog() { StopWatchingBoxes(); }

bool CRunLog::Begin(std::string& strProblem, const std::string& strStartedUtc) {
    if (!platform::MakePrivateDirectories(m_strFolder)) {
        strProblem =
            "cannot keep a log in " + m_strFolder + ": " + platform::SystemMessageText(platform::GetLastError());
        return false;
    }
    // Named by the time, so the names sort as the runs came; the process
    // tells apart runs of one second.
    const int64_t nNow = platform::GetCalendarSeconds();
    m_strPath = m_strFolder + platform::FormatUtc(nNow, true) + "-" + std::to_string(platform::GetCurrentProcessId()) +
                kLogSuffix;
    // There from the start, so a page that names it names a file; a log
    // that cannot be written is named nowhere.
    const std::string strStarted = strStartedUtc.empty() ? platform::FormatUtc(nNow, false) : strStartedUtc;
    if (!platform::WriteNewFileDurably(m_strPath, "sondrel run log\nstarted: " + strStarted + "\n")) {
        strProblem =
            "cannot keep a log in " + m_strFolder + ": " + platform::SystemMessageText(platform::GetLastError());
        // Clearing the path turns the later StartTranscript and Finish into calls that write
        // nothing.
        m_strPath.clear();
        return false;
    }
    return true;
}

// Safe to call again in effect: the tests run left to right, so with no log or with a transcript
// already there the heading is not appended. The result is then the existing transcript, or null.
std::shared_ptr<platform::CTranscript> CRunLog::StartTranscript() {
    if (m_strPath.empty() || m_pTranscript || !platform::AppendFileDurably(m_strPath, "\nwire transcript:\n")) {
        return m_pTranscript;
    }
    // The callback runs later and uses this object, which therefore has to outlive the
    // transcript's use of it. The serial number is asked for only then, so SetInstrumentSerial may
    // be called after this method. A path already kept means a further call adds no second link.
    m_pTranscript = platform::CTranscript::CreateAppending(m_strPath, std::make_unique<CDownloadSummary>([this] {
                                                               if (m_strKeptPath.empty()) {
                                                                   KeepApart(m_fnSerial ? m_fnSerial() : std::string());
                                                               }
                                                           }));
    if (m_pTranscript) {
        // Registered only with a transcript in place, because the box handlers write to
        // m_pTranscript without testing it.
        platform::SetBoxWatcher(this);
        m_bWatchingBoxes = true;
    }
    return m_pTranscript;
}

// The flag makes a second call harmless, as both Finish and the destructor call this, and leaves
// alone a watcher that this object did not set.
void CRunLog::StopWatchingBoxes() {
    if (m_bWatchingBoxes) {
        platform::SetBoxWatcher(nullptr);
        m_bWatchingBoxes = false;
    }
}

void CRunLog::OnBoxShown(const platform::MessageBoxRequest& request) {
    std::string strLine = "message box at " + platform::FormatUtc(platform::GetCalendarSeconds(), false) + ", " +
                          platform::BoxIconName(request.icon) + ": \"";
    // Newlines, quotes and backslashes are escaped so that a box of several lines stays one quoted
    // note: a two-line text "A", "B" is written as "A\nB".
    for (const char ch : request.strText) {
        strLine += ch == '\n'                ? std::string("\\n")
                   : ch == '"' || ch == '\\' ? std::string("\\") + ch
                                             : std::string(1, ch);
    }
    m_pTranscript->WriteNote(strLine + "\"");
}

void CRunLog::OnBoxAnswered(const platform::MessageBoxRequest&, platform::BoxAnswer answer) {
    m_pTranscript->WriteNote(std::string("message box answered ") + platform::BoxAnswerName(answer));
}

// The result tells only whether the facts were appended; failing to keep the log apart or to
// remove old ones does not change it.
bool CRunLog::Finish(const RunFacts& facts) {
    // Has to come before the transcript is released, or a box shown afterwards would reach a null
    // m_pTranscript.
    StopWatchingBoxes();
    if (m_pTranscript) {
        // Ended before the append below, so that the facts follow the last of the transcript in
        // the shared file.
        m_pTranscript->End();
        m_pTranscript.reset();
    }
    if (m_strPath.empty()) {
        return false;
    }
    std::string strText = "\nthe run's end:\n";
    const auto fnLine = [&strText](const char* pszKey, const std::string& strValue) {
        strText += std::string(pszKey) + ": " + strValue + "\n";
    };
    fnLine("program", facts.strProgram);
    fnLine("package", facts.strPackage);
    fnLine("port", facts.strPort + ", " + std::to_string(facts.nBaudRate) + " baud, parity " + facts.strParity +
                       ", stop bits " + std::to_string(facts.nStopBits));
    fnLine("model", facts.strModel.empty() ? "not known" : facts.strModel);
    fnLine("serial number", facts.strSerialNumber.empty() ? "not known" : facts.strSerialNumber);
    fnLine("firmware before", facts.strFirmwareBefore.empty() ? "not read" : facts.strFirmwareBefore);
    fnLine("firmware after", facts.strFirmwareAfter.empty() ? "not read" : facts.strFirmwareAfter);
    fnLine("captured", Joined(facts.vecCaptured));
    fnLine("verified", Joined(facts.vecVerified));
    fnLine("not restored", Joined(facts.vecNotRestored));
    fnLine("not confirmed", Joined(facts.vecUnconfirmed));
    fnLine("backups kept", Joined(facts.vecKeptBackups));
    fnLine("archive", facts.strArchiveId.empty() ? "none" : facts.strArchiveId);
    if (!facts.strPendingId.empty()) {
        fnLine("still pending", facts.strPendingId + " (sondrel --restore " + facts.strPendingId + ")");
    }
    fnLine("outcome", facts.strOutcome);
    fnLine("exit code", std::to_string(facts.nExitCode));
    if (!facts.strStops.empty()) {
        fnLine("stop signals", facts.strStops);
    }
    for (const std::string& strLoss : facts.vecTerminalLosses) {
        fnLine("terminal output lost", strLoss + "; from then on the text below is its only copy");
    }
    if (!facts.strTerminal.empty()) {
        strText += "\nterminal output:\n" + facts.strTerminal;
    }
    const bool bWritten = platform::AppendFileDurably(m_strPath, strText);
    // A kept path means a download began, so the log stays apart even if the facts do not report a
    // change.
    if (facts.bInstrumentChanged || !m_strKeptPath.empty()) {
        // Named again: the serial number may have come after the download,
        // and a copy in place of a second name holds only what was then.
        if (!m_strKeptPath.empty()) {
            // The member is emptied along with the removal, so if the new name cannot be made, no
            // path to a removed file is left behind. A log first put under "serial-not-known"
            // moves to its serial's folder this way.
            platform::RemoveFile(std::exchange(m_strKeptPath, {}));
        }
        KeepApart(facts.strSerialNumber);
    }
    // Comes last so that this run's new second name is counted among its instrument's logs and the
    // log is not taken for a failed attempt.
    RemoveOldLogs();
    return bWritten;
}

namespace {

// Without a "/" rfind gives npos, and adding 1 wraps to 0, so the whole text is returned.
std::string FileName(const std::string& strPath) { return strPath.substr(strPath.rfind('/') + 1); }

// Whether the run that writes the log still runs: its process is the
// number after the last "-" of the name.
bool RunStillGoing(const std::string& strName) {
    const size_t nDash = strName.rfind('-');
    const std::string strPid = nDash == std::string::npos
                                   ? std::string()
                                   : strName.substr(nDash + 1, strName.size() - nDash - 1 - kLogSuffixLength);
    // Nine digits at most fit both stoul and uint32_t. A name without such a number is treated as
    // finished, and so can be rotated.
    if (strPid.empty() || strPid.size() > 9 || strPid.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const uint32_t nPid = static_cast<uint32_t>(std::stoul(strPid));
    // This process's own log counts as finished, since Finish rotates while the process is still
    // alive.
    return nPid != platform::GetCurrentProcessId() && platform::ProcessExists(nPid);
}

// The finished logs of the folder, oldest first: one another run of a fleet
// is still writing is none of the old ones.
std::vector<std::string> SortedLogs(const std::string& strFolder) {
    std::vector<std::string> vecLogs;
    for (const std::string& strName : platform::ListDirectory(strFolder)) {
        if (strName.size() > 4 && strName.ends_with(kLogSuffix) && strName.front() != '.' && !RunStillGoing(strName)) {
            vecLogs.push_back(strName);
        }
    }
    // Names begin with the start time, so sorting by name puts the oldest first; the rotation
    // relies on this.
    std::sort(vecLogs.begin(), vecLogs.end());
    return vecLogs;
}

}  // namespace

// A second name of the log under its instrument's folder: the failed
// attempts' rotation passes it over.
void CRunLog::KeepApart(const std::string& strSerialNumber) {
    // Logs without a serial number share one folder, and so share one allowance of
    // kKeptPerInstrument.
    const std::string strFolder =
        m_strInstruments + (strSerialNumber.empty() ? "serial-not-known" : strSerialNumber) + "/";
    if (platform::MakePrivateDirectories(strFolder) &&
        platform::LinkOrCopyFile(m_strPath, strFolder + FileName(m_strPath))) {
        // Set only once the second name exists, so a failure leaves it empty and the log counts as
        // an ordinary attempt.
        m_strKeptPath = strFolder + FileName(m_strPath);
    }
}

void CRunLog::RemoveOldLogs() const {
    const std::string& strInstruments = m_strInstruments;
    // File names of the logs still kept for an instrument. The second name has the same file name
    // as the first, so the name alone matches them up.
    std::set<std::string> setKept;
    for (const std::string& strSerial : platform::ListDirectory(strInstruments)) {
        if (strSerial.front() == '.') {
            continue;
        }
        const std::string strFolder = strInstruments + strSerial + "/";
        std::vector<std::string> vecLogs = SortedLogs(strFolder);
        for (size_t i = 0; i < vecLogs.size(); ++i) {
            // Added rather than subtracted, so that fewer than five logs do not wrap the unsigned
            // size. With seven logs, 0 and 1 go and 2 to 6 stay.
            if (i + kKeptPerInstrument < vecLogs.size()) {
                platform::RemoveFile(strFolder + vecLogs[i]);
                // The first name goes too; otherwise the log would turn up below as a failed
                // attempt.
                platform::RemoveFile(m_strFolder + vecLogs[i]);
            } else {
                setKept.insert(vecLogs[i]);
            }
        }
    }
    std::vector<std::string> vecAttempts;
    for (const std::string& strName : SortedLogs(m_strFolder)) {
        if (!setKept.contains(strName)) {
            vecAttempts.push_back(strName);
        }
    }
    // Removes from the oldest on until kKeptLogs remain: of 103 attempts the first three go. Logs
    // kept for an instrument are not counted.
    for (size_t i = 0; i + kKeptLogs < vecAttempts.size(); ++i) {
        platform::RemoveFile(m_strFolder + vecAttempts[i]);
    }
}
