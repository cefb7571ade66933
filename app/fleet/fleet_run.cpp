/*
 * Upgrades several instruments at once by starting this program again as one child process per
 * port. RunFleet builds and checks each child's command line, hands the runs to CFleet, and
 * reports when its loop is over. CFleet starts children within the job and canary limits, reads
 * their progress events and JSON result, passes stop signals on and keeps the terminal lines
 * current. Both share one vector of CRun, whose elements must stay where they are while the fleet
 * lives, since the run that stopped it is remembered by address.
 */
#include "app/fleet/fleet_run.h"

#include "app/exit_codes.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/fleet/fleet_report.h"
#include "app/fleet/fleet_table.h"
#include "app/fleet/progress_events.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/durable_files.h"
#include "platform/stop_signals.h"
#include "platform/terminal_output.h"

namespace {

// The terminal's lines are redrawn at most this often.
constexpr uint32_t kRedrawMillis = 200;
constexpr size_t kLineWidth = 100;
constexpr size_t kMaxRunResultLine = 1024 * 1024;

void Complain(const std::string& strText) { platform::WriteTerminal(stderr, "sondrel: " + strText + "\n"); }

// The options that the parent has for itself: each run gets its own port and
// the parent wants its facts as JSON.
std::vector<std::string> SharedArgs(const std::vector<std::string>& vecArgs) {
    // These take a value, so dropping one may mean dropping two arguments; the flags tested in the
    // loop stand alone.
    static const char* const kOwnWithValue[] = {"--fleet", "--port", "--jobs", "--canary"};
    std::vector<std::string> vecShared;
    for (size_t i = 0; i < vecArgs.size(); ++i) {
        const std::string& strArg = vecArgs[i];
        const std::string strName = strArg.substr(0, strArg.find('='));
        if (strName == "--json" || strName == "--progress-json" || strName == "--stop-on-failure") {
            continue;
        }
        const bool bOwn = std::any_of(std::begin(kOwnWithValue), std::end(kOwnWithValue),
                                      [&strName](const char* psz) { return strName == psz; });
        if (bOwn) {
            // "--port=COM3" is one argument, while in "--port COM3" the value is the next one and
            // must be skipped too, or it would reach each run as a stray word.
            i += strArg.find('=') == std::string::npos ? 1 : 0;
            continue;
        }
        vecShared.push_back(strArg);
    }
    return vecShared;
}

bool ReadEntries(const ProgramOptions& options, std::vector<FleetEntry>& vecEntries) {
    if (options.strFleetFile.empty()) {
        for (const std::string& strPort : options.vecPorts) {
            vecEntries.push_back(FleetEntry{0, strPort, {}});
        }
        const std::string strClash = FleetPortClash(vecEntries);
        if (!strClash.empty()) {
            Complain(strClash);
            return false;
        }
        return true;
    }
    std::string strText;
    std::string strProblem;
    if (!platform::ReadInputFile(options.strFleetFile, kMaxFleetTableBytes, strText, strProblem)) {
        Complain("cannot read the fleet table: " + strProblem);
        return false;
    }
    const FleetTable table = ParseFleetTable(strText);
    if (!table.strError.empty()) {
        Complain(options.strFleetFile + ": " + table.strError);
        return false;
    }
    vecEntries = table.vecEntries;
    return true;
}

// One port's run from its command line to its result. No child and bEnded false means not yet
// started; a run that never starts ends without a child.
struct CRun {
    FleetEntry entry;
    std::vector<std::string> vecArgv;
    FleetRunView view;
    std::unique_ptr<platform::CChildProcess> pChild;
    // The run's result is one line of a few kilobytes.
    CBoundedLines outLines{kMaxRunResultLine};
    CBoundedLines errLines;
    std::string strResult;  // the last object on its standard output
};

// Drives the runs from a single thread: each round starts what may start, waits for output, passes
// stops on, reads each child and redraws. A run is finished by End alone, which sets the exit code
// and outcome that the canary check and the report rely on.
class CFleet {
public:
    // No --jobs, or one of 0, lets all runs go at once. The canary count is held between 0 and the
    // number of runs, so CanariesDone can't index past the end. With --json the display goes to
    // stderr, leaving stdout to the array; m_pOut must be declared before m_bLive, which is worked
    // out from it.
    CFleet(std::vector<CRun>& vecRuns, const ProgramOptions& options)
        : m_vecRuns(vecRuns),
          m_nJobs(options.nJobs > 0 ? static_cast<size_t>(options.nJobs) : vecRuns.size()),
          m_nCanaries(std::min(static_cast<size_t>(std::max(options.nCanary, 0)), vecRuns.size())),
          m_bStopOnFailure(options.bStopOnFailure),
          m_pOut(options.bJson ? stderr : stdout),
          m_bLive(platform::IsTerminal(m_pOut)) {
        for (const CRun& run : m_vecRuns) {
            m_nPortWidth = std::max(m_nPortWidth, run.view.strPort.size());
        }
    }

