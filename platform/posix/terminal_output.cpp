/*
 * Writes to the terminal without ever waiting for it, so a stalled reader cannot hold up the
 * program. The first failure marks the descriptor as lost, and later text for it is skipped until
 * ResetTerminalOutput. The record, once switched on, still takes the full text of every stream.
 */
#include "platform/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace platform {

namespace {

struct TerminalState {
    std::set<int> setLost;
    std::vector<std::string> vecLosses;
    bool bRecording = false;
    std::string strRecord;
};

TerminalState& State() {
    static TerminalState state;
    return state;
}

std::string StreamName(int nFd) {
    switch (nFd) {
        case STDOUT_FILENO: return "standard output";
        case STDERR_FILENO: return "standard error";
    }
    return "descriptor " + std::to_string(nFd);
}

// The whole text, or false with the reason: whatever would wait counts as
// EAGAIN. The descriptor is non-blocking only for the write itself, since
// its open file is shared with the shell.
bool WriteWithoutWaiting(int nFd, const char* pData, size_t nSize, int& nError) {
    while (nSize > 0) {
        struct pollfd poll {
            nFd, POLLOUT, 0
        };
        const int nReady = ::poll(&poll, 1, 0);
        if (nReady < 0 && errno == EINTR) {
            continue;
        }
        if (nReady <= 0) {
            nError = nReady < 0 ? errno : EAGAIN;
            return false;
        }
        // A closed descriptor does not make poll fail; it counts as ready with POLLNVAL set.
        if ((poll.revents & POLLNVAL) != 0) {
            nError = EBADF;
            return false;
        }
        const int nFlags = ::fcntl(nFd, F_GETFL);
        if (nFlags < 0) {
            nError = errno;
            return false;
        }
        // Being ready promises some room, not enough for the whole text, so a blocking write could
        // still wait.
        const bool bWasBlocking = (nFlags & O_NONBLOCK) == 0;
        if (bWasBlocking) {
            ::fcntl(nFd, F_SETFL, nFlags | O_NONBLOCK);
        }
        const ssize_t nWritten = ::write(nFd, pData, nSize);
        // Saved first, because the fcntl that restores the flags may change errno.
        const int nWriteError = errno;
        if (bWasBlocking) {
            ::fcntl(nFd, F_SETFL, nFlags);
        }
        if (nWritten < 0) {
            if (nWriteError == EINTR) {
                continue;
            }
            nError = nWriteError;
            return false;
        }
        // A short write goes round again: of 100 bytes with 60 taken, the last 40 need a new poll,
        // and no room then means EAGAIN with part of the text already out.
        pData += nWritten;
        nSize -= static_cast<size_t>(nWritten);
    }
    return true;
}

}  // namespace

void WriteTerminal(std::FILE* pStream, std::string_view text) {
    TerminalState& state = State();
    const int nFd = ::fileno(pStream);
    // A stream without a descriptor, such as one in memory, cannot be polled and goes through
    // stdio.
    if (nFd < 0) {
        std::fwrite(text.data(), 1, text.size(), pStream);
        std::fflush(pStream);
    } else if (!state.setLost.contains(nFd)) {
        int nError = 0;
        if (!WriteWithoutWaiting(nFd, text.data(), text.size(), nError)) {
            state.setLost.insert(nFd);
            const std::string strLoss = StreamName(nFd) + ": " + std::strerror(nError);
            state.vecLosses.push_back(strLoss);
            // The note comes before the text that failed, which is appended below in full even if
            // part of it reached the terminal.
            if (state.bRecording) {
                state.strRecord += "[terminal output lost from here on, " + strLoss + "]\n";
            }
        }
    }
    if (state.bRecording) {
        state.strRecord.append(text);
    }
}

bool TerminalLost(std::FILE* pStream) {
    const int nFd = ::fileno(pStream);
    return nFd >= 0 && State().setLost.contains(nFd);
}

void KeepTerminalRecord() { State().bRecording = true; }

const std::string& TerminalRecord() { return State().strRecord; }

const std::vector<std::string>& TerminalLosses() { return State().vecLosses; }

// Fills closed standard descriptors, or a file opened later could get number 1 or 2 and receive
// the program's output.
void HoldClosedStandardStreams() {
    for (const int nFd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(nFd, F_GETFD) < 0 && errno == EBADF) {
            // Open for reading only, so each write fails with EBADF.
            const int nHeld = ::open("/dev/null", O_RDONLY);
            // open returns the lowest free number, which may be the wanted one already; closing it
            // then would undo the work.
            if (nHeld >= 0 && nHeld != nFd) {
                ::dup2(nHeld, nFd);
                ::close(nHeld);
            }
        }
    }
}

void ResetTerminalOutput() { State() = TerminalState{}; }

}  // namespace platform
