/*
 * Gathers what each run of a fleet says into its FleetRunView and turns the views into text.
 * TakeReportLine reads a run's output line by line, and TakeRunJson takes over its JSON result.
 * FleetLiveLine shows one view while the fleet goes on; the summary, the complaints, the JSON
 * array and the exit code are made from all of them. A run that left no JSON is still reported:
 * its reason comes from its complaints, and its object is built from what the view holds.
 */
#include "app/fleet_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "app/exit_codes.h"
#include "app/json_fields.h"
#include "app/run_log.h"
#include "app/run_reason.h"

namespace {

constexpr size_t kBarWidth = 10;

std::string Padded(const std::string& strText, size_t nWidth) {
    // The length is compared first because the unsigned subtraction would wrap for a longer text,
    // which is returned uncut.
    return strText.size() >= nWidth ? strText : strText + std::string(nWidth - strText.size(), ' ');
}

// Characters on the screen, so the multi-byte arrow lines up.
size_t Columns(const std::string& strText) {
    // Counts the bytes that do not continue a UTF-8 sequence: "16.51 → 16.52" has 15 bytes but 13
    // columns.
    return static_cast<size_t>(std::count_if(strText.begin(), strText.end(),
                                             [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

std::string Firmware(const FleetRunView& view) {
    if (view.strFirmwareBefore.empty() && view.strFirmwareAfter.empty()) {
        return "-";
    }
    // One version known and the other not gives "?" for the missing one, as in "16.51 → ?".
    return (view.strFirmwareBefore.empty() ? "?" : view.strFirmwareBefore) + " \u2192 " +
           (view.strFirmwareAfter.empty() ? "?" : view.strFirmwareAfter);
}

std::string OrDash(const std::string& strText) { return strText.empty() ? "-" : strText; }

// A run that gave no result of its own (it was killed, say) is known by
// what it said on why it stopped.
std::string Reason(const FleetRunView& view) {
    // Once there is JSON its reason counts even when empty, so the complaints of a run that
    // reported for itself are not turned into one.
    if (!view.strReason.empty() || !view.strJson.empty()) {
        return view.strReason;
    }
    std::string strSaid;
    for (const std::string& strLine : view.vecComplaints) {
        // Without its "error: " or "sondrel: ".
        const size_t nColon = strLine.find(": ");
        strSaid += (nColon == std::string::npos ? strLine : strLine.substr(nColon + 2)) + "\n";
    }
    return ReasonLine(strSaid);
}

}  // namespace

// Returns true when the line changed something that FleetLiveLine shows, false when there is
// nothing new to draw.
bool TakeReportLine(const std::string& strLine, FleetRunView& view) {
    if (strLine.size() > 2 && strLine.front() == '[' && strLine.back() == ']') {
        view.strPhase = strLine.substr(1, strLine.size() - 2);
        // The old phase's percentage does not carry over; below 0 the live line leaves the bar
        // out.
        view.nPercent = -1;
        return true;
    }
    if (strLine.rfind("  [", 0) == 0 && strLine.size() > 4 && strLine.back() == '%') {
        const size_t nClose = strLine.rfind(']');
        if (nClose != std::string::npos) {
            // atoi skips the spaces after the bracket and stops at the percent sign: "]  52%"
            // gives 52.
            view.nPercent = std::atoi(strLine.c_str() + nClose + 1);
            return true;
        }
    }
    // Has to come before the loop below, where its "* " would make it a note. The live line does
    // not show the log, hence false.
    if (strLine.rfind("* log: ", 0) == 0) {
        view.strLog = strLine.substr(7);
        return false;
    }
    // A status line of the run's own, a message box, or why it stopped.
    for (const char* pszStart : {"* ", "error: ", "warning: ", "sondrel: "}) {
        if (strLine.rfind(pszStart, 0) == 0) {
            // The first letter tells the prefixes apart: "error: " and "sondrel: " lines are kept
            // as complaints, while status lines and warnings only replace the note.
            if (pszStart[0] == 'e' || pszStart[0] == 's') {
                view.vecComplaints.push_back(strLine);
            }
            view.strNote = strLine;
            return true;
        }
    }
    return false;
}

void TakeRunJson(const std::string& strJson, FleetRunView& view) {
    // Kept word for word, since FormatFleetJson passes it on and Reason takes its presence as the
    // sign of a result.
    view.strJson = strJson;
    view.strModel = JsonField(strJson, "model");
    view.strSerialNumber = JsonField(strJson, "serial_number");
    view.strFirmwareBefore = JsonField(strJson, "firmware_before");
    view.strFirmwareAfter = JsonField(strJson, "firmware_after");
    view.strOutcome = JsonField(strJson, "outcome");
    view.strReason = JsonField(strJson, "reason");
    const std::string strLog = JsonField(strJson, "log");
    // An empty log field must not wipe out the path that an earlier "* log: " line gave.
    if (!strLog.empty()) {
        view.strLog = strLog;
    }
}

std::string FleetLiveLine(const FleetRunView& view, size_t nPortWidth, size_t nWidth) {
    std::string strLine = Padded(view.strPort, nPortWidth) + "  ";
    if (view.bEnded) {
        strLine += "ended: " + OrDash(view.strOutcome) + " (exit " + std::to_string(view.nExitCode) + ")";
    } else {
        strLine += Padded(view.strPhase, 20);
        if (view.nPercent >= 0) {
            // The bar is held to 0 to 100, or the count of dots below could wrap; the number
            // beside it is shown as it came. 52 gives 52 * 10 / 100 = 5, so "[#####.....]  52%".
            const size_t nFilled = static_cast<size_t>(std::clamp(view.nPercent, 0, 100)) * kBarWidth / 100;
            char szPercent[16];
            std::snprintf(szPercent, sizeof szPercent, "] %3d%%", view.nPercent);
            strLine += " [" + std::string(nFilled, '#') + std::string(kBarWidth - nFilled, '.') + szPercent;
        }
        if (!view.strNote.empty()) {
            strLine += "  " + view.strNote;
        }
    }
    if (strLine.size() > nWidth) {
        strLine.resize(nWidth);
    }
    return strLine;
}

std::string FormatFleetSummary(const std::vector<FleetRunView>& vecViews) {
    std::vector<std::vector<std::string>> vecRows = {
        {"port", "model", "serial number", "firmware", "outcome", "log", "reason"}};
    for (const FleetRunView& view : vecViews) {
        vecRows.push_back({view.strPort, OrDash(view.strModel), OrDash(view.strSerialNumber), Firmware(view),
                           OrDash(view.strOutcome), OrDash(view.strLog), OrDash(Reason(view))});
    }
    // Each column is as wide as its widest cell, the heading included.
    std::vector<size_t> vecWidths(vecRows.front().size(), 0);
    for (const auto& vecRow : vecRows) {
        for (size_t i = 0; i < vecRow.size(); ++i) {
            vecWidths[i] = std::max(vecWidths[i], Columns(vecRow[i]));
        }
    }
    std::string strTable;
    for (const auto& vecRow : vecRows) {
        std::string strLine;
        for (size_t i = 0; i < vecRow.size(); ++i) {
            strLine += vecRow[i];
            if (i + 1 < vecRow.size()) {
                // Fills up to the column's width plus two spaces: "port" in a column 7 wide gets 7
                // - 4 + 2 = 5. The width is the maximum over all rows, so the subtraction cannot
                // go below zero. The last column is not padded, which leaves no trailing spaces.
                strLine += std::string(vecWidths[i] - Columns(vecRow[i]) + 2, ' ');
            }
        }
        strTable += strLine + "\n";
    }
    return strTable;
}

std::string FormatFleetComplaints(const std::vector<FleetRunView>& vecViews) {
    std::string strText;
    for (const FleetRunView& view : vecViews) {
        // A completed run's complaints are left out; they did not keep it from completing.
        if (view.nExitCode == kExitCompleted) {
            continue;
        }
        for (const std::string& strLine : view.vecComplaints) {
            strText += view.strPort + ": " + strLine + "\n";
        }
    }
    return strText;
}

std::string FormatFleetJson(const std::vector<FleetRunView>& vecViews) {
    std::string strJson = "[";
    for (size_t i = 0; i < vecViews.size(); ++i) {
        const FleetRunView& view = vecViews[i];
        std::string strObject = view.strJson;
        // No result from the run itself: the object is made from the port, the exit code and
        // whatever was gathered from its output, in the same format.
        if (strObject.empty()) {
            RunFacts facts;
            facts.strPort = view.strPort;
            facts.strOutcome = view.strOutcome;
            facts.strReason = Reason(view);
            facts.nExitCode = view.nExitCode;
            facts.strLog = view.strLog;
            strObject = FormatRunJson(facts);
        }
        // The run's own object, and of the run that stopped the fleet the mark.
        if (view.bStoppedFleet && !strObject.empty() && strObject.back() == '}') {
            // Goes in just before the closing brace, so the run's own fields stay as they were
            // written.
            strObject.insert(strObject.size() - 1, ", \"stopped_fleet\": true");
        }
        strJson += (i > 0 ? ",\n " : "") + strObject;
    }
    return strJson + "]";
}

int FleetExitCode(const std::vector<FleetRunView>& vecViews) {
    // The starting value is also the answer for an empty list.
    int nCode = kExitCompleted;
    for (const FleetRunView& view : vecViews) {
        // A run that did not end by itself gave no code of the table.
        nCode = std::max(nCode, view.nExitCode < 0 ? static_cast<int>(kExitFailed) : view.nExitCode);
    }
    return nCode;
}
