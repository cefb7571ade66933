#pragma once
// Whole unattended runs of the program, in this process and on virtual time,
// against a simulated instrument whose line a test can watch and break: the
// power cut right after one of the host's writes, the program stopped dead
// there (its run in a child process that ends without unwinding), or the
// link dropped from there on. Then the runs a user would make next, and
// whether the instrument ends with what it started with.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/instrument.h"
#include "sim/state.h"
#include "support/scoped_folder.h"

namespace sweep {

// The two ways an upgrade carries the calibration across.
struct CaptureKind {
    const char* pszName;
    const char* pszProfile;
    bool bAllowChangeType;  // the package's AllowChangeType=Yes
    // The parameter blocks are carried whole; else only the records (Feature
    // Data, the serial number) are, and the new firmware's blocks hold its
    // factory values after any upgrade.
    bool bBlocksCarried;
};
inline constexpr CaptureKind kBlockCapture{"BlockCapture", "stalwart-8.30", true, true};
inline constexpr CaptureKind kSetupRecovery{"SetupRecovery", "stalwart-16.05", false, false};

enum class Fault { PowerCut, StoppedDead, LinkDropped };
const char* FaultName(Fault eFault);

enum class FollowUp {
    Yes,            // every question answered yes
    No,             // every question answered no
    Unanswered,     // no answers given
    EmptiedTempYes  // the temporary folder emptied first (a restart of the PC), then yes
};
const char* FollowUpName(FollowUp eFollowUp);

// One write of the host to the line.
struct HostWrite {
    std::string strBytes;
    bool bPacket = false;    // a firmware packet, not a command
    bool bAnswered = false;  // the host read something before its next write
};

// Where a fault strikes: right after the host's write of this index.
struct FaultPoint {
    size_t nWrite = 0;
    std::string strBytes;  // what the clean run wrote there
    std::string strWhat;   // the command as text, or "packet N"
};

// Every command exchange of a run (after its command is written, before its
// answer: the last write before the host reads) and every nth firmware
// packet.
std::vector<FaultPoint> FaultPoints(const std::vector<HostWrite>& vecWrites, size_t nPacketStride);

// What a run did, for the report.
struct RunRecord {
    std::string strWhat;  // the run's arguments that tell it apart
    int nExitCode = -1;   // -9: stopped dead
    std::string strOut;
    std::string strErr;
    SimState after;  // the instrument once the run had ended
    bool bCalibrationAsAtStart = false;
};

struct ChainResult {
    std::vector<RunRecord> vecRuns;
    std::vector<std::string> vecProblems;  // empty: the chain kept its promises
    std::string strDifference;             // of the end from the start
};

// The instrument's calibration as the upgrade must carry it: the NVRAM with
// its records (Feature Data, the serial number; the blocks where the kind
// carries them), the matrix and the kept line settings. Empty when the two
// agree, otherwise what differs (DescribeDifference).
std::string CalibrationDifference(const SimState& actual, const SimState& expected, const CaptureKind& kind);

// The ID a run's standard error tells the user to give to
// `sondrel --restore`, if any.
std::optional<std::string> RestoreIdNamed(const std::string& strErr);

// A copy of the upgrade package in a folder of its own, made ready for a
// capture kind; the chains of one test process share it.
class CSweepPackage {
public:
    explicit CSweepPackage(const CaptureKind& kind);
    const std::filesystem::path& Path() const { return m_path; }

private:
    CScopedFolder m_folder{"sweep_package"};
    std::filesystem::path m_path;
};

class CSweepChain {
public:
    static constexpr int kStoppedDeadExitCode = -9;
    // The follow-up runs a chain makes at most, after the first.
    static constexpr size_t kMaxFollowUpRuns = 4;

    CSweepChain(const CaptureKind& kind, const std::filesystem::path& package);
    ~CSweepChain();
    CSweepChain(const CSweepChain&) = delete;
    CSweepChain& operator=(const CSweepChain&) = delete;

    // One clean whole upgrade: the host's writes, and what went wrong with
    // it (empty when it completed with the calibration carried across).
    std::vector<HostWrite> RecordCleanUpgrade(std::vector<std::string>& vecProblems);
    // The fault at the point, then the follow-up.
    ChainResult Run(const FaultPoint& point, Fault eFault, FollowUp eFollowUp);

private:
    class CLinePort;
    struct Line;

    RunRecord RunHere(const std::string& strWhat, const std::vector<std::string>& vecArgs);
    RunRecord RunInChild(const std::string& strWhat, const std::vector<std::string>& vecArgs, std::string& strProblem);
    std::vector<std::string> ConnectionArgs();
    std::vector<std::string> AnswerArgs(bool bYes) const;
    void BetweenRuns();

    const CaptureKind m_kind;
    const std::filesystem::path m_package;
    std::filesystem::path m_folder;
    platform::CVirtualClock m_clock;
    std::unique_ptr<platform::CClockScope> m_pClockScope;
    std::unique_ptr<CSimInstrument> m_pInstrument;
    std::unique_ptr<Line> m_pLine;
};

// The fault points of one clean whole upgrade with the package (every 64th
// firmware packet); none, and what went wrong, when that upgrade did not
// complete with the calibration carried across.
std::vector<FaultPoint> CleanUpgradePoints(const CaptureKind& kind, const CSweepPackage& package,
                                           std::vector<std::string>& vecProblems);

// Every chain of one capture kind, fault and follow-up over the points;
// the failing chains, each with its point, described for the report.
std::vector<std::string> SweepFailures(const CaptureKind& kind, Fault eFault, FollowUp eFollowUp, size_t nPointStride,
                                       size_t& nChains);

}  // namespace sweep
