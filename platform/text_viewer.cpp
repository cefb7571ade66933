#include "platform/text_viewer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdint>

#include "platform/last_error.h"
#include "platform/trace.h"

extern char** environ;

namespace platform {

namespace {
CTextViewerRecorder* g_pRecorder = nullptr;
// Openers started and not yet seen to end; they hand the file on and exit.
std::vector<pid_t> g_vecOpeners;

// An opener that finds no viewer ends within this; one that shows the file
// hands it on and ends, or stays as long as the viewer does.
constexpr int kOpenerVerdictMillis = 1000;
constexpr int kOpenerLookMillis = 10;

void ReapEndedOpeners() {
    std::erase_if(g_vecOpeners, [](pid_t nPid) { return waitpid(nPid, nullptr, WNOHANG) != 0; });
}

// The opener's own words for its exit status.
std::string OpenerStatusText(int nStatus) {
    if (WIFSIGNALED(nStatus)) {
        return "it was ended by signal " + std::to_string(WTERMSIG(nStatus));
    }
    switch (WEXITSTATUS(nStatus)) {
        case 2: return "it found no such file";
        case 3: return "it found no program for the file";
        case 4: return "the program it started failed";
        default: return "it ended with status " + std::to_string(WEXITSTATUS(nStatus));
    }
}

// False, with the reason, when the opener ends with a failure in its first
// moment; true when it succeeded or is still at work.
bool OpenerSucceeds(pid_t nPid, std::string* pstrWhy) {
    for (int nWaited = 0; nWaited < kOpenerVerdictMillis; nWaited += kOpenerLookMillis) {
        int nStatus = 0;
        const pid_t nEnded = waitpid(nPid, &nStatus, WNOHANG);
        if (nEnded == nPid) {
            if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) {
                return true;
            }
            if (pstrWhy) {
                *pstrWhy = OpenerStatusText(nStatus);
            }
            return false;
        }
        if (nEnded < 0) {
            return true;
        }
        const timespec pause{0, kOpenerLookMillis * 1000000L};
        nanosleep(&pause, nullptr);
    }
    g_vecOpeners.push_back(nPid);
    return true;
}
}  // namespace

bool OpenTextFileInViewer(const std::string& strPath, std::string* pstrWhy) {
    if (g_pRecorder) {
        g_pRecorder->m_vecPaths.push_back(strPath);
        if (g_pRecorder->m_bFail) {
            SetLastError(ENOENT);
            if (pstrWhy) {
                *pstrWhy = SystemMessageText(ENOENT);
            }
            return false;
        }
        return true;
    }
    ReapEndedOpeners();
    // The opener knows no "--": a name that starts with "-" is given from the
    // current directory so that it cannot read as an option.
    const std::string strArgument = strPath.starts_with("-") ? "./" + strPath : strPath;
    std::string strProgram = "xdg-open";
    char* argv[] = {strProgram.data(), const_cast<char*>(strArgument.c_str()), nullptr};
    pid_t nPid = 0;
    const int nError = posix_spawnp(&nPid, "xdg-open", nullptr, nullptr, argv, environ);
    if (nError != 0) {
        SetLastError(static_cast<uint32_t>(nError));
        Trace("OpenTextFileInViewer: cannot start xdg-open; Error=0x%08X\n", static_cast<unsigned>(nError));
        if (pstrWhy) {
            *pstrWhy = SystemMessageText(static_cast<uint32_t>(nError));
        }
        return false;
    }
    return OpenerSucceeds(nPid, pstrWhy);
}

CTextViewerRecorder::CTextViewerRecorder() : m_pPrevious(g_pRecorder) { g_pRecorder = this; }

CTextViewerRecorder::~CTextViewerRecorder() { g_pRecorder = m_pPrevious; }

}  // namespace platform
