/*
 * Plays whole upgrades against a simulated instrument on a virtual clock and breaks each at a
 * chosen moment. A clean run first records the host's writes, and FaultPoints turns these into
 * places to strike. For each chosen place a fresh CSweepChain repeats the run, strikes the fault
 * right after the write with the same index, makes the follow-up runs and compares the calibration
 * with the one at the start. The chain and the ports it opens share one Line, which holds the
 * recording, the write count and the armed fault, so it has to be set up before a run begins.
 * Chains must live one after another, since each binds the same port name in the process-wide port
 * map.
 */
#include "sweep_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "app/exit_codes.h"
#include "app/program.h"
#include "platform/last_error.h"
#include "platform/ports/comm_port.h"
#include "platform/ports/port_map.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/timers.h"
#include "sim/boot_code.h"
#include "sim/exchange_log.h"
#include "sim/profiles.h"
#include "sim/server/state_text.h"
#include "support/descriptor_wait.h"
#include "support/env_scope.h"
#include "support/scoped_folder.h"
#include "support/working_directory.h"

namespace sweep {

namespace {

constexpr const char* kPortName = "COM1";
// A person's pause between two runs: long enough for every time-out of the
// instrument to have passed.
constexpr uint64_t kPauseMillis = 60'000;
// What a stopped program's last bytes may still do in the instrument
// before its state is taken: a serial port's close lets them go out, and the
// instrument goes on with them, its answers going nowhere.
constexpr uint64_t kAfterDeathMillis = 10'000;
// Longer than any whole run takes; a child still going then hangs.
constexpr int kChildGiveUpMillis = 120'000;

// A file that cannot be opened reads as empty text, so callers see no error here.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard output and error into files for a scope, and back.
class CCapturedStreams {
public:
    // Text already waiting in the stdio buffers belongs to the test's own output; without the
    // flush it would come out later, into the run's files.
    CCapturedStreams(const std::filesystem::path& out, const std::filesystem::path& err) {
        std::fflush(stdout);
        std::fflush(stderr);
        m_nSavedOut = ::dup(STDOUT_FILENO);
        m_nSavedErr = ::dup(STDERR_FILENO);
        Redirect(out, STDOUT_FILENO);
        Redirect(err, STDERR_FILENO);
    }
    // Flushes first, while the descriptors still lead to the files; otherwise the run's last
    // buffered text would land on the test's output.
    ~CCapturedStreams() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_nSavedOut, STDOUT_FILENO);
        ::dup2(m_nSavedErr, STDERR_FILENO);
        ::close(m_nSavedOut);
        ::close(m_nSavedErr);
    }
    // A copy would restore and close the same saved descriptors a second time.
    CCapturedStreams(const CCapturedStreams&) = delete;
    CCapturedStreams& operator=(const CCapturedStreams&) = delete;

    // Truncates the file, so it holds the output of one run only. It is static because the child
    // process redirects without ever going back.
    static void Redirect(const std::filesystem::path& path, int nFd) {
        const int nFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(nFile, nFd);
        ::close(nFile);
    }

private:
    int m_nSavedOut = -1;
    int m_nSavedErr = -1;
};

// Whether a run says it completed (its status line, the finish page).
bool SaysCompleted(const std::string& strOut) {
    // Judged line by line: "Upgrade not completed" does not count, but a later line with a plain
    // "completed" still does.
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.find("completed") != std::string::npos && strLine.find("not completed") == std::string::npos) {
            return true;
        }
    }
    return false;
}

// A valid image is not enough: an instrument in its boot code or without power fails here even
// when its firmware is intact.
bool RunsFirmware(const SimState& state) {
    return state.bFirmwareValid &&
           (state.eMode == SimMode::Firmware || state.eMode == SimMode::Asleep || state.eMode == SimMode::MemoryMode);
}

// The words that go after --parity; no parity and unknown values both give "none".
const char* ParityWord(uint8_t nParity) {
    switch (nParity) {
        case platform::ODDPARITY: return "odd";
        case platform::EVENPARITY: return "even";
        case platform::MARKPARITY: return "mark";
        case platform::SPACEPARITY: return "space";
        default: return "none";
    }
}

// Keeps the folder itself, because TMPDIR still points at it for the next run. A folder that
// cannot be opened counts as empty.
void RemoveContents(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::filesystem::remove_all(entry.path(), error);
    }
}

}  // namespace

