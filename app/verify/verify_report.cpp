/*
 * Turns a filled VerifyReport into an exit code, a listing for a person and a JSON object, without
 * touching the instrument. The verdict is reached in the same order for all of them: an outcome
 * other than Compared decides alone, then an entry that differs, then a recorded problem. An entry
 * that was not read does not change the verdict by itself, so whoever fills the report must add a
 * problem when the missing read matters.
 */
#include "app/verify/verify_report.h"

#include <algorithm>

#include "app/exit_codes.h"
#include "app/records/run_log.h"

namespace {

std::vector<std::string> NamesOf(const VerifyReport& report, VerifyResult eResult) {
    std::vector<std::string> vecNames;
    for (const VerifiedEntry& entry : report.vecEntries) {
        if (entry.eResult == eResult) {
            vecNames.push_back(entry.strName);
        }
    }
    return vecNames;
}

std::string Joined(const std::vector<std::string>& vecParts) {
    std::string strText;
    for (size_t i = 0; i < vecParts.size(); ++i) {
        // The first part is tested before the last, so a single name gets no separator; three give
        // "a, b and c".
        strText += (i == 0 ? "" : i + 1 == vecParts.size() ? " and " : ", ") + vecParts[i];
    }
    return strText;
}

// The result in a few words, as the text's last line and the JSON's outcome.
std::string OutcomeText(const VerifyReport& report) {
    switch (report.eOutcome) {
        case VerifyReport::Outcome::NotConnected: return "not connected";
        case VerifyReport::Outcome::NotRead: return "not read";
        case VerifyReport::Outcome::NoCapture: return "no capture in the archive";
        case VerifyReport::Outcome::Compared: break;
    }
    // Differences come before problems: with one item differing and another unread, the text names
    // the differing one.
    const std::vector<std::string> vecDiffering = NamesOf(report, VerifyResult::Differs);
    if (!vecDiffering.empty()) {
        return Joined(vecDiffering) + (vecDiffering.size() == 1 ? " differs" : " differ");
    }
    return report.vecProblems.empty() ? "everything read is equal" : "not everything was read";
}

}  // namespace

const char* VerifyResultText(VerifyResult eResult) {
    switch (eResult) {
        case VerifyResult::Equal: return "equal";
        case VerifyResult::Differs: return "differs";
        case VerifyResult::NotRead: break;
    }
    return "not read";
}

int VerifyExitCode(const VerifyReport& report) {
    switch (report.eOutcome) {
        case VerifyReport::Outcome::NotConnected: return kExitNotConnected;
        case VerifyReport::Outcome::NotRead:
        case VerifyReport::Outcome::NoCapture: return kExitFailed;
        case VerifyReport::Outcome::Compared: break;
    }
    // Keeps the order of OutcomeText, so that the exit code and the printed result agree.
    if (!NamesOf(report, VerifyResult::Differs).empty()) {
        return kExitVerifyDiffers;
    }
    // Entries left unread with only a note still end in kExitCompleted.
    return report.vecProblems.empty() ? kExitCompleted : kExitFailed;
}

std::string FormatVerifyText(const VerifyReport& report) {
    std::string strText = "Instrument on " + report.strPort + ": ";
    if (report.strSerialNumber.empty()) {
        strText += "not read\n";
    } else {
        strText += "serial number " + report.strSerialNumber + ", firmware " +
                   (report.strFirmware.empty() ? std::string("not read") : report.strFirmware) + "\n";
    }
    if (!report.strCaptureId.empty()) {
        strText += "Compared with capture " + report.strCaptureId +
                   (report.bCaptureRestored ? " (written back by a run)\n" : " (never written back)\n");
    }
    // The longest name sets the column. With names of 2 and 4 characters, nWidth is 4 and the
    // padding is 4 and 2 spaces; the unsigned subtraction below cannot wrap, as no name is longer
    // than nWidth.
    size_t nWidth = 0;
    for (const VerifiedEntry& entry : report.vecEntries) {
        nWidth = std::max(nWidth, entry.strName.size());
    }
    for (const VerifiedEntry& entry : report.vecEntries) {
        strText += "  " + entry.strName + std::string(nWidth + 2 - entry.strName.size(), ' ') +
                   VerifyResultText(entry.eResult) + (entry.strNote.empty() ? "" : ": " + entry.strNote) + "\n";
    }
    return strText + "Result: " + OutcomeText(report) + "\n";
}

std::string FormatVerifyJson(const VerifyReport& report) {
    std::string strJson = "{";
    // strValue goes in as it is, so callers must pass finished JSON, already quoted where it is
    // text. A length above 1 means that a field already follows the opening brace and a comma is
    // due.
    const auto fnField = [&strJson](const char* pszName, const std::string& strValue) {
        strJson += std::string(strJson.size() > 1 ? ", " : "") + JsonString(pszName) + ": " + strValue;
    };
    const auto fnOrNull = [](const std::string& strValue) {
        return strValue.empty() ? std::string("null") : JsonString(strValue);
    };
    // Both objects are keyed by entry name; an entry without a note appears in the results alone.
    std::string strResults;
    std::string strNotes;
    for (const VerifiedEntry& entry : report.vecEntries) {
        strResults += (strResults.empty() ? "" : ", ") + JsonString(entry.strName) + ": " +
                      JsonString(VerifyResultText(entry.eResult));
        if (!entry.strNote.empty()) {
            strNotes += (strNotes.empty() ? "" : ", ") + JsonString(entry.strName) + ": " + JsonString(entry.strNote);
        }
    }
    fnField("port", JsonString(report.strPort));
    fnField("serial_number", fnOrNull(report.strSerialNumber));
    fnField("firmware", JsonString(report.strFirmware));
    fnField("capture_id", fnOrNull(report.strCaptureId));
    fnField("capture_restored", report.bCaptureRestored ? "true" : "false");
    fnField("results", "{" + strResults + "}");
    fnField("notes", "{" + strNotes + "}");
    fnField("problems", JsonList(report.vecProblems));
    fnField("outcome", JsonString(OutcomeText(report)));
    fnField("exit_code", std::to_string(VerifyExitCode(report)));
    return strJson + "}";
}
