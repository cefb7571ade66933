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

#include "platform/last_error.h"

extern char** environ;

namespace platform {

bool CChildProcess::Start(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnvironment) {
    int anPipe[2];
    if (vecArgs.empty() || ::pipe2(anPipe, O_CLOEXEC) != 0) {
        SetLastError(vecArgs.empty() ? ERROR_INVALID_PARAMETER : static_cast<uint32_t>(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, anPipe[1], STDOUT_FILENO);
    std::vector<char*> vecArgv;
    for (const std::string& strArg : vecArgs) {
        vecArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    vecArgv.push_back(nullptr);
    std::vector<char*> vecEnv;
    for (const std::string& strEntry : vecEnvironment) {
        vecEnv.push_back(const_cast<char*>(strEntry.c_str()));
    }
    for (char** ppEntry = environ; *ppEntry != nullptr; ++ppEntry) {
        vecEnv.push_back(*ppEntry);
    }
    vecEnv.push_back(nullptr);
    pid_t nPid = -1;
    const int nError = ::posix_spawn(&nPid, vecArgv[0], &actions, nullptr, vecArgv.data(), vecEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(anPipe[1]);
    if (nError != 0) {
        ::close(anPipe[0]);
        SetLastError(static_cast<uint32_t>(nError));
        return false;
    }
    m_nPid = nPid;
    m_nOutput = anPipe[0];
    return true;
}

bool CChildProcess::ReadLine(std::string& strLine, uint32_t nMilliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    for (;;) {
        const size_t nEnd = m_strPending.find('\n');
        if (nEnd != std::string::npos) {
            strLine = m_strPending.substr(0, nEnd);
            m_strPending.erase(0, nEnd + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (m_nOutput < 0 || left.count() <= 0) {
            return false;
        }
        pollfd poll{m_nOutput, POLLIN, 0};
        if (::poll(&poll, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char abBuffer[512];
        const ssize_t nGot = ::read(m_nOutput, abBuffer, sizeof abBuffer);
        if (nGot <= 0) {
            return false;
        }
        m_strPending.append(abBuffer, static_cast<size_t>(nGot));
    }
}

namespace {
double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }
}  // namespace

int CChildProcess::Wait() {
    int nStatus = -1;
    if (m_nPid > 0) {
        rusage usage{};
        if (::wait4(m_nPid, &nStatus, 0, &usage) == m_nPid) {
            m_dCpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        }
        m_nPid = -1;
    }
    if (m_nOutput >= 0) {
        ::close(m_nOutput);
        m_nOutput = -1;
    }
    return nStatus;
}

int CChildProcess::Stop() {
    if (m_nPid > 0) {
        ::kill(m_nPid, SIGTERM);
    }
    return Wait();
}

CChildProcess::~CChildProcess() { Stop(); }

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

}  // namespace platform