// The name becomes part of a parameterized test's name, where GoogleTest takes only letters,
// digits and underscores; "?" is reached only by a value outside the enum.
const char* FaultName(Fault eFault) {
    switch (eFault) {
        case Fault::PowerCut: return "PowerCut";
        case Fault::StoppedDead: return "StoppedDead";
        case Fault::LinkDropped: return "LinkDropped";
    }
    return "?";
}

// Bound by the same limits on test names as FaultName.
const char* FollowUpName(FollowUp eFollowUp) {
    switch (eFollowUp) {
        case FollowUp::Yes: return "Yes";
        case FollowUp::No: return "No";
        case FollowUp::Unanswered: return "Unanswered";
        case FollowUp::EmptiedTempYes: return "EmptiedTempYes";
    }
    return "?";
}

// Keeps two kinds of write: each nPacketStride-th firmware packet, and each other write that was
// answered. The index i is stored as the point's place, so it must count writes just as
// Line::nWrites does. nPacketStride must not be zero, as it is a divisor.
std::vector<FaultPoint> FaultPoints(const std::vector<HostWrite>& vecWrites, size_t nPacketStride) {
    std::vector<FaultPoint> vecPoints;
    size_t nPacket = 0;
    for (size_t i = 0; i < vecWrites.size(); ++i) {
        const HostWrite& write = vecWrites[i];
        if (write.bPacket) {
            // The count goes up within the test, so labels start at 1: with a stride of 64 the
            // packets at 0, 64 and 128 are taken and named "packet 1", "packet 65" and "packet
            // 129".
            if (nPacket++ % nPacketStride == 0) {
                vecPoints.push_back({i, write.strBytes, "packet " + std::to_string(nPacket)});
            }
            continue;
        }
        // A command goes out in one write or several (an item's bytes one by
        // one): its exchange is after the last, when the host reads.
        if (write.bAnswered) {
            vecPoints.push_back({i, write.strBytes, "\"" + VisibleText(write.strBytes).substr(0, 40) + "\""});
        }
    }
    return vecPoints;
}

// Builds a state that equals the expected one except for the parts under test, so settings, mode
// or firmware image cannot show up as a difference. Where the blocks are not carried, the memory
// is taken from the expected side as well and only layout and records are compared. Empty text
// means the calibration is the same.
std::string CalibrationDifference(const SimState& actual, const SimState& expected, const CaptureKind& kind) {
    SimState carried = expected;
    carried.nvram = kind.bBlocksCarried
                        ? actual.nvram
                        : CSimNvram(expected.nvram.Memory(), actual.nvram.Layout(), actual.nvram.Records());
    carried.matrix = actual.matrix;
    carried.kept = actual.kept;
    return DescribeDifference(carried, expected);
}

