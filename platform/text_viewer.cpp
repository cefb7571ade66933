#include "platform/text_viewer.h"

#include <spawn.h>
#include <sys/wait.h>

#include "platform/last_error.h"
#include "platform/trace.h"

extern char** environ;

namespace platform {

namespace {
CTextViewerRecorder* g_pRecorder = nullptr;
// Openers started and not yet seen to end; they hand the file on and exit.
std::vector<pid_t> g_vecOpeners;

void ReapEndedOpeners() {
    std::erase_if(g_vecOpeners, [](pid_t nPid) { return waitpid(nPid, nullptr, WNOHANG) != 0; });
}
}  // namespace

bool OpenTextFileInViewer(const std::string& strPath) {
    if (g_pRecorder) {
        g_pRecorder->m_vecPaths.push_back(strPath);
        if (g_pRecorder->m_bFail) {
            SetLastError(ENOENT);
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
        return false;
    }
    g_vecOpeners.push_back(nPid);
    return true;
}

CTextViewerRecorder::CTextViewerRecorder() : m_pPrevious(g_pRecorder) { g_pRecorder = this; }

CTextViewerRecorder::~CTextViewerRecorder() { g_pRecorder = m_pPrevious; }

}  // namespace platform
