/*
 * Keeps a history of runs as an append-only file of JSON lines and prints it. Begin appends a line
 * when a run starts and End another with its result; neither rewrites what is there. Read joins
 * the two by the run's name into one HistoryRecord and works out from the result, or from the
 * process ID, whether the run ended, still runs or was interrupted. The two Format functions turn
 * the records into text or JSON.
 */
#include "app/records/run_history.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/records/json_fields.h"
#include "app/records/run_log.h"
#include "platform/durable_files.h"
#include "platform/last_error.h"
#include "platform/private_directories.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "platform/utc_time.h"

namespace {

// Written by Begin and End and matched letter for letter when reading, spaces included: with other
// wording here, lines already in the file would no longer be recognised.
constexpr const char* kRunKey = "{\"run\": ";
constexpr const char* kResultKey = ", \"result\": ";
// A run's line is a few KiB; longer is no line of ours, and is passed over
// without being held.
constexpr size_t kMaxLineBytes = 1 << 20;

std::string DefaultPath() { return platform::GetDataHome() + "/sondrel/history"; }

std::string Folder(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash);
}

bool Append(const std::string& strPath, const std::string& strLine, std::string& strProblem) {
    // The folder is made first, and the append is not tried without it, so the system error read
    // below belongs to the step that failed.
    if (!platform::MakePrivateDirectories(Folder(strPath)) || !platform::AppendFileDurably(strPath, strLine + "\n", true)) {
        strProblem = "cannot keep the run in the history " + strPath + ": " +
                     platform::SystemMessageText(platform::GetLastError());
        return false;
    }
    return true;
}

// A whole line of one of the two kinds; a line a crash cut short is none.
bool WholeRecord(const std::string& strLine) {
    return strLine.starts_with(kRunKey) && strLine.ends_with("}") &&
           (strLine.find("\"event\": \"start\"") != std::string::npos ||
            strLine.find(std::string("\"event\": \"end\"") + kResultKey) != std::string::npos);
}

void TakeResult(HistoryRecord& record, std::string strResult) {
    record.strResult = std::move(strResult);
    // Refers to the member, because the parameter has been moved from by now.
    const std::string& strJson = record.strResult;
    record.strModel = JsonField(strJson, "model");
    record.strSerialNumber = JsonField(strJson, "serial_number");
    record.strFirmwareBefore = JsonField(strJson, "firmware_before");
    record.strFirmwareAfter = JsonField(strJson, "firmware_after");
    record.strOutcome = JsonField(strJson, "outcome");
    const std::string strCode = JsonField(strJson, "exit_code");
    // Digits only, and at most six of them, so std::stoi can neither throw nor overflow. Anything
    // else, a negative number included, becomes -1, which FormatHistory takes as no exit code.
    record.nExitCode = !strCode.empty() && strCode.find_first_not_of("0123456789") == std::string::npos
                           ? std::stoi(strCode.substr(0, 6))
                           : -1;
    record.strArchiveId = JsonField(strJson, "archive_id");
    record.strCertificate = JsonField(strJson, "certificate");
    record.strLog = JsonField(strJson, "log");
}

std::string OrDash(const std::string& strText) { return strText.empty() ? "-" : strText; }

}  // namespace

CRunHistory::CRunHistory(std::string strPath) : m_strPath(strPath.empty() ? DefaultPath() : std::move(strPath)) {}

// The process ID is kept so that Read can tell a run still going from one that stopped without an
// end line.
bool CRunHistory::Begin(const std::string& strRun, const std::string& strStartedUtc, const std::string& strPort,
                        std::string& strProblem) const {
    return Append(m_strPath,
                  kRunKey + JsonString(strRun) + ", \"event\": \"start\", \"started\": " + JsonString(strStartedUtc) +
                      ", \"pid\": " + std::to_string(platform::GetCurrentProcessId()) +
                      ", \"port\": " + JsonString(strPort) + "}",
                  strProblem);
}

// The result goes in as it is, so it must be a JSON object on a single line: a line end inside
// would split the record in two, and neither half would be read as whole.
bool CRunHistory::End(const std::string& strRun, const std::string& strResultJson, std::string& strProblem) const {
    return Append(m_strPath, kRunKey + JsonString(strRun) + ", \"event\": \"end\"" + kResultKey + strResultJson + "}",
                  strProblem);
}