// Finds the capture a run tells the user to restore, from the first "sondrel --restore ..." or
// "sondrel --batch --restore ..." in its error text. Returns nothing when no such command is
// there, or when it names only the placeholder ID and no listed capture follows the expected
// pattern.
std::optional<std::string> RestoreIdNamed(const std::string& strErr) {
    static const std::regex kNamed(R"(sondrel (?:--batch )?--restore ([^\s"'`]+))");
    static const std::regex kListed(R"(^\S*\s+(\S+-\d{8}T\d{6}Z(?:-\d+)?):)");
    std::smatch match;
    if (!std::regex_search(strErr, match, kNamed)) {
        return std::nullopt;
    }
    std::string strId = match[1].str();
    // The command may end a sentence, so "abc-1)." becomes "abc-1"; the pattern itself stops only
    // at blanks and quotes.
    strId.erase(strId.find_last_not_of(".,;:)") + 1);
    if (strId != "ID") {
        return strId;
    }
    // A placeholder under a list of IDs: the newest, listed first.
    std::istringstream in(strErr);
    // A listed ID is the second word of its line or comes after leading blanks, ends in a UTC time
    // stamp with an optional "-2" style suffix, and is followed by a colon.
    for (std::string strLine; std::getline(in, strLine);) {
        std::smatch listed;
        if (std::regex_search(strLine, listed, kListed)) {
            return listed[1].str();
        }
    }
    return std::nullopt;
}

// Works on a copy, so the change to setup.ini never reaches the source package. m_path is built
// from m_folder, which therefore has to be declared before it in the class.
CSweepPackage::CSweepPackage(const CaptureKind& kind) : m_path(std::filesystem::path(m_folder.Path()) / "package") {
    std::filesystem::copy(SONDREL_PACKAGE_DIR, m_path, std::filesystem::copy_options::recursive);
    if (kind.bAllowChangeType) {
        const std::filesystem::path setup = m_path / "setup.ini";
        std::string strText = ReadWholeFile(setup);
        const std::string strOld = "AllowChangeType=No";
        const size_t nAt = strText.find(strOld);
        if (nAt != std::string::npos) {
            strText.replace(nAt, strOld.size(), "AllowChangeType=Yes");
        }
        std::ofstream(setup, std::ios::binary | std::ios::trunc) << strText;
        // An EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be
        // used in a constructor. When the key is not found the text has been written back
        // unchanged.
        EXPECT_NE(nAt, std::string::npos) << "the package's setup.ini has no " << strOld;
    }
}

// ------------------------------------------------------------ the line

struct CSweepChain::Line {
    // While set, writes are appended to vecWrites and a read that brings bytes marks the last of
    // them as answered.
    bool bRecording = false;
    std::vector<HostWrite> vecWrites;
    // Serves as the zero-based index of the write in progress. Run sets it back to 0 before the
    // faulted run, so that it lines up with the recorded indices.
    size_t nWrites = 0;  // of this run
    // The armed fault. It is cleared as it strikes, so it strikes once; a value still here after
    // the faulted run means the fault was not reached.
    std::optional<size_t> nFaultAt;
    std::string strFaultBytes;  // what the clean run wrote at the fault
    // Set when the bytes at the fault differ from the recorded ones: the run had diverged, and the
    // fault did not hit the moment the point stands for.
    bool bWentAnotherWay = false;
    // What striking means; Run sets it for a power cut or a dropped link, and the child process
    // sets its own for a dead stop.
    std::function<void()> fnFault;
    // While set, the port's operations fail without reaching the instrument.
    bool bDown = false;
};

// The instrument's port, with the host's writes counted and the fault
// struck right after the write of its point.
class CSweepChain::CLinePort final : public platform::CForwardingPort {
public:
    // Keeps only a reference, so the chain's Line has to outlive the ports opened on it.
    CLinePort(std::unique_ptr<platform::CCommPort> pInner, Line& line)
        : CForwardingPort(std::move(pInner)), m_line(line) {}

    // The bytes go to the instrument first and the fault comes after, so the instrument has
    // received the command when it strikes. A write refused because the line is down is neither
    // recorded nor counted.
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override {
        nWritten = 0;
        if (Down()) return false;
        const bool bResult = CForwardingPort::WriteAll(pBuffer, nCount, nWritten);
        const auto* pBytes = static_cast<const char*>(pBuffer);
        // Records what was really written, not what was asked for; the check for zero keeps an
        // empty write from being read for its first byte.
        if (m_line.bRecording) {
            m_line.vecWrites.push_back({std::string(pBytes, nWritten),
                                        nWritten > 0 && static_cast<uint8_t>(pBytes[0]) == CSimBootCode::kPacketStart});
        }
        if (m_line.nFaultAt && *m_line.nFaultAt == m_line.nWrites) {
            m_line.nFaultAt.reset();
            // Has to be set before fnFault is called: in the child process that call saves the
            // flag to a file and does not return.
            m_line.bWentAnotherWay = std::string(pBytes, nWritten) != m_line.strFaultBytes;
            m_line.fnFault();
        }
        // Raised after the comparison, so a fault armed at 0 strikes on the first write.
        ++m_line.nWrites;
        // Still the result of the forwarded write: when the link drops here, the host meets the
        // failure only at its next operation.
        return bResult;
    }
    bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) override {
        nRead = 0;
        const bool bResult = !Down() && CForwardingPort::ReadAvailable(pBuffer, nCount, nRead);
        // The answer is credited to the latest write. If writes 5, 6 and 7 go out before the host
        // reads anything, only 7 is marked and becomes a fault point.
        if (m_line.bRecording && nRead > 0 && !m_line.vecWrites.empty()) {
            m_line.vecWrites.back().bAnswered = true;
        }
        return bResult;
    }
    // Down() is asked first here and in the calls below, so a dropped line stops the call before
    // the inner port sees it.
    bool GetStatus(platform::CommStatus& status) override { return !Down() && CForwardingPort::GetStatus(status); }
    bool SetState(const platform::CommState& state) override { return !Down() && CForwardingPort::SetState(state); }
    bool PurgeInput() override { return !Down() && CForwardingPort::PurgeInput(); }
    bool SetBreak() override { return !Down() && CForwardingPort::SetBreak(); }
    bool ClearBreak() override { return !Down() && CForwardingPort::ClearBreak(); }

private:
    bool Down() const {
        if (m_line.bDown) {
            // A failed call must leave an error code behind, which the host can fetch as it would
            // for a real device.
            platform::SetLastError(platform::ERROR_GEN_FAILURE);
        }
        return m_line.bDown;
    }

    Line& m_line;
};