    void Run() {
        platform::IgnoreBrokenPipes();
        platform::CatchStopSignals();
        Draw(true);
        // StartMore comes first and runs each round, so a place freed in the last round is filled
        // at once. The loop goes on while runs wait for a place or for the canaries, even if none
        // is running at that moment.
        while (StartMore() || Running() > 0) {
            std::vector<int> vecFds;
            for (CRun& run : m_vecRuns) {
                if (run.pChild) {
                    const std::vector<int> vecOwn = run.pChild->Descriptors();
                    vecFds.insert(vecFds.end(), vecOwn.begin(), vecOwn.end());
                }
            }
            // Returns on output or after 200 ms at the latest, so a change that Draw held back is
            // shown on a later round even if the runs stay silent.
            platform::WaitForReadable(vecFds, static_cast<int>(kRedrawMillis));
            // Emptied before PassOnStops reads the count: a signal that lands between the two is
            // still counted in this round.
            platform::DrainStopSignalWake();
            PassOnStops();
            for (CRun& run : m_vecRuns) {
                Follow(run);
            }
            Draw(false);
        }
        Draw(true);
    }

    // The run whose end stopped the fleet; null when none did.
    const CRun* Stopper() const { return m_pStopper; }

private:
    // Codes 1, 5 and 7 stop the fleet under --stop-on-failure; a port where no instrument answered
    // (3) or a cancelled run (4) doesn't. Canaries are held to more: anything but 0 stops it.
    static bool StopsTheFleet(int nExitCode) {
        return nExitCode == kExitFailed || nExitCode == kExitIncomplete || nExitCode == kExitLeftChanged;
    }

    // Whether the canaries are all done; pFailed gets the first that did
    // not complete.
    bool CanariesDone(const CRun*& pFailed) const {
        pFailed = nullptr;
        for (size_t i = 0; i < m_nCanaries; ++i) {
            const CRun& run = m_vecRuns[i];
            if (!run.view.bEnded) {
                return false;
            }
            if (run.view.nExitCode != kExitCompleted && !pFailed) {
                pFailed = &run;
            }
        }
        return true;
    }

    size_t Running() const {
        // A child stays in its CRun after it has ended, so having one isn't enough to count as
        // running.
        return static_cast<size_t>(std::count_if(m_vecRuns.begin(), m_vecRuns.end(),
                                                 [](const CRun& run) { return run.pChild && !run.pChild->Ended(); }));
    }

    // Starts runs up to the limit; false when none is left to start.
    bool StartMore() {
        bool bLeft = false;
        const CRun* pFailedCanary = nullptr;
        // Worked out once, before the loop. A canary that fails to start in this pass is therefore
        // seen in the next one, and the runs behind it are held back until then.
        const bool bCanariesDone = CanariesDone(pFailedCanary);
        if (pFailedCanary && !m_pStopper) {
            StopFleet(*pFailedCanary);
        }
        for (size_t nIndex = 0; nIndex < m_vecRuns.size(); ++nIndex) {
            CRun& run = m_vecRuns[nIndex];
            if (run.pChild || run.view.bEnded) {
                continue;
            }
            // Tested before m_pStopper, so after a stop signal the runs not started are put down
            // to the stop, even if a canary it cancelled has also stopped the fleet.
            if (m_nStops > 0) {
                End(run, kExitCancelled, "not started: stopped");
                continue;
            }
            if (m_pStopper) {
                End(run, kExitCancelled, "not started: the fleet stopped after " + m_pStopper->view.strPort);
                continue;
            }
            // With 2 canaries, runs 0 and 1 may start and the rest wait until both have ended,
            // even when job places are free.
            if (nIndex >= m_nCanaries && !bCanariesDone) {
                bLeft = true;
                continue;
            }
            if (Running() >= m_nJobs) {
                bLeft = true;
                continue;
            }
            run.pChild = std::make_unique<platform::CChildProcess>();
            std::string strProblem;
            if (!run.pChild->Start(run.vecArgv, strProblem)) {
                // Without its child, End doesn't take this for a failure under --stop-on-failure.
                // A canary that can't start still stops the fleet through CanariesDone.
                run.pChild.reset();
                End(run, kExitFailed, strProblem);
                continue;
            }
            run.view.strPhase = "starting";
            Changed(run);
        }
        return bLeft;
    }

