#include "app/program.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/batch/batch_presenter.h"
#include "app/records/certificate.h"
#include "app/records/certificate_check.h"
#include "session/archive_restore.h"
#include "backup/backup_lock.h"
#include "app/command_line.h"
#include "app/doctor.h"
#include "app/exit_codes.h"
#include "app/fleet/fleet_run.h"
#include "app/package_check.h"
#include "app/package_folder.h"
#include "app/fleet/progress_events.h"
#include "app/records/run_history.h"
#include "app/records/run_log.h"
#include "app/records/run_reason.h"
#include "app/run_stop.h"
#include "session/upgrade_app.h"
#include "app/verify/verify_run.h"
#include "app/wizard_assembly.h"
#include "backup/backup_file_names.h"
#include "backup/backup_place.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/lock_file.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_listing.h"
#include "platform/ports/port_map.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/terminal_output.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/presenter.h"
#include "platform/ports/transcript_port.h"
#include "platform/utc_time.h"
#include "platform/version_info.h"
#include "sim/sim_port.h"
#include "session/backup_origin.h"
#include "backup/capture_archive.h"
#include "backup/leftover_check.h"
#include "session/pending_capture.h"

namespace {

constexpr const char* kSimulatedPort = "COM1";
// A running Stalwart whose upgrade to the sample package carries its setup
// across, without a question.
constexpr const char* kDefaultSimProfile = "stalwart-16.05";

// Why the run stops, for its result: what it complained of last, unless a
// message box or its outcome's details say it better.
std::string g_strReason;
// A fleet's run: what it says goes to its parent as progress events.
bool g_bProgressEvents = false;

void TellTheFleet(const ProgressEvent& event) { platform::WriteTerminal(stderr, FormatProgressEvent(event) + "\n"); }

void Complain(const std::string& strText) {
    g_strReason = strText;
    if (g_bProgressEvents) {
        TellTheFleet({ProgressKind::Said, strText, {}, 0});
        return;
    }
    platform::WriteTerminal(stderr, "sondrel: " + strText + "\n");
}

std::string LastErrorText() { return platform::SystemMessageText(platform::GetLastError()); }

std::string VersionText() {
    CUpgradeApp app;
    app.ReadVersionResource();
    return "sondrel " + app.m_strProductVersion + " (" + app.m_strProductName + ")";
}

// Paths given on the command line are the caller's, not the package's.
std::string FromCallersDirectory(const std::string& strPath, const std::string& strCallersDirectory) {
    if (strPath.empty() || strPath.front() == '/' || strCallersDirectory.empty()) {
        return strPath;
    }
    return strCallersDirectory + "/" + strPath;
}

// The instrument of --simulate: the one named, or by default one that talks
// at the package's default rate, so the wizard's first Connect finds it.
std::string SimTarget(const ProgramOptions& options, const CUpgradeApp& app) {
    if (!options.strSimProfile.empty()) {
        return "sim://" + options.strSimProfile;
    }
    std::string strTarget = std::string("sim://") + kDefaultSimProfile;
    if (app.m_nBaudRate > 0) {
        strTarget += "?baud=" + std::to_string(app.m_nBaudRate);
    }
    return strTarget;
}

// The run's own texts say only that no instrument answered or that the
// upgrade stopped; a network port whose connection failed says why, and a
// host name that does not resolve, a server that refused or reset the
// connection, or one that never took up the com-port option, is named for
// that instead.
std::string WithPortFailure(const std::string& strProblem, const std::string& strComName) {
    constexpr std::string_view kScheme = "rfc2217://";
    const std::string strTarget = platform::CPortMap::Instance().Resolve(strComName);
    if (strTarget.rfind(kScheme, 0) != 0) {
        return strProblem;
    }
    const uint32_t nError = platform::Rfc2217ConnectionError(strTarget.substr(kScheme.size()));
    if (platform::IsNameNotResolved(nError)) {
        return platform::UnresolvedNameText(strTarget.substr(kScheme.size()), nError);
    }
    const std::string strReason = platform::SystemMessageText(nError);
    switch (nError) {
        case 0: return strProblem;
        case platform::ERROR_CONNECTION_REFUSED: return strTarget + " refused the connection: " + strReason;
        case platform::ERROR_CONNECTION_RESET: return "the connection to " + strTarget + " was reset: " + strReason;
        case platform::ERROR_NO_COM_PORT_OPTION: return strTarget + ": " + strReason;
        case platform::ERROR_ACCESS_DENIED:
            if (const std::string strSeen = platform::Rfc2217SignatureSeen(strTarget.substr(kScheme.size()));
                !strSeen.empty()) {
                return strProblem + ": the server at " + strTarget + " is \"" + strSeen +
                       "\", whose clock runs at another speed than this program's; give the program the same "
                       "--speed";
            }
            return strProblem + ": " + strReason;
        default: return strProblem + ": " + strReason;
    }
}

// What the engine would take for a leftover backup file.
bool BackupFileThere(const std::string& strPath) {
    platform::CFile file(platform::FileTrust::OwnOnly);
    return file.Open(strPath, platform::FileOpenMode::ReadShared);
}

// The connection page lists COM names only: a device it lists goes under its
// name there, another port gets the first name that stands for nothing else.
// Texts name the port as the user gave it.
bool PortNameOnThePage(const std::string& strPort, std::string& strComName) {
    platform::CPortMap& ports = platform::CPortMap::Instance();
    if (platform::CPortMap::ComNumber(strPort) > 0) {
        strComName = platform::CPortMap::NormalizeName(strPort);
        return true;
    }
    for (const platform::PortListing& port : platform::ListPorts(ports)) {
        if (port.bDevice && port.strTarget == strPort) {
            strComName = port.strName;
            ports.SetShownName(strComName, strPort);
            return true;
        }
    }
    for (int n = 1; n <= platform::CPortMap::kLastComNumber; ++n) {
        const std::string strName = "COM" + std::to_string(n);
        if (!ports.Exists(strName)) {
            ports.Bind(strName, strPort);
            ports.SetShownName(strName, strPort);
            strComName = strName;
            return true;
        }
    }
    return false;
}

// What the instrument lacks after a run that changed it, and where its
// backups are, on standard error.
void ReportIncomplete(const CUpgradeApp& app) {
    const UpgradeOutcome& outcome = app.m_outcome;
    Complain(OutcomeHeadline(outcome, app.m_bRestoreOnly));
    std::string strDetails = OutcomeDetails(outcome);
    for (size_t nStart = 0; nStart < strDetails.size();) {
        const size_t nEnd = strDetails.find('\n', nStart);
        Complain(strDetails.substr(nStart, nEnd - nStart));
        nStart = nEnd == std::string::npos ? strDetails.size() : nEnd + 1;
    }
    g_strReason = strDetails;
}

// With --restore, the archived set is made ready for the run.
bool StartRestore(CUpgradeApp& app, const ProgramOptions& options) {
    std::string strProblem;
    if (!options.strRestoreId.empty() && !PrepareRestore(app, options.strRestoreId, strProblem)) {
        Complain(strProblem);
        return false;
    }
    return true;
}

// The exit code of a run that reached its finish page.
int FinishedExitCode(const CUpgradeApp& app) {
    return WizardEndCode(app.m_outcome, app.m_bRestoreStarted, WizardEnd::Finished);
}

int RunInWindow(CUpgradeApp& app, const ProgramOptions& options, platform::CPresenter* pPresenter,
                const std::string& strWindowError, bool& bStoppedUpgrade) {
    if (!pPresenter) {
        Complain(strWindowError + "; --batch runs the wizard without one");
        return kExitFailed;
    }
    if (!StartRestore(app, options)) {
        return kExitFailed;
    }
    // A stop before the upgrade cancels the wizard; one during it is told on
    // the progress page, and a second ends it with the backups kept.
    CRunStop stop(CRunStop::TellOnTheProgressPage);
    bool bCancelled = false;
    pPresenter->SetCancelCheck([&stop, &bCancelled] { return bCancelled = bCancelled || stop.CancelRequested(); });
    // After a fatal message the wizard unwinds before the program ends, so
    // its log is written.
    platform::CExitRecorder exit([](uint32_t) { platform::CModalLoop::EndAll(-1); });
    const intptr_t nResult = RunUpgradeWizard(app);
    TidyUnstartedRestore(app);
    bStoppedUpgrade = stop.StoppedUpgrade();
    if (bStoppedUpgrade) {
        NotePendingCapture(app);
    }
    // The window says how the run ended in its boxes and pages; the exit
    // code says the same as an unattended run's would.
    const bool bCancelledHere = bCancelled || bStoppedUpgrade || nResult == platform::kIdCancel;
    return WizardEndCode(app.m_outcome, app.m_bRestoreStarted,
                         exit.Exited() && !bStoppedUpgrade ? WizardEnd::Failed
                         : bCancelledHere                  ? WizardEnd::Cancelled
                         : nResult == platform::kIdFinish  ? WizardEnd::Finished
                                                           : WizardEnd::Failed);
}

// A question about a leftover file needs its answer before the instrument
// is touched: the run cannot stop half-way to ask. False, and said, when one
// is there without its answer.
bool LeftoversAnswered(ProgramOptions& options, const std::string& strComName) {
    struct Leftover {
        const char* pszFileName;
        const char* pszWhat;
        const char* pszQuestion;
        std::optional<bool>& bAnswer;
    };
    for (const Leftover& leftover :
         {Leftover{kCalibrationFileName, "calibration", "leftover-calibration", options.bLeftoverCalibration},
          Leftover{kTransformFileName, "transformation matrix", "leftover-transform", options.bLeftoverTransform}}) {
        const std::string strPath = platform::GetTempPath() + leftover.pszFileName;
        // The working copy of a pending capture is that capture: one answer
        // stands for both.
        if (!leftover.bAnswer && options.bArchivedCapture &&
            IsCopyOfPendingCapture(strPath, CCaptureArchive::For(IsSimulatedPort(strComName)))) {
            leftover.bAnswer = options.bArchivedCapture;
        }
        if (!leftover.bAnswer && options.strRestoreId.empty() && BackupFileThere(strPath)) {
            const std::optional<BackupIdentity> identity = LeftoverIdentity(strPath);
            Complain(std::string("a ") + leftover.pszWhat + " backup file of an incomplete upgrade is there (" +
                     strPath + ", " +
                     (identity ? "of " + DescribeIdentity(*identity) : std::string("of unknown origin")) +
                     "): say whether the upgrade is to use it with --answer " + leftover.pszQuestion +
                     "=yes (an upgrade just failed) or --answer " + leftover.pszQuestion + "=no (old data)");
            return false;
        }
    }
    return true;
}

// Everything that would stop the run is found before the instrument is
// touched: the package, the port, the leftovers and where the backup files
// go. An exit code when the run cannot go on; the page's COM name otherwise.
std::optional<int> RefuseBeforeTheInstrument(CUpgradeApp& app, ProgramOptions& options, std::string& strComName) {
    if (const std::string strWarning = PackageStartWarning(app, options); g_bProgressEvents && !strWarning.empty()) {
        TellTheFleet({ProgressKind::Said, "warning: " + strWarning, {}, 0});
    }
    if (const std::string strProblems = ReportPackageAtStart(app, options, g_bProgressEvents ? nullptr : stderr);
        !strProblems.empty()) {
        if (g_bProgressEvents) {
            TellTheFleet({ProgressKind::Said, strProblems, {}, 0});
        }
        g_strReason = strProblems;
        return kExitFailed;
    }
    if (!PortNameOnThePage(options.strPort, strComName)) {
        Complain("no COM name is free for " + options.strPort);
        return kExitFailed;
    }
    if (const std::string strProblem = SimulatorOnlyProblem(app, strComName, options.strPort); !strProblem.empty()) {
        Complain(strProblem);
        g_strReason = strProblem;
        return kExitFailed;
    }
    // A leftover that is not what it claims is set aside and named, and the
    // instrument is captured afresh: nothing asks about it.
    if (options.strRestoreId.empty()) {
        for (const std::string& strText : ScreenLeftoverFiles(
                 platform::GetTempPath() + kCalibrationFileName, platform::GetTempPath() + kTransformFileName,
                 CCaptureArchive::For(IsSimulatedPort(strComName)).Root())) {
            Complain(strText);
        }
    }
    if (!LeftoversAnswered(options, strComName)) {
        return kExitFailed;
    }
    const std::string strPlaceProblem = BackupPlaceProblem(platform::GetTempPath() + kCalibrationFileName,
                                                           platform::GetTempPath() + kTransformFileName);
    if (!strPlaceProblem.empty()) {
        Complain(strPlaceProblem);
        return kExitFailed;
    }
    if (!StartRestore(app, options)) {
        return kExitFailed;
    }
    return std::nullopt;
}

// The end of a run whose upgrade a stop of the user's cut short.
int StoppedUpgradeCode(CUpgradeApp& app) {
    const UpgradeOutcome& outcome = app.m_outcome;
    // The engine's box has said it when the stop cut an exchange short.
    if (!outcome.bStoppedByUser) {
        Complain("stopped during the upgrade; the backup files stay in " + platform::GetTempPath() +
                 " and the next run recovers the instrument");
    }
    NotePendingCapture(app);
    const int nCode = WizardEndCode(outcome, app.m_bRestoreStarted, WizardEnd::Cancelled);
    if (nCode == kExitCancelled) {
        // The calibration file is the run's own once its capture is archived.
        DiscardRunsOwnCapture(app, (app.m_bSaveCalibration || app.m_bSetupRecovery) &&
                                       !app.m_outcome.strArchiveId.empty() && !app.m_bPendingTaken);
        return nCode;
    }
    ReportIncomplete(app);
    return nCode;
}

int RunUnattended(CUpgradeApp& app, const ProgramOptions& givenOptions, bool& bStoppedUpgrade) {
    ProgramOptions options = givenOptions;
    std::string strComName;
    if (const std::optional<int> nRefused = RefuseBeforeTheInstrument(app, options, strComName)) {
        return *nRefused;
    }

    app.m_bArchivedCaptureUnanswered = !options.bArchivedCapture;
    // The pages end the program after a fatal message; here the end is held
    // until the wizard has unwound, so the run can say how it ended.
    platform::CExitRecorder exit([](uint32_t) { platform::CModalLoop::EndAll(-1); });
    CRunStop stop([](const std::string& strText) { Complain(strText); });
    // With --json, standard output holds the JSON object alone.
    CBatchPresenter presenter(options, strComName, options.bJson ? stderr : stdout, stderr,
                              [&stop] { return stop.CancelRequested(); });
    presenter.Status(app.m_strTitle);
    const intptr_t nResult = RunUpgradeWizard(app);
    TidyUnstartedRestore(app);
    const UpgradeOutcome& outcome = app.m_outcome;
    bStoppedUpgrade = stop.StoppedUpgrade();
    if (stop.StoppedUpgrade()) {
        return StoppedUpgradeCode(app);
    }

    switch (presenter.GetOutcome()) {
        case CBatchPresenter::Outcome::NotConnected:
            Complain(WithPortFailure(presenter.Problem(), strComName));
            return kExitNotConnected;
        case CBatchPresenter::Outcome::Cancelled: return kExitCancelled;
        case CBatchPresenter::Outcome::Stuck: Complain(presenter.Problem()); return kExitFailed;
        case CBatchPresenter::Outcome::Running: break;
    }
    if (exit.Exited()) {
        Complain(WithPortFailure("the upgrade ended after the message above", strComName));
        const int nCode = WizardEndCode(outcome, app.m_bRestoreStarted, WizardEnd::Failed);
        if (nCode != kExitFailed) {
            ReportIncomplete(app);
        }
        if (!presenter.LastMessage().empty()) {
            g_strReason = presenter.LastMessage();
        }
        return nCode;
    }
    // A stop that cut the reading of the instrument short: nothing changed.
    if (nResult == platform::kIdCancel && stop.Stopped()) {
        presenter.Status("cancelled");
        return kExitCancelled;
    }
    if (nResult != platform::kIdFinish || !presenter.Finished()) {
        Complain(WithPortFailure("the wizard ended before its finish page", strComName));
        if (!presenter.LastMessage().empty()) {
            g_strReason = presenter.LastMessage();
        }
        return kExitFailed;
    }
    const int nCode = FinishedExitCode(app);
    if (nCode != kExitCompleted) {
        ReportIncomplete(app);
        return nCode;
    }
    presenter.Status(app.m_bRestoreOnly ? "restored and verified" : "completed");
    return nCode;
}

// The finish page names the certificate as the run stands there; the end of
// the run writes it again over it, with the finished log.
std::string FinishPageCertificate(const CUpgradeApp& app, const std::string& strStartedUtc, const std::string& strRun) {
    const int nExitCode = FinishedExitCode(app);
    RunFacts facts = CollectRunFacts(app, app.m_strPortName, nExitCode);
    facts.strStartedUtc = strStartedUtc;
    facts.strOutcome = RunOutcomeText(app, nExitCode, false);
    facts.strLog = app.m_strLogPath;
    std::string strProblem;
    return WriteRunCertificate(app, facts, strRun, false, strProblem);
}

// Every run kept, newest first.
int ListHistory(const ProgramOptions& options) {
    std::vector<HistoryRecord> vecRecords;
    std::string strProblem;
    if (!CRunHistory().Read(options.strSerialFilter, vecRecords, strProblem)) {
        Complain(strProblem);
        return kExitFailed;
    }
    // A listing waits for its reader (a pager, a pipe): it has no instrument
    // to keep waiting, and a part of it would read as the whole.
    const std::string strText = options.bJson ? FormatHistoryJson(vecRecords) + "\n" : FormatHistory(vecRecords);
    return std::fwrite(strText.data(), 1, strText.size(), stdout) == strText.size() && std::fflush(stdout) == 0
               ? kExitCompleted
               : kExitFailed;
}

// Ends a capture's pending state without writing it, and keeps a log of it.
int RetireCapture(const ProgramOptions& options) {
    const std::string& strId = options.strRetireId;
    std::optional<ArchivedSet> set;
    CCaptureArchive archive;
    for (const bool bSimulated : {false, true}) {
        if (!set) {
            archive = CCaptureArchive::For(bSimulated);
            set = archive.Find(strId);
        }
    }
    if (!set) {
        Complain("no archived capture \"" + strId + "\" in " + CCaptureArchive().Root() +
                 " (sondrel --archive lists them)");
        return kExitFailed;
    }
    std::string strError;
    if (!archive.Retire(*set, options.strRetireReason, strError)) {
        Complain(strError);
        return kExitFailed;
    }
    const std::string strText = "retired " + DescribeArchivedSet(*set) + ": " + options.strRetireReason;
    CRunLog log;
    std::string strLogProblem;
    if (log.Begin(strLogProblem)) {
        RunFacts facts;
        facts.strArchiveId = set->strId;
        facts.strOutcome = strText;
        log.Finish(facts);
    }
    std::printf("%s\n", strText.c_str());
    return kExitCompleted;
}

// The simulated instruments and the transcript's hold on the port map go
// before the clock they live on.
struct CPortBackendsTeardown {
    ~CPortBackendsTeardown() {
        platform::CPortMap::Instance().SetOpenWrapper({});
        platform::CPortMap::Instance().RefuseDevices(false);
        platform::SetRfc2217RequiredSignature({});
        ResetSharedSimInstruments();
    }
};

// A faster clock cuts every wait and time-out short: it is for a simulated
// instrument only, in the program or behind sondrel-sim at the same speed.
// Empty when the run may go on.
std::string HoldToTheSimulatedInstrument(const ProgramOptions& options) {
    if (options.dSpeedFactor == 1.0) {
        return {};
    }
    platform::CPortMap::Instance().RefuseDevices(true);
    const std::string strSignature = platform::Rfc2217SimulatorSignature(options.dSpeedFactor);
    platform::SetRfc2217RequiredSignature(strSignature);
    const std::string strScheme = "rfc2217://";
    if (options.bSimulate || options.strPort.rfind(strScheme, 0) != 0) {
        return {};
    }
    const std::string strHostPort = options.strPort.substr(strScheme.size());
    if (platform::OpenRfc2217Port(strHostPort) || platform::GetLastError() != platform::ERROR_ACCESS_DENIED) {
        return {};  // a server that cannot be reached is the run's to report
    }
    const std::string strSeen = platform::Rfc2217SignatureSeen(strHostPort);
    const std::string strSpeed = strSignature.substr(strSignature.find('=') + 1);
    return "--speed " + strSpeed + " is for sondrel-sim --speed " + strSpeed + ", and the server at " +
           options.strPort + (strSeen.empty() ? " gives no signature" : " says it is \"" + strSeen + "\"");
}

// The commands that answer at once, with no instrument, port or package;
// none for those that go on.
std::optional<int> AnswerAlone(const CommandLine& commandLine) {
    switch (commandLine.eCommand) {
        case ProgramCommand::Help: std::fputs(ProgramUsage().c_str(), stdout); return kExitCompleted;
        case ProgramCommand::Version: std::printf("%s\n", VersionText().c_str()); return kExitCompleted;
        case ProgramCommand::ListArchive: {
            const CCaptureArchive archive;
            std::fputs(FormatArchiveListing(archive.List(), archive.Root()).c_str(), stdout);
            // Kept apart, and said so: no simulated capture is a real instrument's.
            const CCaptureArchive simulated = CCaptureArchive::For(true);
            if (const std::vector<ArchivedSet> sets = simulated.List(); !sets.empty()) {
                std::fputs(("\nSimulated instruments:\n" + FormatArchiveListing(sets, simulated.Root())).c_str(),
                           stdout);
            }
            return kExitCompleted;
        }
        case ProgramCommand::RetireCapture: return RetireCapture(commandLine.options);
        case ProgramCommand::History: return ListHistory(commandLine.options);
        case ProgramCommand::Report: return ReportCertificate(commandLine.options.strReportId);
        case ProgramCommand::CheckReport: return CheckCertificate(commandLine.options.strCheckedReport);
        case ProgramCommand::UsageError:
            std::fprintf(stderr, "sondrel: %s\nTry \"sondrel --help\".\n", commandLine.strError.c_str());
            return kExitUsage;
        case ProgramCommand::Run:
        case ProgramCommand::ListPorts:
        case ProgramCommand::Doctor:
        case ProgramCommand::Verify: break;
    }
    return std::nullopt;
}

// The package folder becomes the working directory: the one given, or the
// one chosen in the window. Paths given on the command line stay the
// caller's. An exit code when the run cannot go on.
std::optional<int> EnterPackageFolder(ProgramOptions& options, const platform::CPresenter* pWindow) {
    if (options.bChooseDirectory && pWindow) {
        InitialiseToolkit();
        const std::optional<std::string> strChosen = AskForPackageFolder();
        if (!strChosen) {
            // Nothing opened, nothing logged: a cancel, as the wizard's is.
            return kExitCancelled;
        }
        options.strDirectory = *strChosen;
    }
    if (!options.strDirectory.empty()) {
        const std::string strCallers = platform::GetCurrentDirectory();
        options.strPortMapFile = FromCallersDirectory(options.strPortMapFile, strCallers);
        options.strTranscriptFile = FromCallersDirectory(options.strTranscriptFile, strCallers);
        if (!platform::SetCurrentDirectory(options.strDirectory)) {
            Complain("cannot work in the package folder " + options.strDirectory + ": " + LastErrorText());
            return kExitFailed;
        }
    }
    return std::nullopt;
}

// What the run's end leaves: its log finished, its certificate, its record
// in the history, and unattended the lines that name them.
void RecordRunEnd(const CUpgradeApp& app, const ProgramOptions& options, RunFacts& facts, CRunLog& log,
                  const std::string& strRunName, bool bInHistory, const CRunHistory& history) {
    if (!log.Path().empty() && log.Finish(facts)) {
        facts.strLog = log.Path();
    }
    std::string strCertificateProblem;
    facts.strCertificate = WriteRunCertificate(app, facts, strRunName, true, strCertificateProblem);
    if (!strCertificateProblem.empty()) {
        Complain(strCertificateProblem);
    }
    std::string strHistoryProblem;
    if (bInHistory && !history.End(strRunName, FormatRunJson(facts), strHistoryProblem)) {
        Complain(strHistoryProblem);
    }
    if (options.bBatch) {
        if (g_bProgressEvents) {
            if (!facts.strCertificate.empty()) {
                TellTheFleet({ProgressKind::Step, "certificate: " + facts.strCertificate, {}, 0});
            }
            TellTheFleet({ProgressKind::End, facts.strLog, {}, facts.nExitCode});
        } else if (!facts.strCertificate.empty()) {
            platform::WriteTerminal(stderr, "* certificate: " + facts.strCertificate + "\n");
        }
        if (!facts.strLog.empty() && !g_bProgressEvents) {
            platform::WriteTerminal(options.bJson ? stderr : stdout, "* log: " + facts.strLog + "\n");
        }
        if (options.bJson) {
            platform::WriteTerminal(stdout, FormatRunJson(facts) + "\n");
        }
    }
}

// One instrument's run, in the window or unattended, kept in its log and the
// history from before anything is sent: a run that dies leaves its record.
int RunAndRecord(const ProgramOptions& options, platform::CPortMap& ports,
                 std::shared_ptr<platform::CTranscript> pTranscript, platform::CPresenter* pWindow,
                 const std::string& strWindowError) {
    // Every run keeps its log, with a wire record of its own beside the
    // transcript asked for.
    CRunLog log;
    std::string strLogProblem;
    const int64_t nStartedSeconds = platform::GetCalendarSeconds();
    const std::string strStartedUtc = platform::FormatUtc(nStartedSeconds, false);
    const CRunHistory history;
    const std::string strRunName = RunName(nStartedSeconds, platform::GetCurrentProcessId());
    std::string strHistoryProblem;
    const bool bInHistory = history.Begin(strRunName, strStartedUtc, options.strPort, strHistoryProblem);
    if (!bInHistory) {
        Complain(strHistoryProblem);
    }
    if (!log.Begin(strLogProblem, strStartedUtc)) {
        Complain(strLogProblem);
    }
    const std::shared_ptr<platform::CTranscript> pLogWire = log.StartTranscript();
    for (const std::shared_ptr<platform::CTranscript>& pWire : {pTranscript, pLogWire}) {
        if (pWire) {
            pWire->Install(ports);
        }
    }

    InitialiseToolkit();
    CUpgradeApp app;
    app.ReadConfiguration();
    HoldToSimulatorsForPackage(app, options.dSpeedFactor);
    for (const std::shared_ptr<platform::CTranscript>& pWire : {pTranscript, pLogWire}) {
        if (pWire) {
            pWire->SetSecret(app.m_strAccessWord);
        }
    }
    if (options.bSimulate) {
        ports.Bind(kSimulatedPort, SimTarget(options, app));
    }
    app.m_strLogPath = log.Path();
    log.SetInstrumentSerial(
        [&app] { return app.m_nSerialNumber >= 0 ? std::to_string(app.m_nSerialNumber) : std::string(); });
    if (!options.bBatch) {
        app.m_fnWriteCertificate = [&] { return FinishPageCertificate(app, strStartedUtc, strRunName); };
        app.m_fnInstrumentHistory = [&app] { return InstrumentHistoryText(app); };
    }
    bool bStoppedUpgrade = false;
    g_strReason.clear();
    const int nExitCode = options.bBatch ? RunUnattended(app, options, bStoppedUpgrade)
                                         : RunInWindow(app, options, pWindow, strWindowError, bStoppedUpgrade);

    RunFacts facts = CollectRunFacts(app, options.bBatch ? options.strPort : app.m_strPortName, nExitCode);
    facts.strStartedUtc = strStartedUtc;
    facts.strOutcome = RunOutcomeText(app, nExitCode, bStoppedUpgrade);
    if (nExitCode != kExitCompleted && nExitCode != kExitCancelled) {
        facts.strReason = ReasonLine(g_strReason);
    }
    facts.strStops = StopSignalsText();
    facts.vecTerminalLosses = platform::TerminalLosses();
    facts.strTerminal = platform::TerminalRecord();
    ports.SetOpenWrapper({});
    pTranscript.reset();
    RecordRunEnd(app, options, facts, log, strRunName, bInHistory, history);
    return nExitCode;
}

// What the command does once the ports are there: the doctor's checks, the
// port table, a verify, or the run.
int RunOnThePorts(ProgramCommand eCommand, const ProgramOptions& options, platform::CPortMap& ports,
                  platform::CPresenter* pWindow, const std::string& strWindowError) {
    std::string strError;
    if (!options.strPortMapFile.empty() && !ports.LoadMapFile(options.strPortMapFile, strError)) {
        Complain(strError);
        return kExitFailed;
    }
    if (eCommand == ProgramCommand::Doctor) {
        return RunDoctor(ports, options);
    }
    if (eCommand == ProgramCommand::ListPorts) {
        if (options.bSimulate) {
            ports.Bind(kSimulatedPort, SimTarget(options, CUpgradeApp()));
        }
        std::fputs(platform::FormatPortTable(platform::ListPorts(ports), ports).c_str(), stdout);
        return kExitCompleted;
    }
    std::shared_ptr<platform::CTranscript> pTranscript;
    if (!options.strTranscriptFile.empty()) {
        std::string strReason;
        pTranscript = platform::CTranscript::Create(options.strTranscriptFile, &strReason);
        if (!pTranscript) {
            Complain("cannot write the transcript " + options.strTranscriptFile + ": " + strReason);
            return kExitFailed;
        }
    }
    // A verify only reads: it keeps no log, and its wire record is the transcript asked for.
    if (eCommand == ProgramCommand::Verify) {
        return RunVerify(options, pTranscript, [&](const CUpgradeApp& app) {
            if (options.bSimulate) {
                ports.Bind(kSimulatedPort, SimTarget(options, app));
            }
        });
    }
    return RunAndRecord(options, ports, std::move(pTranscript), pWindow, strWindowError);
}

}  // namespace