// ------------------------------------------------------------ the chain

CSweepChain::CSweepChain(const CaptureKind& kind, const std::filesystem::path& package)
    : m_kind(kind), m_package(package), m_pLine(std::make_unique<Line>()) {
    m_pClockScope = std::make_unique<platform::CClockScope>(m_clock);
    const std::optional<SimProfile> profile = FindSimProfile(kind.pszProfile);
    // The profile is used without a check, so kind.pszProfile must be a name the simulator's table
    // knows.
    m_pInstrument = std::make_unique<CSimInstrument>(*profile, m_clock);
    // Called whenever the program opens the port, so each run gets a new port on the same
    // instrument. A refusal by the instrument is passed on as null.
    platform::CPortMap::Instance().BindFactory(kPortName, [this]() -> std::unique_ptr<platform::CCommPort> {
        auto pPort = m_pInstrument->Open();
        if (!pPort) {
            return nullptr;
        }
        return std::make_unique<CLinePort>(std::move(pPort), *m_pLine);
    });
}

CSweepChain::~CSweepChain() {
    // Goes first, because the factory reaches into this chain's instrument and Line and must not
    // be callable once they are gone.
    platform::CPortMap::Instance().Unbind(kPortName);
    m_pInstrument.reset();
    m_pClockScope.reset();
}

// Reads the settings from the instrument as it stands now. A faulted run may have left it at
// another rate, so the arguments have to be built anew for each run.
std::vector<std::string> CSweepChain::ConnectionArgs() {
    const SimState state = m_pInstrument->Snapshot();
    return {"--batch",
            "--port",
            kPortName,
            "--baud",
            std::to_string(state.settings.nBaudRate),
            "--parity",
            ParityWord(state.settings.nParity),
            "--stop-bits",
            state.settings.nStopBits == platform::TWOSTOPBITS ? "2" : "1",
            "--dir",
            m_package.string()};
}

// Gives the same answer to all three questions, whichever of them the run comes to ask.
std::vector<std::string> CSweepChain::AnswerArgs(bool bYes) const {
    const std::string strAnswer = bYes ? "=yes" : "=no";
    return {"--answer", "leftover-calibration" + strAnswer, "--answer", "leftover-transform" + strAnswer,
            "--answer", "archived-capture" + strAnswer};
}

// Drops the timers and messages the finished run left before the clock moves, so they cannot carry
// over into the next run.
void CSweepChain::BetweenRuns() {
    platform::ThreadTimers().Clear();
    platform::ThreadQueue().Clear();
    m_clock.AdvanceMillis(kPauseMillis);
}

// Runs the program within this process, on the chain's own instrument, clock and Line, so their
// changes are there as soon as it returns.
RunRecord CSweepChain::RunHere(const std::string& strWhat, const std::vector<std::string>& vecArgs) {
    RunRecord run;
    run.strWhat = strWhat;
    const std::filesystem::path out = m_folder / "stdout.txt";
    const std::filesystem::path err = m_folder / "stderr.txt";
    {
        // The block closes before the files are read: leaving it flushes the captured streams into
        // them and gives the test back its output and folder.
        const CScopedWorkingDirectory workingDirectory(m_folder);
        const CCapturedStreams streams(out, err);
        run.nExitCode = RunProgram(vecArgs, {}, &m_clock);
    }
    run.strOut = ReadWholeFile(out);
    run.strErr = ReadWholeFile(err);
    BetweenRuns();
    return run;
}

