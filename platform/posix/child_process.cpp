/*
 * Runs a child program with its output and error streams on pipes, and collects its exit code, CPU
 * time and peak memory. After Start, the reading methods empty both pipes together, so neither
 * fills up and stalls the child. CheckEnded reaps the process only after both streams have closed,
 * so its text has been read to the end by then. Standard output taken by ReadLine or Wait stays in
 * m_strPendingOut for later ReadLine calls.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/stop_signals.h"

extern char** environ;

namespace platform {

namespace {

void CloseFd(int& nFd) {
    if (nFd >= 0) {
        ::close(nFd);
        nFd = -1;
    }
}

// Reads what the stream has, up to the limit; closes it at its end. A child
// that writes as fast as it is read would otherwise keep one read going, and
// its text growing, for as long as it writes.
void Drain(int& nFd, std::string& strInto) {
    char abBuffer[4096];
    // The limit is tested before the read, so one call can take up to 4095 bytes more than
    // kReadLimit. EINTR matches no branch and reads again; EAGAIN leaves the descriptor open for
    // the next call.
    for (size_t nTaken = 0; nFd >= 0 && nTaken < CChildProcess::kReadLimit;) {
        const ssize_t nRead = ::read(nFd, abBuffer, sizeof abBuffer);
        if (nRead > 0) {
            strInto.append(abBuffer, static_cast<size_t>(nRead));
            nTaken += static_cast<size_t>(nRead);
        } else if (nRead == 0 || (errno != EINTR && errno != EAGAIN)) {
            CloseFd(nFd);
        } else if (errno == EAGAIN) {
            return;
        }
    }
}

double Seconds(const struct timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

}  // namespace

// Closing the pipes first keeps a child that is still writing from blocking on a full pipe while
// it is waited for. No signal is sent, so destruction lasts until the child exits by itself.
CChildProcess::~CChildProcess() {
    CloseFd(m_nOutFd);
    CloseFd(m_nErrFd);
    if (Running()) {
        int nStatus = 0;
        while (::waitpid(m_nPid, &nStatus, 0) < 0 && errno == EINTR) {}
    }
}

bool CChildProcess::Start(const std::vector<std::string>& vecArgv, std::string& strProblem,
                          const std::vector<std::string>& vecEnvironment) {
    if (vecArgv.empty()) {
        strProblem = "no program to start";
        return false;
    }
    int anOut[2] = {-1, -1};
    int anErr[2] = {-1, -1};
    if (::pipe2(anOut, O_CLOEXEC) != 0 || ::pipe2(anErr, O_CLOEXEC) != 0) {
        strProblem = std::strerror(errno);
        CloseFd(anOut[0]);
        CloseFd(anOut[1]);
        return false;
    }
    // posix_spawn takes pointers to writable strings, so they point into copies, which must stay
    // unchanged until the spawn.
    std::vector<std::string> vecCopy = vecArgv;
    std::vector<char*> vecPointers;
    for (std::string& str : vecCopy) {
        vecPointers.push_back(str.data());
    }
    vecPointers.push_back(nullptr);
    std::vector<std::string> vecEnvCopy = vecEnvironment;
    std::vector<char*> vecEnv;
    for (std::string& str : vecEnvCopy) {
        vecEnv.push_back(str.data());
    }
    // The caller's entries go before the inherited ones, so a lookup that takes the first match,
    // as getenv does in glibc, finds the caller's value.
    for (char** ppEntry = environ; *ppEntry != nullptr; ++ppEntry) {
        vecEnv.push_back(*ppEntry);
    }
    vecEnv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, anOut[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, anErr[1], STDERR_FILENO);
    // A process group of its own keeps the terminal's Ctrl-C from reaching the child directly;
    // SendStop passes on a SIGINT instead.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    // The parent catches the stop signals and ignores SIGPIPE; the child
    // starts with them as they are by default and sets up its own.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    const int nSpawn = ::posix_spawn(&m_nPid, vecPointers[0], &actions, &attributes, vecPointers.data(), vecEnv.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or its reads would never see the end of the streams
    // after the child exits.
    CloseFd(anOut[1]);
    CloseFd(anErr[1]);
    if (nSpawn != 0) {
        strProblem = "cannot start " + vecArgv[0] + ": " + std::strerror(nSpawn);
        CloseFd(anOut[0]);
        CloseFd(anErr[0]);
        m_nPid = -1;
        return false;
    }
    m_nOutFd = anOut[0];
    m_nErrFd = anErr[0];
    ::fcntl(m_nOutFd, F_SETFL, ::fcntl(m_nOutFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_nErrFd, F_SETFL, ::fcntl(m_nErrFd, F_GETFL) | O_NONBLOCK);
    return true;
}

void CChildProcess::ReadAvailable(std::string& strOut, std::string& strErr) {
    Drain(m_nOutFd, strOut);
    Drain(m_nErrFd, strErr);
}

bool CChildProcess::CheckEnded() {
    if (m_bEnded || m_nPid <= 0) {
        return m_bEnded;
    }
    // An open stream means not ended, even if the process is already dead: there may be text left
    // to read, or a grandchild may still hold the pipe.
    if (m_nOutFd >= 0 || m_nErrFd >= 0) {
        return false;
    }
    int nStatus = 0;
    struct rusage usage {};
    const pid_t nDone = ::wait4(m_nPid, &nStatus, WNOHANG, &usage);
    if (nDone != m_nPid) {
        return false;
    }
    m_bEnded = true;
    // A death by signal becomes 128 plus the signal's number, as shells report it: SIGTERM, 15,
    // gives 143.
    m_nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    m_dCpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    m_nPeakResidentKiB = usage.ru_maxrss;
    return true;
}

void CChildProcess::SendStop() {
    if (Running()) {
        ::kill(m_nPid, SIGINT);
    }
}

// Hands out one line without its newline, first from text already pending. False means the time is
// over or standard output has closed; an unfinished last line then stays in m_strPendingOut.
// Standard error is read along and dropped.
bool CChildProcess::ReadLine(std::string& strLine, int nMillis) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    std::string strDropped;
    for (;;) {
        const size_t nEnd = m_strPendingOut.find('\n');
        if (nEnd != std::string::npos) {
            strLine = m_strPendingOut.substr(0, nEnd);
            m_strPendingOut.erase(0, nEnd + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (m_nOutFd < 0 || left.count() <= 0) {
            return false;
        }
        WaitForReadable(Descriptors(), static_cast<int>(left.count()));
        ReadAvailable(m_strPendingOut, strDropped);
        strDropped.clear();
    }
}

int CChildProcess::Wait() {
    std::string strDropped;
    while (!CheckEnded()) {
        if (m_nPid <= 0) {
            return -1;
        }
        // With both streams closed there is nothing left to poll, but the process may still run,
        // so this wait blocks rather than spin on CheckEnded. The next CheckEnded sees m_bEnded
        // and ends the loop.
        if (Descriptors().empty()) {
            int nStatus = 0;
            struct rusage usage {};
            if (::wait4(m_nPid, &nStatus, 0, &usage) == m_nPid) {
                m_bEnded = true;
                m_nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
                m_dCpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
                m_nPeakResidentKiB = usage.ru_maxrss;
            } else if (errno != EINTR) {
                return -1;
            }
            continue;
        }
        WaitForReadable(Descriptors(), 1000);
        ReadAvailable(m_strPendingOut, strDropped);
        strDropped.clear();
    }
    return m_nExitCode;
}

int CChildProcess::Terminate() {
    if (Running()) {
        ::kill(m_nPid, SIGTERM);
    }
    return Wait();
}

std::vector<int> CChildProcess::Descriptors() const {
    std::vector<int> vecFds;
    for (const int nFd : {m_nOutFd, m_nErrFd}) {
        if (nFd >= 0) {
            vecFds.push_back(nFd);
        }
    }
    return vecFds;
}

// Returns on data or a hang-up, at the end of the time, or when a stop signal writes to the wake
// pipe. It does not tell which, so callers check their own state afterwards.
void WaitForReadable(const std::vector<int>& vecFds, int nMillis) {
    std::vector<struct pollfd> vecPoll;
    for (const int nFd : vecFds) {
        vecPoll.push_back({nFd, POLLIN, 0});
    }
    if (StopSignalWakeFd() >= 0) {
        vecPoll.push_back({StopSignalWakeFd(), POLLIN, 0});
    }
    ::poll(vecPoll.data(), vecPoll.size(), nMillis);
}

bool IsTerminal(std::FILE* pStream) { return ::isatty(::fileno(pStream)) == 1; }

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

double ProcessCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

long ProcessPeakMemoryKiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace platform
