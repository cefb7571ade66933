/*
 * Gathers the facts of an upgrade run, formats them as JSON, and keeps one log file per run. Begin
 * writes a short placeholder and settles two paths, the log's and that of a hidden wire file
 * beside it. Finish builds the whole report from a RunFacts, with the wire transcript read in at
 * its end, and writes it to the log's path in one go. An empty m_strPath means no log is kept, and
 * Finish then does nothing. Each finished log is followed by a rotation that leaves the newest
 * kKeptLogs.
 */
#include "app/run_log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/upgrade_app.h"
#include "platform/clock.h"
#include "platform/durable_files.h"
#include "platform/last_error.h"
#include "platform/private_directories.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "platform/utc_time.h"
#include "protocol/serial_settings.h"

namespace {

constexpr const char* kLogSuffix = ".log";

// Gives "none" for an empty list, so the report shows that nothing was listed and not a bare key.
std::string Joined(const std::vector<std::string>& vecParts) {
    std::string strText;
    for (const std::string& strPart : vecParts) {
        strText += (strText.empty() ? "" : ", ") + strPart;
    }
    return strText.empty() ? "none" : strText;
}

// A file that cannot be opened reads as empty text, so the report then ends with a bare transcript
// heading.
std::string ReadWhole(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string JsonString(const std::string& strText) {
    std::string strOut = "\"";
    for (const char ch : strText) {
        // The test for control characters needs the unsigned value: a byte from 0x80 up may be
        // negative as a char, yet has to be copied unchanged to keep UTF-8 text whole.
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
        // Every item goes through JsonString, so quotes inside an item cannot end the string
        // early. An empty list gives "[]".
        strOut += (i > 0 ? ", " : "") + JsonString(vecItems[i]);
    }
    return strOut + "]";
}

// Copies only what the application object holds. Start time, outcome, reason, log, certificate,
// stop signals and terminal text stay empty until the caller sets them.
RunFacts CollectRunFacts(const CUpgradeApp& app, const std::string& strPort, int nExitCode) {
    RunFacts facts;
    facts.strProgram = "sondrel " + app.m_strProductVersion + " (" + app.m_strProductName + ")";
    facts.strPackage = app.m_strUnit + " " + app.m_strVersion;
    facts.strPort = strPort;
    facts.nBaudRate = app.m_nBaudRate;
    facts.strParity = ParityName(app.m_nParity);
    // Anything other than 2 is reported as one stop bit.
    facts.nStopBits = app.m_nStopBits == 2 ? 2 : 1;
    facts.strModel = app.m_strModel;
    // Below zero the serial is not known and the text stays empty; zero is printed as "0".
    if (app.m_nSerialNumber >= 0) {
        facts.strSerialNumber = std::to_string(app.m_nSerialNumber);
    }
    // A unit found in boot code is reported as such even if version numbers are set. Otherwise 0.0
    // means not read, and the text stays empty.
    if (app.m_bInBootCode) {
        facts.strFirmwareBefore = "boot code";
    } else if (app.m_nFwMajor != 0 || app.m_nFwMinor != 0) {
        char szVersion[16];
        // The minor number is padded to two digits, so 2 and 5 give "2.05".
        std::snprintf(szVersion, sizeof szVersion, "%d.%02d", app.m_nFwMajor, app.m_nFwMinor);
        facts.strFirmwareBefore = szVersion;
    }
    const UpgradeOutcome& outcome = app.m_outcome;
    // A skipped download leaves the firmware as it was, so the text from before, set just above,
    // serves for both.
    facts.strFirmwareAfter = outcome.bDownloadSkipped ? facts.strFirmwareBefore : outcome.strFirmwareAfter;
    facts.vecCaptured = outcome.vecCaptured;
    facts.vecVerified = outcome.vecVerified;
    facts.vecNotRestored = outcome.vecNotRestored;
    facts.vecUnconfirmed = outcome.vecUnconfirmed;
    facts.vecKeptBackups = outcome.vecKeptBackups;
    facts.strArchiveId = outcome.strArchiveId;
    facts.strPendingId = outcome.strPendingId;
    facts.nExitCode = nExitCode;
    return facts;
}

std::string FormatRunJson(const RunFacts& facts) {
    std::string strJson = "{";
    const auto fnField = [&strJson](const char* pszName, const std::string& strValue) {
        // The comma depends on whether anything follows the "{" yet, so fields can be added or
        // reordered freely. Values have to arrive as finished JSON.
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
    // Empty means not known and becomes null, not an empty string; the archive, certificate,
    // pending capture, reason and log below follow the same rule.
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
    // Built from the pending ID, so a script can run it as it is; null when nothing is pending.
    fnField("restore_command",
            facts.strPendingId.empty() ? "null" : JsonString("sondrel --restore " + facts.strPendingId));
    fnField("outcome", JsonString(facts.strOutcome));
    fnField("reason", facts.strReason.empty() ? "null" : JsonString(facts.strReason));
    fnField("exit_code", std::to_string(facts.nExitCode));
    fnField("log", facts.strLog.empty() ? "null" : JsonString(facts.strLog));
    return strJson + "}";
}

CRunLog::CRunLog(std::string strFolder)
    : m_strFolder(strFolder.empty() ? platform::GetStateHome() + "sondrel/logs/" : std::move(strFolder)) {
    // File names are appended directly to the folder, so the slash has to be there.
    if (m_strFolder.back() != '/') {
        m_strFolder += '/';
    }
}

bool CRunLog::Begin(std::string& strProblem) {
    if (!platform::MakePrivateDirectories(m_strFolder)) {
        strProblem =
            "cannot keep a log in " + m_strFolder + ": " + platform::SystemMessageText(platform::GetLastError());
        return false;
    }
    // Named by the time, so the names sort as the runs came; the process
    // tells apart runs of one second.
    const std::string strStem = platform::FormatUtc(platform::GetCalendarSeconds(), true) + "-" +
                                std::to_string(platform::GetCurrentProcessId());
    m_strPath = m_strFolder + strStem + kLogSuffix;
    // The leading dot and the other suffix keep the wire file out of RemoveOldLogs. Begin only
    // names it and does not create it.
    m_strWirePath = m_strFolder + "." + strStem + ".wire";
    // There from the start, so a page that names it names a file; a log
    // that cannot be written is named nowhere.
    if (!platform::WriteNewFileDurably(m_strPath, "sondrel run log\nin progress\n")) {
        strProblem =
            "cannot keep a log in " + m_strFolder + ": " + platform::SystemMessageText(platform::GetLastError());
        // Both paths are cleared together, so Finish sees that there is no log and returns at
        // once.
        m_strPath.clear();
        m_strWirePath.clear();
        return false;
    }
    return true;
}

bool CRunLog::Finish(const RunFacts& facts, const std::string& strWireFile) {
    if (m_strPath.empty()) {
        return false;
    }
    // Starts again with the title, because this text is the whole file and not an addition to what
    // Begin wrote.
    std::string strText = "sondrel run log\n";
    const auto fnLine = [&strText](const char* pszKey, const std::string& strValue) {
        strText += std::string(pszKey) + ": " + strValue + "\n";
    };
    fnLine("started", facts.strStartedUtc);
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
    // The line appears only with a pending capture, and includes the command that takes it up
    // again.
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
    // Placed last, so the facts can be read without scrolling past the transcript.
    strText += "\nwire transcript:\n" + ReadWhole(strWireFile);
    const bool bWritten = platform::WriteFileDurably(m_strPath, strText);
    // Only the log's own wire file is removed; one that the caller keeps elsewhere stays. It has
    // to be read into the text before this.
    if (strWireFile == m_strWirePath) {
        platform::RemoveFile(m_strWirePath);
    }
    RemoveOldLogs();
    return bWritten;
}

void CRunLog::RemoveOldLogs() const {
    std::vector<std::string> vecLogs;
    for (const std::string& strName : platform::ListDirectory(m_strFolder)) {
        // Leaves out hidden files, other suffixes and a bare ".log".
        if (strName.size() > 4 && strName.ends_with(kLogSuffix) && strName.front() != '.') {
            vecLogs.push_back(strName);
        }
    }
    // The names start with the time, so the order by name is oldest first.
    std::sort(vecLogs.begin(), vecLogs.end());
    // Written as a sum because vecLogs.size() - kKeptLogs would wrap when there are fewer logs
    // than that; in that case nothing is removed.
    for (size_t i = 0; i + kKeptLogs < vecLogs.size(); ++i) {
        platform::RemoveFile(m_strFolder + vecLogs[i]);
    }
}