// Runs the program in a forked child, so that it can be killed for real. The child works on copies
// of the instrument, the clock and the Line; the parent's stay as they were at the fork until the
// files the child left are read back. strProblem is set only when something went wrong with the
// child itself.
RunRecord CSweepChain::RunInChild(const std::string& strWhat, const std::vector<std::string>& vecArgs,
                                  std::string& strProblem) {
    RunRecord run;
    run.strWhat = strWhat;
    const std::filesystem::path out = m_folder / "stdout.txt";
    const std::filesystem::path err = m_folder / "stderr.txt";
    const std::filesystem::path stateFile = m_folder / "instrument.state";
    const std::filesystem::path factsFile = m_folder / "instrument.facts";
    // Buffered text would be copied by the fork and then come out twice, once from each process.
    std::fflush(stdout);
    std::fflush(stderr);
    // The instrument outlives the program: its state goes to the parent
    // through a file, written whole before the child ends.
    const auto SaveInstrument = [this, &stateFile, &factsFile] {
        // Written under another name and renamed last, so the parent finds either a whole state or
        // none.
        const std::filesystem::path temporary = stateFile.string() + ".new";
        std::ofstream(temporary, std::ios::binary | std::ios::trunc) << SimStateText(m_pInstrument->Snapshot());
        // The clock and the flag, in the order in which the parent reads them back. Written before
        // the rename, so a state file that exists has its facts beside it.
        std::ofstream(factsFile, std::ios::trunc) << m_clock.NowMicros() << " " << m_pLine->bWentAnotherWay << "\n";
        std::filesystem::rename(temporary, stateFile);
    };
    const pid_t nPid = ::fork();
    if (nPid == 0) {
        // Stays 1 when the run throws; no state is saved then, and the parent reports that.
        int nExitCode = 1;
        try {
            ::chdir(m_folder.c_str());
            CCapturedStreams::Redirect(out, STDOUT_FILENO);
            CCapturedStreams::Redirect(err, STDERR_FILENO);
            // Set in the child's copy only. The state must be saved before the signal, since
            // SIGKILL lets no later code run: no destructor, no handler, no flush of buffered
            // output.
            m_pLine->fnFault = [this, &SaveInstrument] {
                m_clock.AdvanceMillis(kAfterDeathMillis);
                SaveInstrument();
                ::kill(::getpid(), SIGKILL);
            };
            nExitCode = RunProgram(vecArgs, {}, &m_clock);
            // Flushed by hand because _exit does not do it. _exit is used so that the child skips
            // the exit handlers and static destructors inherited from the test program.
            std::fflush(stdout);
            std::fflush(stderr);
            SaveInstrument();
        } catch (...) {}
        ::_exit(nExitCode);
    }
    int nStatus = 0;
    bool bEnded = false;
    if (nPid > 0) {
        // Blocks on the child's end; without process descriptors, on the
        // child itself, with no give-up.
        const int nProcess = test_support::OpenProcessDescriptor(nPid);
        // The limit is real time, two minutes, not the virtual clock's. When it passes, bEnded
        // stays false and the child is killed below.
        if (nProcess < 0 || test_support::WaitReadable(nProcess, kChildGiveUpMillis)) {
            bEnded = ::waitpid(nPid, &nStatus, 0) == nPid;
        }
        if (nProcess >= 0) {
            ::close(nProcess);
        }
    }
    // Killed and then waited for, so that no dead process is left behind.
    if (nPid > 0 && !bEnded) {
        ::kill(nPid, SIGKILL);
        ::waitpid(nPid, &nStatus, 0);
        strProblem = "the run in the child process did not end";
    }
    if (nPid < 0) {
        strProblem = "no child process could be started";
    }
    // An end by a signal has no exit code of its own, so it gets kStoppedDeadExitCode, by which
    // Run knows that the fault struck.
    run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : kStoppedDeadExitCode;
    run.strOut = ReadWholeFile(out);
    run.strErr = ReadWholeFile(err);
    std::string strError;
    const std::optional<SimState> state = ParseSimStateText(ReadWholeFile(stateFile), strError);
    if (!state) {
        strProblem = "the child left no state of the instrument: " + strError;
        return run;
    }
    // The parent's instrument has not moved since the fork; from here on it carries what the
    // child's went through.
    m_pInstrument->State() = *state;
    uint64_t nChildMicros = 0;
    std::istringstream(ReadWholeFile(factsFile)) >> nChildMicros >> m_pLine->bWentAnotherWay;
    // The clock only moves forward, and the check keeps the unsigned difference from wrapping.
    // With the child at 75,000,000 and the parent at 60,000,000 it advances by 15,000,000
    // microseconds.
    if (nChildMicros > m_clock.NowMicros()) {
        m_clock.AdvanceMicros(nChildMicros - m_clock.NowMicros());
    }
    BetweenRuns();
    return run;
}