    // Every stop signal goes on to each run once: before its upgrade it
    // cancels, during it the run says what stopping costs and goes on.
    void PassOnStops() {
        const int nStops = platform::StopSignalCount();
        // Catches up one signal at a time: two that arrive within one round send each child two
        // stops, so the second keeps its meaning. A run started after a signal but before it is
        // counted here gets it as well.
        while (m_nStops < nStops) {
            ++m_nStops;
            if (m_nStops == 1) {
                Say("stop: passed on to every run; runs changing their instrument go on (a second stop ends them "
                    "at once, keeping their backups); runs not started are not started");
            }
            for (CRun& run : m_vecRuns) {
                if (run.pChild) {
                    run.pChild->SendStop();
                }
            }
        }
    }

    // Reads what the child has written and, once it has ended, settles its result. Ended runs are
    // left alone, so End is reached once per run.
    void Follow(CRun& run) {
        if (!run.pChild || run.view.bEnded) {
            return;
        }
        std::string strOut;
        std::string strErr;
        run.pChild->ReadAvailable(strOut, strErr);
        const auto TakeOut = [&run](const std::string& strLine) {
            if (!strLine.empty() && strLine.front() == '{') {
                // A later object replaces an earlier one; lines that don't start with a brace are
                // ignored.
                run.strResult = strLine;
            }
        };
        const auto TakeErr = [this, &run](const std::string& strLine) {
            if (TakeProgressLine(strLine, run.view)) {
                Changed(run);
            }
        };
        run.outLines.Take(strOut, TakeOut);
        run.errLines.Take(strErr, TakeErr);
        if (run.pChild->CheckEnded()) {
            // What is still held of unfinished lines must be taken before the result is read,
            // since the JSON may be the last thing written.
            run.outLines.Finish(TakeOut);
            run.errLines.Finish(TakeErr);
            if (!run.strResult.empty()) {
                // Must come before End, which is given the outcome this fills in; without it the
                // run ends as "no result".
                TakeRunJson(run.strResult, run.view);
            }
            End(run, run.pChild->ExitCode(), run.view.strOutcome.empty() ? "no result" : run.view.strOutcome);
        }
    }

    void End(CRun& run, int nExitCode, const std::string& strOutcome) {
        run.view.bEnded = true;
        run.view.nExitCode = nExitCode;
        run.view.strOutcome = strOutcome;
        Changed(run);
        // The view is filled in above because StopFleet prints the exit code from it. Only the
        // first failure becomes the stopper, and only a run that had a child can be one here.
        if (m_bStopOnFailure && !m_pStopper && run.pChild && StopsTheFleet(nExitCode)) {
            StopFleet(run);
        }
    }

    void StopFleet(const CRun& run) {
        m_pStopper = &run;
        Say("the fleet stops: " + run.view.strPort + " ended with exit code " + std::to_string(run.view.nExitCode) +
            "; no new run starts, the runs going on end by themselves");
    }

    void Changed(const CRun& run) {
        m_bChanged = true;
        if (!m_bLive) {
            // Without a terminal to redraw, each change is a line of its own.
            Say(FleetLiveLine(run.view, m_nPortWidth, std::string::npos));
        }
    }

    void Say(const std::string& strText) {
        // Moves up to the first live line and clears to the end of the screen. With m_bDrawn
        // false, the next Draw neither moves up over this message nor waits out the 200 ms.
        if (m_bLive && m_bDrawn) {
            // Above the live lines, which are drawn again below it.
            platform::WriteTerminal(m_pOut, CursorUp() + "\r\x1b[J");
            m_bDrawn = false;
            m_bChanged = true;
        }
        platform::WriteTerminal(m_pOut, strText + "\n");
    }

    void Draw(bool bNow) {
        if (!m_bLive || !m_bChanged) {
            return;
        }
        const uint32_t nNow = platform::GetTickCount();
        // The unsigned difference stays right when the tick count wraps: drawn at 0xFFFFFFF0 and
        // now at 0x10 is 32 ms. bNow skips this wait, but not the test for a change above.
        if (!bNow && m_bDrawn && nNow - m_nDrawnAt < kRedrawMillis) {
            return;
        }
        std::string strLines = m_bDrawn ? CursorUp() : std::string();
        for (const CRun& run : m_vecRuns) {
            // Each line is cleared before it is written, so a shorter text leaves nothing of the
            // longer one. The newline after the last leaves the cursor as many lines down as there
            // are runs, which is what CursorUp goes back.
            strLines += "\r\x1b[K" + FleetLiveLine(run.view, m_nPortWidth, kLineWidth) + "\n";
        }
        platform::WriteTerminal(m_pOut, strLines);
        m_bDrawn = true;
        m_bChanged = false;
        m_nDrawnAt = nNow;
    }

