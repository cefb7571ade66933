#pragma once
// What a fleet run shows of its runs: a line per port while they go (the
// page a run is on, its progress, its last word), and at the end a table of
// every instrument and one JSON array of the runs' results.
#include <string>
#include <vector>

struct FleetRunView {
    std::string strPort;
    std::string strPhase = "waiting";
    int nPercent = -1;  // the progress bar last shown; -1: none on this page
    std::string strNote;
    // What the run said on why it stopped: its "sondrel:" and "error:" lines.
    std::vector<std::string> vecComplaints;
    bool bEnded = false;
    int nExitCode = -1;
    // From the run's JSON result.
    std::string strModel;
    std::string strSerialNumber;
    std::string strFirmwareBefore;
    std::string strFirmwareAfter;
    std::string strOutcome;
    std::string strReason;  // why it did not complete, in a line
    std::string strLog;
    std::string strJson;  // the run's own object; empty: it gave none
    // Its end stopped the fleet (a canary that did not complete, or a
    // failure with --stop-on-failure).
    bool bStoppedFleet = false;
};

// Takes one line of a run's standard error: its progress events
// (progress_events.h), nothing else. True when the port's line changed.
bool TakeProgressLine(const std::string& strLine, FleetRunView& view);
// Takes the run's JSON object (the facts a single run gives with --json).
void TakeRunJson(const std::string& strJson, FleetRunView& view);

// "COM3      progress  [#####.....]  52%  * text", cut to nWidth.
std::string FleetLiveLine(const FleetRunView& view, size_t nPortWidth, size_t nWidth);
// One line per port, aligned: port, model, serial number, firmware before
// -> after, outcome, log, and why a run did not complete.
std::string FormatFleetSummary(const std::vector<FleetRunView>& vecViews);
// For each run that did not complete, what it said on why: "PORT: text".
std::string FormatFleetComplaints(const std::vector<FleetRunView>& vecViews);
// The runs' objects in one array; a run that gave none gets one made from
// what is known of it.
std::string FormatFleetJson(const std::vector<FleetRunView>& vecViews);
// kExitCompleted when every run completed, else the highest of their codes
// (kExitFailed for a run that gave none).
int FleetExitCode(const std::vector<FleetRunView>& vecViews);