// Makes one undisturbed upgrade and returns its writes. Failures are gathered in vecProblems
// rather than stopping here, and the caller must look there before using the writes.
std::vector<HostWrite> CSweepChain::RecordCleanUpgrade(std::vector<std::string>& vecProblems) {
    const CScopedFolder folder("sweep");
    m_folder = folder.Path();
    const SimState start = m_pInstrument->Snapshot();
    m_pLine->bRecording = true;
    // Temporary files, archive, state and configuration all lie in a folder of this run, so
    // nothing kept by other runs can change what the program does.
    const CEnvScope tmp("TMPDIR", folder / "tmp");
    const CEnvScope data("XDG_DATA_HOME", folder / "data");
    const CEnvScope state("XDG_STATE_HOME", folder / "state");
    const CEnvScope config("XDG_CONFIG_HOME", folder / "config");
    std::filesystem::create_directory(folder / "tmp");
    const RunRecord run = RunHere("clean", ConnectionArgs());
    m_pLine->bRecording = false;
    const SimState end = m_pInstrument->Snapshot();
    if (run.nExitCode != 0) {
        vecProblems.push_back("the clean upgrade exited " + std::to_string(run.nExitCode) + ":\n" + run.strErr);
    }
    if (const std::string strDifference = CalibrationDifference(end, start, m_kind); !strDifference.empty()) {
        vecProblems.push_back("the clean upgrade lost calibration:\n" + strDifference);
    }
    if (!end.image.bComplete || !RunsFirmware(end)) {
        vecProblems.push_back(std::string("the clean upgrade left the instrument in ") + SimModeName(end.eMode));
    }
    // The folder is deleted when this function returns, so the path must not stay behind.
    m_folder.clear();
    return m_pLine->vecWrites;
}