int RunProgram(const std::vector<std::string>& vecArgs, const WindowPresenterFactory& fnMakeWindow,
               platform::CClock* pClock) {
    const CommandLine commandLine = ParseCommandLine(vecArgs);
    if (const std::optional<int> nAnswered = AnswerAlone(commandLine)) {
        return *nAnswered;
    }
    ProgramOptions options = commandLine.options;
    if (IsFleetRun(options)) {
        return RunFleet(vecArgs, options, platform::GetModuleFileName());
    }
    g_bProgressEvents = options.bProgressJson && commandLine.eCommand == ProgramCommand::Run;
    if (options.bSamplePackage) {
        options.strDirectory = SamplePackageFolder();
        if (options.strDirectory.empty()) {
            Complain("the sample package is not installed beside the program");
            return kExitFailed;
        }
    }

    platform::CRealClock clock(options.dSpeedFactor);
    platform::CClockScope clockScope(pClock ? *pClock : clock);
    // The window comes first: the package folder may be asked for in it.
    // Listing the ports needs none.
    std::string strWindowError;
    const bool bWindow = !options.bBatch && fnMakeWindow && commandLine.eCommand == ProgramCommand::Run;
    const std::unique_ptr<platform::CPresenter> pWindow = bWindow ? fnMakeWindow(clock, strWindowError) : nullptr;
    if (const std::optional<int> nEnded = EnterPackageFolder(options, pWindow.get())) {
        return *nEnded;
    }

    // Held until the program ends, so no other run takes or refuses these
    // backup files meanwhile. Listing the ports touches none of them.
    platform::CLockFile backupLock;
    std::string strLockProblem;
    // From here on a closed terminal or a stop signal ends the run in order,
    // with its log finished.
    if (commandLine.eCommand == ProgramCommand::Run) {
        platform::CatchStopSignals();
        if (options.bBatch) {
            platform::ResetTerminalOutput();
            platform::KeepTerminalRecord();
        }
    }
    if (commandLine.eCommand == ProgramCommand::Run &&
        !HoldBackupFiles(options.bPortFolder, options.strPort, backupLock, strLockProblem)) {
        Complain(strLockProblem);
        return kExitFailed;
    }

    CPortBackendsTeardown leftovers;
    // One connection to a network port for the whole run.
    const platform::CRfc2217SessionScope networkSessions;
    platform::CPortMap& ports = platform::CPortMap::Instance();
    platform::RegisterRfc2217Scheme();
    RegisterSimScheme();
    const bool bLooksOnly =
        commandLine.eCommand == ProgramCommand::ListPorts || commandLine.eCommand == ProgramCommand::Doctor;
    if (const std::string strProblem = !bLooksOnly ? HoldToTheSimulatedInstrument(options) : std::string();
        !strProblem.empty()) {
        Complain(strProblem);
        return kExitUsage;
    }
    return RunOnThePorts(commandLine.eCommand, options, ports, pWindow.get(), strWindowError);
}
