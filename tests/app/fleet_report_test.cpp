// What a fleet shows of its runs: the live line from each run's events, the
// summary from each run's JSON result, and the fleet's exit code.
#include "app/fleet/fleet_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/records/run_log.h"

namespace {

// One view is carried through all the steps, so each expected line also shows what earlier events
// left in it. The order of the rows matters.
TEST(FleetReportTest, TheLiveLineFollowsTheRunsProgressEvents) {
    struct Step {
        const char* pszLine;
        // The value TakeProgressLine returns, true when the event altered what the live line
        // shows. The end event gives false although it stores the log's path, as the path is not
        // on that line.
        bool bChanged;
        const char* pszShown;
    };
    // Lines as a run writes them; its words for people are not events.
    const Step kSteps[] = {
        {R"({"event": "phase", "name": "connection"})", true, "COM3  connection"},
        {"[progress]", false, "COM3  connection"},
        {R"({"event": "step", "text": "connected on COM3 at 9600 baud"})", true,
         "COM3  connection            * connected on COM3 at 9600 baud"},
        {R"({"event": "phase", "name": "progress"})", true,
         "COM3  progress              * connected on COM3 at 9600 baud"},
        {R"({"event": "percent", "percent": 50})", true,
         "COM3  progress             [#####.....]  50%  * connected on COM3 at 9600 baud"},
        {"  [####################....................]  50%", false,
         "COM3  progress             [#####.....]  50%  * connected on COM3 at 9600 baud"},
        {R"({"event": "answer", "answer": "Yes", "why": "--answer up-to-date=yes"})", false,
         "COM3  progress             [#####.....]  50%  * connected on COM3 at 9600 baud"},
        {R"({"event": "box", "text": "Please wait.", "icon": "information"})", false,
         "COM3  progress             [#####.....]  50%  * connected on COM3 at 9600 baud"},
        {R"({"event": "box", "text": "Power lost\nCheck the cable.", "icon": "error"})", true,
         "COM3  progress             [#####.....]  50%  error: Power lost"},
        {R"({"event": "phase", "name": "finish"})", true, "COM3  finish                error: Power lost"},
        {R"({"event": "end", "exit_code": 1, "log": "/state/sondrel/logs/run.log"})", false,
         "COM3  finish                error: Power lost"},
    };
    FleetRunView view;
    view.strPort = "COM3";
    for (const Step& step : kSteps) {
        EXPECT_EQ(TakeProgressLine(step.pszLine, view), step.bChanged) << step.pszLine;
        // The 4 is the width of the port column and the 200 the greatest length of the line, wide
        // enough here that nothing is cut.
        std::string strShown = FleetLiveLine(view, 4, 200);
        // The columns are padded to a fixed width, so a line whose last parts are empty ends in
        // spaces that the expected texts leave out.
        while (!strShown.empty() && strShown.back() == ' ') {
            strShown.pop_back();
        }
        EXPECT_EQ(strShown, step.pszShown) << step.pszLine;
    }
    EXPECT_EQ(view.strLog, "/state/sondrel/logs/run.log");
    // Why it stopped is told after the summary, for a run that did not complete.
    EXPECT_TRUE(
        TakeProgressLine(R"({"event": "said", "text": "the upgrade ended after the message above\nscreen"})", view));
    // The complaints are listed only for a view with a code other than 0, so the code has to be
    // set before they are formatted.
    view.nExitCode = 1;
    FleetRunView completed;
    completed.strPort = "COM4";
    // A complaint in a run that completed must not be listed: the completed view comes first
    // below, and the text still starts with COM3.
    completed.vecComplaints = {"error: a message box that was answered"};
    completed.nExitCode = 0;
    // Only the first line of a said text is kept, so "screen" is gone. What came from a box begins
    // with its icon's word, and what the program said begins with "sondrel: ".
    EXPECT_EQ(FormatFleetComplaints({completed, view}),
              "COM3: error: Power lost\nCOM3: sondrel: the upgrade ended after the message above\n");
    // At a limit of 10 the six characters of "COM3  " leave room for four of "finish".
    EXPECT_EQ(FleetLiveLine(view, 4, 10), "COM3  fini");
}

// Two runs go the whole way from RunFacts through FormatRunJson and TakeRunJson into their views,
// so the writer and the reader of the JSON are held to each other. The other two views have no
// JSON and are filled by hand.
TEST(FleetReportTest, TheSummaryAndTheArrayComeFromTheRunsResults) {
    RunFacts facts;
    facts.strPort = "rfc2217://127.0.0.1:4001";
    // The quotes must be escaped in the JSON and come back as plain quotes in the table.
    facts.strModel = "Stalwart \"S\"";
    facts.strSerialNumber = "SN1234";
    facts.strFirmwareBefore = "8.30";
    facts.strFirmwareAfter = "16.30";
    facts.strOutcome = "The upgrade completed.";
    facts.strLog = "/logs/a.log";
    RunFacts refused;
    refused.strPort = "COM5";
    refused.strSerialNumber = "2013";
    refused.strOutcome = "refused or failed";
    refused.strReason = "Unable to download firmware. / This is a Golden System. Do not change it.";
    refused.nExitCode = 1;
    std::vector<FleetRunView> vecViews(4);
    vecViews[0].strPort = facts.strPort;
    TakeRunJson(FormatRunJson(facts), vecViews[0]);
    // The code is set apart from the JSON, for a run that gave no result has one too.
    vecViews[0].nExitCode = 0;
    vecViews[1].strPort = refused.strPort;
    TakeRunJson(FormatRunJson(refused), vecViews[1]);
    vecViews[1].nExitCode = 1;
    vecViews[2].strPort = "COM7";
    vecViews[2].strOutcome = "not started: stopped";
    vecViews[2].nExitCode = 4;
    // Killed before it gave a result: what it said on why it stopped.
    vecViews[3].strPort = "COM8";
    vecViews[3].strOutcome = "no result";
    // With no reason of its own, the run's complaints stand in for it, without their "error: " and
    // "sondrel: " and joined by " / ".
    vecViews[3].vecComplaints = {"error: Unable to download firmware", "sondrel: the upgrade ended"};
    vecViews[3].nExitCode = 1;

    // Each column is as wide as its widest value plus two spaces, and an empty value is shown as a
    // dash. Width is counted in characters and not bytes: "8.30 → 16.30" is 12 wide, so the 8
    // letters of "firmware" are followed by 6 spaces, though the arrow takes three bytes in UTF-8.
    EXPECT_EQ(FormatFleetSummary(vecViews),
              "port                      model         serial number  firmware      outcome                 log        "
              "  reason\n"
              "rfc2217://127.0.0.1:4001  Stalwart \"S\"  SN1234         8.30 \u2192 16.30  The upgrade completed.  "
              "/logs/a.log  -\n"
              "COM5                      -             2013           -             refused or failed       -          "
              "  Unable to download firmware. / This is a Golden System. Do not change it.\n"
              "COM7                      -             -              -             not started: stopped    -          "
              "  -\n"
              "COM8                      -             -              -             no result               -          "
              "  Unable to download firmware / the upgrade ended\n");
    const std::string strArray = FormatFleetJson(vecViews);
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // prefix. The two results received as JSON stand in the array exactly as they came; the third
    // object is built from its view.
    EXPECT_EQ(strArray.rfind("[" + FormatRunJson(facts) + ",\n " + FormatRunJson(refused) + ",\n {", 0), 0u)
        << strArray;
    EXPECT_NE(
        strArray.find("\"reason\": \"Unable to download firmware. / This is a Golden System. Do not change it.\""),
        std::string::npos)
        << strArray;
    EXPECT_NE(strArray.find("\"port\": \"COM7\""), std::string::npos) << strArray;
    // Where the table has a dash, the array has null, so a reader of the JSON need not know the
    // dash.
    EXPECT_NE(
        strArray.find("\"outcome\": \"not started: stopped\", \"reason\": null, \"exit_code\": 4, \"log\": null}"),
        std::string::npos)
        << strArray;
    EXPECT_NE(strArray.find("\"outcome\": \"no result\", \"reason\": \"Unable to download firmware / the upgrade "
                            "ended\", \"exit_code\": 1"),
              std::string::npos)
        << strArray;
}

TEST(FleetReportTest, ARunsResultCutShortOrBadlyEscapedIsTakenAsFarAsItGoes) {
    FleetRunView view;
    TakeRunJson("{\"model\": \"St\\u0061lwart\", \"outcome\": \"bad \\uzz12 escape\", \"log\": \"/l\\u00", view);
    EXPECT_EQ(view.strModel, "Stalwart");
    EXPECT_EQ(view.strOutcome, "bad uzz12 escape");
    EXPECT_EQ(view.strLog, "/lu00");
}

TEST(FleetReportTest, TheFleetsCodeIsTheHighestOfItsRuns) {
    // Makes one view for each code, as FleetExitCode looks at nothing else in these cases.
    const auto Code = [](const std::vector<int>& vecCodes) {
        std::vector<FleetRunView> vecViews(vecCodes.size());
        for (size_t i = 0; i < vecCodes.size(); ++i) {
            vecViews[i].nExitCode = vecCodes[i];
        }
        return FleetExitCode(vecViews);
    };
    EXPECT_EQ(Code({0, 0, 0}), 0);
    EXPECT_EQ(Code({0, 5, 1}), 5);
    EXPECT_EQ(Code({3, 0}), 3);
    // A run that never told its code counts as failed.
    EXPECT_EQ(Code({0, -1}), 1);
}

}  // namespace
