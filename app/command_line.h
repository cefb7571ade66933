#pragma once
// The program's command line: the wizard in a window or unattended, the
// package folder, the built-in simulated instrument, the port map and the
// wire transcript, and what an unattended run does in place of a person.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProgramOptions {
    bool bBatch = false;
    std::string strDirectory;  // empty: the working directory
    // The window asks for the package folder (a folder chooser).
    bool bChooseDirectory = false;
    // The sample package installed with the program; only with --simulate.
    bool bSamplePackage = false;
    bool bSimulate = false;
    std::string strSimProfile;  // a sim target; empty: the default instrument
    double dSpeedFactor = 1.0;
    std::string strPortMapFile;
    std::string strTranscriptFile;

    // ---- the unattended run
    std::string strPort = "COM1";  // a COM name, a device path or a scheme target
    std::optional<int32_t> nBaudRate;
    std::optional<int32_t> nParity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::optional<int32_t> nStopBits;  // 0 one, 2 two
    bool bAutoDetect = false;
    std::optional<int32_t> nDownloadRate;
    // The answers to the wizard's three questions.
    std::optional<bool> bUpToDate;
    std::optional<bool> bLeftoverTransform;
    std::optional<bool> bLeftoverCalibration;
    // Whether the instrument's pending capture in the archive goes back.
    std::optional<bool> bArchivedCapture;
    // One JSON object of the run's facts at the end, on standard output.
    bool bJson = false;
    // The report as progress events, for a fleet's parent (progress_events.h).
    bool bProgressJson = false;

    // An archived capture to write back instead of an upgrade; empty: none.
    std::string strRestoreId;
    // --archive --retire ID --reason TEXT: the capture's pending state ends
    // without a write.
    std::string strRetireId;
    std::string strRetireReason;

    // ---- many instruments at once: a fleet run of single runs
    std::vector<std::string> vecPorts;  // every --port, in order
    std::string strFleetFile;           // the table of instruments; empty: none
    int32_t nJobs = 0;                  // runs at a time; 0: all
    // The first N runs go alone; the others start only when every one of
    // them completed. 0: none.
    int32_t nCanary = 0;
    // No new run starts once a run ended failed, incomplete or left changed.
    bool bStopOnFailure = false;
    // The backup files go to the port's own folder, as in a fleet's runs.
    bool bPortFolder = false;

    // --history --serial S: that instrument's runs alone.
    std::string strSerialFilter;

    // --report ID: the certificates of the archived capture's runs, again;
    // --check-report FILE: whether a certificate was changed.
    std::string strReportId;
    std::string strCheckedReport;

    bool operator==(const ProgramOptions&) const = default;
};

enum class ProgramCommand {
    Run,
    Help,
    Version,
    ListArchive,
    RetireCapture,
    ListPorts,
    Verify,
    Doctor,
    History,
    Report,
    CheckReport,
    UsageError
};

struct CommandLine {
    ProgramCommand eCommand = ProgramCommand::Run;
    ProgramOptions options;
    std::string strError;  // what is wrong, for a usage error
};

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& vecArgs);
std::string ProgramUsage();
