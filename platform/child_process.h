#pragma once
// Another program run as a child: its standard output and error captured
// through pipes, standard input empty, in a process group of its own so a
// Ctrl-C on the terminal reaches only the parent, which decides what each
// child is told.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

class CChildProcess {
public:
    CChildProcess() = default;
    // Waits for a child that still runs: it may be changing an instrument,
    // and is never killed.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // vecArgv[0] is the program's path; the "NAME=VALUE" entries are added
    // to this process's environment. False, with the reason, when it cannot
    // be started.
    bool Start(const std::vector<std::string>& vecArgv, std::string& strProblem,
               const std::vector<std::string>& vecEnvironment = {});
    bool Running() const { return m_nPid > 0 && !m_bEnded; }
    bool Ended() const { return m_bEnded; }

    // Appends what has arrived on standard output and error, without
    // waiting: at most kReadLimit bytes of each a call. A stream that ends
    // is closed.
    static constexpr size_t kReadLimit = 16 * 1024;
    void ReadAvailable(std::string& strOut, std::string& strErr);
    // Reaps the child when it has ended and both streams are closed; true
    // from then on.
    bool CheckEnded();
    // The exit code; 128 + the signal for a child that a signal ended.
    int ExitCode() const { return m_nExitCode; }
    // Processor time the child used, user and system, once it has ended.
    double CpuSeconds() const { return m_dCpuSeconds; }
    // Its peak resident memory in KiB, once it has ended.
    long PeakResidentKiB() const { return m_nPeakResidentKiB; }
    // Asks the child to stop, as a Ctrl-C would.
    void SendStop();

    // The next line of its standard output, waiting at most the real time
    // given; what it writes to standard error is read and dropped.
    bool ReadLine(std::string& strLine, int nMillis);
    // Waits until it has ended; its exit code.
    int Wait();
    // Asks it to end (SIGTERM), for a helper that runs until told; its exit
    // code.
    int Terminate();

    // The descriptors to wait on while the streams are open.
    std::vector<int> Descriptors() const;

private:
    int m_nPid = -1;
    int m_nOutFd = -1;
    int m_nErrFd = -1;
    std::string m_strPendingOut;
    bool m_bEnded = false;
    int m_nExitCode = -1;
    double m_dCpuSeconds = 0;
    long m_nPeakResidentKiB = 0;
};

// Waits at most nMillis until one of the descriptors, or the stop signals'
// wake, has something to read.
void WaitForReadable(const std::vector<int>& vecFds, int nMillis);
// Whether the stream is a terminal (so a line can be redrawn in place).
bool IsTerminal(std::FILE* pStream);
// A write to a pipe whose reader has gone fails instead of ending the
// program; a child starts with the default again.
void IgnoreBrokenPipes();
// Processor time of this process, user and system, in seconds.
double ProcessCpuSeconds();
// The most memory this process has held at once, in KiB.
long ProcessPeakMemoryKiB();

}  // namespace platform