bool CRunHistory::Read(const std::string& strSerial, std::vector<HistoryRecord>& vecRecords,
                       std::string& strProblem) const {
    vecRecords.clear();
    // Holds positions and not pointers, as vecRecords moves its records when it grows.
    std::unordered_map<std::string, size_t> mapIndex;
    std::string strLine;
    bool bOverlong = false;
    const auto fnLine = [&](const std::string& strText) {
        if (!WholeRecord(strText)) {
            return;
        }
        const std::string strRun = JsonField(strText, "run");
        // The size before the append is the new record's index. With the lines A start, B start, A
        // end, A gets 0 and B gets 1, and the third line fills record 0. An end line with no start
        // line makes a record of its own.
        auto [it, bNew] = mapIndex.try_emplace(strRun, vecRecords.size());
        if (bNew) {
            vecRecords.emplace_back();
            vecRecords.back().strRun = strRun;
        }
        HistoryRecord& record = vecRecords[it->second];
        const size_t nResult = strText.find(kResultKey);
        if (nResult != std::string::npos && strText.find("\"event\": \"end\"") < nResult) {
            // Cuts the result out without the brace that closes the record: what follows the key
            // is the object and one more brace, and the last character is dropped.
            const size_t nFrom = nResult + std::char_traits<char>::length(kResultKey);
            TakeResult(record, strText.substr(nFrom, strText.size() - 1 - nFrom));
        } else {
            record.strStartedUtc = JsonField(strText, "started");
            const std::string strPid = JsonField(strText, "pid");
            // A uint32_t has at most ten digits; a longer number is taken as 0, which below means
            // no process to look for.
            record.nProcessId = strPid.empty() || strPid.size() > 10 ? 0 : static_cast<uint32_t>(std::stoul(strPid));
            record.strPort = JsonField(strText, "port");
        }
    };
    // A part may end in the middle of a line, so the line so far and the overlong mark live
    // outside the callback.
    const bool bRead = platform::ReadFileInParts(m_strPath, [&](const char* pPart, size_t nSize) {
        for (size_t i = 0; i < nSize; ++i) {
            if (pPart[i] == '\n') {
                if (!bOverlong) {
                    fnLine(strLine);
                }
                strLine.clear();
                bOverlong = false;
            } else if (strLine.size() < kMaxLineBytes) {
                strLine += pPart[i];
            } else {
                // The bytes over the limit are dropped, and the mark makes the next line end
                // discard the line instead of reading its first part as a record.
                bOverlong = true;
            }
        }
    });
    if (!bRead) {
        // No file yet is an empty history and no failure.
        if (platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND) {
            return true;
        }
        strProblem =
            "cannot read the history " + m_strPath + ": " + platform::SystemMessageText(platform::GetLastError());
        return false;
    }
    // What follows the last line end is a line a crash cut short: not taken.
    for (HistoryRecord& record : vecRecords) {
        // The result decides first: a run that has one is over, even if a process with its ID
        // exists. A run without one that carries this process's own ID is not taken as running.
        if (!record.strResult.empty()) {
            record.strState = "ended";
        } else if (record.nProcessId != 0 && record.nProcessId != platform::GetCurrentProcessId() &&
                   platform::ProcessExists(record.nProcessId)) {
            record.strState = "running";
        } else {
            record.strState = "interrupted";
            record.strOutcome = "interrupted: the run ended without a word";
        }
    }
    // Done after the joining, since the serial number comes only from the result. Runs without a
    // result have none and drop out of a filtered list.
    if (!strSerial.empty()) {
        std::erase_if(vecRecords,
                      [&strSerial](const HistoryRecord& record) { return record.strSerialNumber != strSerial; });
    }
    // Lines are only appended, so the file has the earliest run first; the caller gets the latest
    // first.
    std::reverse(vecRecords.begin(), vecRecords.end());
    return true;
}

// The process ID keeps two runs begun in the same second apart, which Read relies on when it joins
// lines by name.
std::string RunName(int64_t nCalendarSeconds, uint32_t nProcessId) {
    return platform::FormatUtc(nCalendarSeconds, true) + "-" + std::to_string(nProcessId);
}

std::string FormatHistory(const std::vector<HistoryRecord>& vecRecords) {
    if (vecRecords.empty()) {
        return "No run in the history.\n";
    }
    std::string strText;
    // Two lines a run, the second indented under the first. A run cut short shows dashes for what
    // only a result would tell.
    for (const HistoryRecord& record : vecRecords) {
        strText += OrDash(record.strStartedUtc) + "  " + OrDash(record.strPort) + "  " +
                   (record.strModel.empty() ? std::string("?") : record.strModel) + " S/N " +
                   OrDash(record.strSerialNumber) + "  " + OrDash(record.strFirmwareBefore) + " -> " +
                   OrDash(record.strFirmwareAfter) + "  " + OrDash(record.strOutcome) +
                   (record.nExitCode >= 0 ? " (exit " + std::to_string(record.nExitCode) + ")" : std::string()) + "\n";
        strText += "    archive " + OrDash(record.strArchiveId) + ", certificate " + OrDash(record.strCertificate) +
                   ", log " + OrDash(record.strLog) + "\n";
    }
    return strText;
}

std::string FormatHistoryJson(const std::vector<HistoryRecord>& vecRecords) {
    std::string strJson = "[";
    for (size_t i = 0; i < vecRecords.size(); ++i) {
        const HistoryRecord& record = vecRecords[i];
        // The stored result is already JSON and goes in unquoted; a run without one gets null. No
        // records give an empty array.
        strJson += std::string(i > 0 ? ",\n " : "") + "{\"run\": " + JsonString(record.strRun) +
                   ", \"started\": " + JsonString(record.strStartedUtc) + ", \"port\": " + JsonString(record.strPort) +
                   ", \"state\": " + JsonString(record.strState) +
                   ", \"result\": " + (record.strResult.empty() ? std::string("null") : record.strResult) + "}";
    }
    return strJson + "]";
}