// Plays one chain: the faulted run, the follow-up of the given kind, then the runs the program's
// own messages ask for. Each broken promise adds a line to vecProblems; an empty list is a pass.
ChainResult CSweepChain::Run(const FaultPoint& point, Fault eFault, FollowUp eFollowUp) {
    ChainResult result;
    const CScopedFolder folder("sweep");
    m_folder = folder.Path();
    const std::filesystem::path tmp = folder / "tmp";
    std::filesystem::create_directory(tmp);
    const CEnvScope tmpVar("TMPDIR", tmp);
    const CEnvScope dataVar("XDG_DATA_HOME", folder / "data");
    const CEnvScope stateVar("XDG_STATE_HOME", folder / "state");
    const CEnvScope configVar("XDG_CONFIG_HOME", folder / "config");

    // The yardstick for each check of the chain, so it has to be taken before the first run.
    const SimState start = m_pInstrument->Snapshot();
    // Judges a run by the instrument's state at this moment, so it must be called before anything
    // else touches the instrument. The run is appended last, which makes size() + 1 its own
    // number, counted from 1.
    const auto Check = [this, &start, &result](RunRecord run) {
        run.after = m_pInstrument->Snapshot();
        run.bCalibrationAsAtStart = CalibrationDifference(run.after, start, m_kind).empty();
        // A claim counts wherever it is made: in the exit code, on standard output or on standard
        // error.
        if (!run.bCalibrationAsAtStart &&
            (run.nExitCode == kExitCompleted || SaysCompleted(run.strOut) || SaysCompleted(run.strErr))) {
            result.vecProblems.push_back("run " + std::to_string(result.vecRuns.size() + 1) + " (" + run.strWhat +
                                         ") says it completed, but the calibration is not as at the start");
        }
        // Incomplete (5) says the firmware runs. Left changed (7) says it may
        // not: where the run could not see the instrument come back (a
        // dropped line) it says that.
        if (run.nExitCode == kExitIncomplete && !RunsFirmware(run.after) && run.after.eMode != SimMode::PoweredOff) {
            result.vecProblems.push_back("run " + std::to_string(result.vecRuns.size() + 1) + " (" + run.strWhat +
                                         ") ends with exit " + std::to_string(run.nExitCode) + " with the instrument " +
                                         SimModeName(run.after.eMode));
        }
        result.vecRuns.push_back(std::move(run));
    };

    // Arms the fault with the count back at zero, as the clean run started; the point's index
    // would be off otherwise.
    m_pLine->nWrites = 0;
    m_pLine->nFaultAt = point.nWrite;
    m_pLine->strFaultBytes = point.strBytes;
    m_pLine->bWentAnotherWay = false;
    std::string strProblem;
    switch (eFault) {
        case Fault::PowerCut:
            m_pLine->fnFault = [this] { m_pInstrument->PowerOff(); };
            // Checked while the power is still off; switching it on is the start of the next step.
            Check(RunHere("faulted", ConnectionArgs()));
            m_pInstrument->PowerOn();
            break;
        case Fault::LinkDropped:
            m_pLine->fnFault = [this] { m_pLine->bDown = true; };
            Check(RunHere("faulted", ConnectionArgs()));
            m_pLine->bDown = false;
            break;
        case Fault::StoppedDead:
            Check(RunInChild("faulted", ConnectionArgs(), strProblem));
            // The child's count of writes is gone with it; how it ended tells.
            if (result.vecRuns.back().nExitCode == kStoppedDeadExitCode) {
                // The parent's copy is still armed, since the fault struck in the child. If the
                // child ended by itself it stays armed and is reported below.
                m_pLine->nFaultAt.reset();
            }
            break;
    }
    if (!strProblem.empty()) {
        result.vecProblems.push_back(strProblem);
        return result;
    }
    if (m_pLine->bWentAnotherWay) {
        result.vecProblems.push_back("before the fault the run went another way than the clean one");
    }
    if (m_pLine->nFaultAt) {
        // Disarmed before the follow-up runs, which would otherwise be struck by it.
        m_pLine->nFaultAt.reset();
        result.vecProblems.push_back(
            "the fault never struck: the run ended by itself" +
            (eFault == Fault::StoppedDead ? std::string() : " after " + std::to_string(m_pLine->nWrites) + " writes"));
    }

    // Leaves the follow-up only what was kept outside the temporary folder, such as the data
    // folder.
    if (eFollowUp == FollowUp::EmptiedTempYes) {
        RemoveContents(tmp);
    }
    std::vector<std::string> vecArgs = ConnectionArgs();
    // Without any --answer the run has to deal with its questions by itself; apart from No, the
    // other kinds answer yes.
    if (eFollowUp != FollowUp::Unanswered) {
        const std::vector<std::string> vecAnswers = AnswerArgs(eFollowUp != FollowUp::No);
        vecArgs.insert(vecArgs.end(), vecAnswers.begin(), vecAnswers.end());
    }
    Check(RunHere("follow-up", vecArgs));
    // The faulted run is in the list too, so with a limit of 4 the loop stops at 5 runs: the
    // faulted one and 4 after it.
    while (result.vecRuns.size() <= kMaxFollowUpRuns) {
        // Refers into the vector, which may move its elements when Check appends, so it must not
        // be used after Check in the same turn.
        const std::string& strErr = result.vecRuns.back().strErr;
        const std::optional<std::string> strId = RestoreIdNamed(strErr);
        if (!strId) {
            // A run that cannot start without an answer says which: the
            // person gives the one it offers for an upgrade that just failed.
            if (strErr.find("--answer") == std::string::npos || strErr.find("=yes") == std::string::npos ||
                result.vecRuns.back().nExitCode == 0) {
                break;
            }
            vecArgs = ConnectionArgs();
            // Yes even when the chain's follow-up was No: this is now the answer the run itself
            // asked for.
            const std::vector<std::string> vecAnswers = AnswerArgs(true);
            vecArgs.insert(vecArgs.end(), vecAnswers.begin(), vecAnswers.end());
            Check(RunHere("answered as asked", vecArgs));
            continue;
        }
        vecArgs = ConnectionArgs();
        // A restore asks nothing: the capture it names is what goes back.
        vecArgs.insert(vecArgs.end(), {"--restore", *strId});
        Check(RunHere("--restore " + *strId, vecArgs));
    }

    // The final verdict looks at the instrument alone, whatever the runs said of themselves.
    const SimState end = m_pInstrument->Snapshot();
    result.strDifference = CalibrationDifference(end, start, m_kind);
    if (!result.strDifference.empty()) {
        result.vecProblems.push_back("the chain ends with the calibration not as at the start");
    }
    if (!RunsFirmware(end)) {
        result.vecProblems.push_back(std::string("the chain ends with the instrument in ") + SimModeName(end.eMode) +
                                     (end.bFirmwareValid ? "" : " without a valid firmware"));
    }
    m_folder.clear();
    return result;
}

