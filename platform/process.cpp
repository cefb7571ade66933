/*
 * Ends the process, or hands the request to the newest living CExitRecorder through g_pRecorder.
 * Recorders form a stack in which each restores its predecessor, so they must be destroyed in
 * reverse order of creation.
 */
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
CExitRecorder* g_pRecorder = nullptr;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

void ExitProcess(uint32_t nExitCode) {
    if (g_pRecorder != nullptr) {
        // Recorded before the action runs, so ExitRequested is already true inside it.
        g_pRecorder->m_vecCodes.push_back(nExitCode);
        if (g_pRecorder->m_fnOnExit) {
            g_pRecorder->m_fnOnExit(nExitCode);
        }
        return;
    }
    // At once: no destructors of the objects the caller stands in.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(nExitCode));
}

bool ExitRequested() { return g_pRecorder != nullptr && g_pRecorder->Exited(); }

CExitRecorder::CExitRecorder(std::function<void(uint32_t)> fnOnExit)
    : m_pPrevious(g_pRecorder), m_fnOnExit(std::move(fnOnExit)) {
    g_pRecorder = this;
}

CExitRecorder::~CExitRecorder() { g_pRecorder = m_pPrevious; }

bool ProcessExists(uint32_t nProcessId) {
    // Signal 0 only tests; EPERM means the process exists but belongs to another user.
    return nProcessId > 0 && (::kill(static_cast<pid_t>(nProcessId), 0) == 0 || errno == EPERM);
}

}  // namespace platform
