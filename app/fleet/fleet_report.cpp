/*
 * Gathers what a fleet's runs report into views and words those views for people and programs.
 * While a run goes on, TakeProgressLine folds its events into its FleetRunView and FleetLiveLine
 * shows the result; once it ends, TakeRunJson adds the facts of its JSON object. The summary,
 * complaints, JSON array and exit code are then worked out from the finished views alone. A run
 * that left no JSON is still reported, its reason drawn from the complaints gathered on the way.
 */
#include "app/fleet/fleet_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/exit_codes.h"
#include "app/records/json_fields.h"
#include "app/fleet/progress_events.h"
#include "app/records/run_log.h"
#include "app/records/run_reason.h"

namespace {

constexpr size_t kBarWidth = 10;

// Pads by bytes and never cuts: a text already as wide as nWidth or wider comes back whole.
std::string Padded(const std::string& strText, size_t nWidth) {
    return strText.size() >= nWidth ? strText : strText + std::string(nWidth - strText.size(), ' ');
}

// Characters on the screen, so the multi-byte arrow lines up.
size_t Columns(const std::string& strText) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The arrow takes three
    // bytes but counts as one; its size() would push the later columns two places out.
    return static_cast<size_t>(std::count_if(strText.begin(), strText.end(),
                                             [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

std::string Firmware(const FleetRunView& view) {
    if (view.strFirmwareBefore.empty() && view.strFirmwareAfter.empty()) {
        return "-";
    }
    return (view.strFirmwareBefore.empty() ? "?" : view.strFirmwareBefore) + " \u2192 " +
           (view.strFirmwareAfter.empty() ? "?" : view.strFirmwareAfter);
}

std::string OrDash(const std::string& strText) { return strText.empty() ? "-" : strText; }

// A run that gave no result of its own (it was killed, say) is known by
// what it said on why it stopped.
std::string Reason(const FleetRunView& view) {
    // A run that gave its JSON is taken at its word, even when its reason is empty; the complaints
    // are used only when there is neither.
    if (!view.strReason.empty() || !view.strJson.empty()) {
        return view.strReason;
    }
    std::string strSaid;
    for (const std::string& strLine : view.vecComplaints) {
        // Without its "error: " or "sondrel: ".
        const size_t nColon = strLine.find(": ");
        // Only the first ": " is cut, the one after the prefix that TakeProgressLine put there:
        // "error: COM3: busy" becomes "COM3: busy".
        strSaid += (nColon == std::string::npos ? strLine : strLine.substr(nColon + 2)) + "\n";
    }
    return ReasonLine(strSaid);
}

}  // namespace

bool TakeProgressLine(const std::string& strLine, FleetRunView& view) {
    const std::optional<ProgressEvent> event = ParseProgressEvent(strLine);
    if (!event) {
        return false;
    }
    // Said as a single run says it on the terminal, its first line.
    const auto Complaint = [&view](const std::string& strWords) {
        const std::string strFirst = strWords.substr(0, strWords.find('\n'));
        view.vecComplaints.push_back(strFirst);
        view.strNote = strFirst;
    };
    switch (event->eKind) {
        case ProgressKind::Phase:
            view.strPhase = event->strText;
            // The percentage belonged to the page before; -1 takes the bar off the line until the
            // new page sends one.
            view.nPercent = -1;
            return true;
        case ProgressKind::Percent: view.nPercent = event->nNumber; return true;
        case ProgressKind::Step: view.strNote = "* " + event->strText; return true;
        case ProgressKind::Box:
            // A box that only informs or asks is no reason to stop.
            if (event->strDetail != "error") {
                return false;
            }
            Complaint("error: " + event->strText);
            return true;
        case ProgressKind::Said: Complaint("sondrel: " + event->strText); return true;
        case ProgressKind::End:
            if (!event->strText.empty()) {
                // The log path is kept here in case the run's JSON brings none. The live line
                // doesn't show it, so the event counts as no change.
                view.strLog = event->strText;
            }
            return false;
        case ProgressKind::Answer: return false;
    }
    return false;
}

void TakeRunJson(const std::string& strJson, FleetRunView& view) {
    view.strJson = strJson;
    view.strModel = JsonField(strJson, "model");
    view.strSerialNumber = JsonField(strJson, "serial_number");
    view.strFirmwareBefore = JsonField(strJson, "firmware_before");
    view.strFirmwareAfter = JsonField(strJson, "firmware_after");
    view.strOutcome = JsonField(strJson, "outcome");
    view.strReason = JsonField(strJson, "reason");
    const std::string strLog = JsonField(strJson, "log");
    // Unlike the other fields, an empty log doesn't overwrite: the path from the End event stays.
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
            // Whole tenths, rounded down: 52 fills 5 of 10 and 99 fills 9, so the bar is full only
            // at 100. The clamp keeps nFilled within kBarWidth, as the subtraction below would
            // wrap round otherwise.
            const size_t nFilled = static_cast<size_t>(std::clamp(view.nPercent, 0, 100)) * kBarWidth / 100;
            char szPercent[16];
            std::snprintf(szPercent, sizeof szPercent, "] %3d%%", view.nPercent);
            strLine += " [" + std::string(nFilled, '#') + std::string(kBarWidth - nFilled, '.') + szPercent;
        }
        if (!view.strNote.empty()) {
            strLine += "  " + view.strNote;
        }
    }
    // Cuts by bytes; a caller that passes npos gets the whole line.
    if (strLine.size() > nWidth) {
        strLine.resize(nWidth);
    }
    return strLine;
}

std::string FormatFleetSummary(const std::vector<FleetRunView>& vecViews) {
    // The headings are the first row, so they count towards the widths and set the number of
    // columns; each row below must have as many cells.
    std::vector<std::vector<std::string>> vecRows = {
        {"port", "model", "serial number", "firmware", "outcome", "log", "reason"}};
    for (const FleetRunView& view : vecViews) {
        vecRows.push_back({view.strPort, OrDash(view.strModel), OrDash(view.strSerialNumber), Firmware(view),
                           OrDash(view.strOutcome), OrDash(view.strLog), OrDash(Reason(view))});
    }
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
                // Padding comes from Columns, not size(), and can't go below zero because the
                // width is the largest in its column. The last column gets none, so lines don't
                // end in blanks.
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
        // An object is built from the view for a run that gave none, so the array still has one
        // entry per run.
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
            // Goes in before the closing brace: {"port": "COM3"} becomes {"port": "COM3",
            // "stopped_fleet": true}.
            strObject.insert(strObject.size() - 1, ", \"stopped_fleet\": true");
        }
        strJson += (i > 0 ? ",\n " : "") + strObject;
    }
    return strJson + "]";
}

int FleetExitCode(const std::vector<FleetRunView>& vecViews) {
    int nCode = kExitCompleted;
    for (const FleetRunView& view : vecViews) {
        // A run that did not end by itself gave no code of the table.
        nCode = std::max(nCode, view.nExitCode < 0 ? static_cast<int>(kExitFailed) : view.nExitCode);
    }
    return nCode;
}