// ------------------------------------------------------------ the sweep

namespace {

// Lines that are empty or only spaces are skipped and not counted: two lines of "a", "", "b" gives
// both "a" and "b". Longer lines are cut to 200 characters.
std::string FirstLines(const std::string& strText, size_t nLines) {
    std::istringstream in(strText);
    std::string strFirst;
    std::string strLine;
    for (size_t i = 0; i < nLines && std::getline(in, strLine);) {
        if (strLine.find_first_not_of(" ") != std::string::npos) {
            strFirst += "        " + strLine.substr(0, 200) + "\n";
            ++i;
        }
    }
    return strFirst;
}

// Names the write, the fault and the follow-up, which is what it takes to play the same chain
// again, then gives a few lines of each run's errors.
std::string DescribeChain(const FaultPoint& point, Fault eFault, FollowUp eFollowUp, const ChainResult& result) {
    std::string str = std::string("chain: write ") + std::to_string(point.nWrite) + " " + point.strWhat + ", " +
                      FaultName(eFault) + ", " + FollowUpName(eFollowUp) + "\n";
    for (const std::string& strProblem : result.vecProblems) {
        str += "  problem: " + strProblem + "\n";
    }
    if (!result.strDifference.empty()) {
        str += "  difference at the end:\n" + FirstLines(result.strDifference, 6);
    }
    for (const RunRecord& run : result.vecRuns) {
        str += "  run " + run.strWhat + ": exit " + std::to_string(run.nExitCode) +
               (run.bCalibrationAsAtStart ? ", calibration as at the start" : ", calibration differs") + "\n" +
               FirstLines(run.strErr, 3);
    }
    return str;
}

}  // namespace

// The recording chain is gone when this returns, so its port name is free for the chains that
// follow. Any problem in the clean run gives no points, as faults could not be placed by it.
std::vector<FaultPoint> CleanUpgradePoints(const CaptureKind& kind, const CSweepPackage& package,
                                           std::vector<std::string>& vecProblems) {
    constexpr size_t kPacketStride = 64;
    CSweepChain clean(kind, package.Path());
    const std::vector<HostWrite> vecWrites = clean.RecordCleanUpgrade(vecProblems);
    return vecProblems.empty() ? FaultPoints(vecWrites, kPacketStride) : std::vector<FaultPoint>{};
}

// Returns one text for each failed chain. When the clean run fails, its problems are returned
// instead and nChains stays 0, which tells the caller that nothing was swept.
std::vector<std::string> SweepFailures(const CaptureKind& kind, Fault eFault, FollowUp eFollowUp, size_t nPointStride,
                                       size_t& nChains) {
    nChains = 0;
    const CSweepPackage package(kind);
    std::vector<std::string> vecProblems;
    const std::vector<FaultPoint> vecPoints = CleanUpgradePoints(kind, package, vecProblems);
    if (!vecProblems.empty()) {
        return vecProblems;
    }
    std::vector<std::string> vecFailures;
    // With a stride of 64 and 200 points this takes 0, 64, 128 and 192, four chains. The stride
    // must be at least 1 or the loop would not advance.
    for (size_t i = 0; i < vecPoints.size(); i += nPointStride) {
        // A new chain for each point starts from the same profile as the clean run, which the
        // recorded write indices depend on.
        CSweepChain chain(kind, package.Path());
        const ChainResult result = chain.Run(vecPoints[i], eFault, eFollowUp);
        ++nChains;
        if (!result.vecProblems.empty()) {
            vecFailures.push_back(DescribeChain(vecPoints[i], eFault, eFollowUp, result));
        }
    }
    return vecFailures;
}

}  // namespace sweep