    // Back to the first of the live lines.
    std::string CursorUp() const { return "\x1b[" + std::to_string(m_vecRuns.size()) + "A"; }

    std::vector<CRun>& m_vecRuns;
    size_t m_nJobs;
    size_t m_nCanaries;
    bool m_bStopOnFailure;
    const CRun* m_pStopper = nullptr;
    std::FILE* m_pOut;
    bool m_bLive;
    size_t m_nPortWidth = 4;
    int m_nStops = 0;
    bool m_bChanged = true;
    bool m_bDrawn = false;
    uint32_t m_nDrawnAt = 0;
};

}  // namespace

bool IsFleetRun(const ProgramOptions& options) {
    // A single --port without a table is an ordinary run, which also keeps the children, given one
    // port each, from becoming fleets themselves.
    return options.bBatch && (!options.strFleetFile.empty() || options.vecPorts.size() > 1);
}

int RunFleet(const std::vector<std::string>& vecArgs, const ProgramOptions& options, const std::string& strProgram) {
    std::vector<FleetEntry> vecEntries;
    // Nothing has started yet, so a bad table or a port clash costs no more than a usage error.
    if (!ReadEntries(options, vecEntries)) {
        return kExitUsage;
    }
    const std::vector<std::string> vecShared = SharedArgs(vecArgs);
    std::vector<CRun> vecRuns;
    for (const FleetEntry& entry : vecEntries) {
        CRun run;
        run.entry = entry;
        run.view.strPort = entry.strPort;
        std::vector<std::string> vecRunArgs = vecShared;
        // Puts back for each run what SharedArgs took out: its own port, and the JSON and progress
        // output that Follow reads. The entry's own arguments come last.
        vecRunArgs.insert(vecRunArgs.end(), {"--json", "--progress-json", "--port-folder", "--port", entry.strPort});
        vecRunArgs.insert(vecRunArgs.end(), entry.vecArgs.begin(), entry.vecArgs.end());
        // Every run's command line is sound before the first one starts.
        const CommandLine line = ParseCommandLine(vecRunArgs);
        if (line.eCommand != ProgramCommand::Run) {
            const std::string strWhere = entry.nLine > 0
                                             ? options.strFleetFile + ": line " + std::to_string(entry.nLine)
                                             : "--port " + entry.strPort;
            Complain(strWhere + ": " + (line.strError.empty() ? "not an upgrade" : line.strError));
            return kExitUsage;
        }
        // The program's name goes in only now, as the arguments parsed above must not contain it.
        run.vecArgv = {strProgram};
        run.vecArgv.insert(run.vecArgv.end(), vecRunArgs.begin(), vecRunArgs.end());
        vecRuns.push_back(std::move(run));
    }

    CFleet fleet(vecRuns, options);
    fleet.Run();

    std::vector<FleetRunView> vecViews;
    for (const CRun& run : vecRuns) {
        vecViews.push_back(run.view);
        // Compares addresses, so run must be a reference into vecRuns; a copy would never match
        // the stopper.
        vecViews.back().bStoppedFleet = &run == fleet.Stopper();
    }
    std::FILE* pReport = options.bJson ? stderr : stdout;
    const std::string strComplaints = FormatFleetComplaints(vecViews);
    const std::string strStopped = fleet.Stopper()
                                       ? "The fleet stopped itself after " + fleet.Stopper()->view.strPort +
                                             " (exit code " + std::to_string(fleet.Stopper()->view.nExitCode) + ").\n"
                                       : std::string();
    platform::WriteTerminal(pReport, "\n" + FormatFleetSummary(vecViews) + (strComplaints.empty() ? "" : "\n") +
                                         strComplaints + (strStopped.empty() ? "" : "\n") + strStopped);
    if (options.bJson) {
        platform::WriteTerminal(stdout, FormatFleetJson(vecViews) + "\n");
    }
    // The run that stopped the fleet says how it ended, not the runs it kept
    // from starting.
    return fleet.Stopper() ? fleet.Stopper()->view.nExitCode : FleetExitCode(vecViews);
}
