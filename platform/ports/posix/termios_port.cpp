#include "platform/ports/posix/termios_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/last_error.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/ports/posix/low_latency.h"
#include "platform/ports/posix/tty_ioctl.h"
#include "platform/trace.h"

namespace platform {

namespace {

// A write's own limit unless its time-outs set one: the default
// communication time-out.
constexpr uint32_t kWriteLimitMillis = 2000;

bool IsModemLess(int nError) { return nError == ENOTTY || nError == EINVAL; }

class CTermiosPort final : public CCommPort {
public:
    CTermiosPort(int nFd, const std::string& strPath) : m_nFd(nFd), m_strPath(strPath) {
        // Line errors count from the open on, not from the device's start.
        m_bHaveErrorCounts = GetTtyErrorCounts(m_nFd, m_errorCounts);
    }

    ~CTermiosPort() override {
        m_pLowLatency.reset();
        if (m_bBreakOn) {
            SetTtyBreak(m_nFd, false);
        }
        // The exclusive flag belongs to the tty, not to this open: left set, it
        // would lock out others while a program that shares the port has it
        // open. The open refused a flag set before, so this one is ours.
        SetTtyExclusive(m_nFd, false);
        ::close(m_nFd);
    }

    CTermiosPort(const CTermiosPort&) = delete;

    void HoldLowLatency() { m_pLowLatency = std::make_unique<CLowLatency>(m_nFd, m_strPath); }
    CTermiosPort& operator=(const CTermiosPort&) = delete;

    bool GetState(CommState& state) override {
        CommState current = m_state;
        if (!GetTtyLine(m_nFd, current)) {
            return Fail("GetState");
        }
        state = current;
        return true;
    }

    bool SetState(const CommState& state) override {
        if (!CheckLineState(state)) {
            return false;
        }
        if (state.bOutxCtsFlow || state.bOutxDsrFlow || state.bOutX || state.bInX ||
            state.nDtrControl == DTR_CONTROL_HANDSHAKE || state.nRtsControl >= RTS_CONTROL_HANDSHAKE) {
            Trace("CTermiosPort::SetState: %s runs without flow control\n", m_strPath.c_str());
        }
        if (!SetTtyLine(m_nFd, state)) {
            return Fail("SetState");
        }
        m_state = state;
        const bool bDtr = state.nDtrControl == DTR_CONTROL_ENABLE || state.nDtrControl == DTR_CONTROL_HANDSHAKE;
        const bool bRts = state.nRtsControl == RTS_CONTROL_ENABLE || state.nRtsControl == RTS_CONTROL_HANDSHAKE;
        // A pseudo-terminal has no modem lines; that is no failure of the line state.
        if (!SetTtyModemLines(m_nFd, bDtr, bRts) && !IsModemLess(errno)) {
            return Fail("SetState (modem lines)");
        }
        CommState applied = state;
        if (GetTtyLine(m_nFd, applied) && applied.nBaudRate != state.nBaudRate) {
            Trace("CTermiosPort::SetState: %s runs at %u baud for %u\n", m_strPath.c_str(), applied.nBaudRate,
                  state.nBaudRate);
        }
        return true;
    }

    // Linux queues cannot be sized; the sizes are only kept.
    bool SetupQueues(uint32_t nInQueue, uint32_t nOutQueue) override {
        m_nInQueueSize = nInQueue;
        m_nOutQueueSize = nOutQueue;
        return true;
    }

    // Reads never wait in this interface and writes wait until the driver took
    // everything, so the time-outs are only kept.
    bool SetTimeouts(const CommTimeouts& timeouts) override {
        m_timeouts = timeouts;
        return true;
    }

    bool GetStatus(CommStatus& status) override {
        uint32_t nInQueue = 0;
        uint32_t nOutQueue = 0;
        if (!GetTtyQueueCounts(m_nFd, nInQueue, nOutQueue)) {
            return Fail("GetStatus");
        }
        status.cbInQue = nInQueue;
        status.cbOutQue = nOutQueue;
        status.nErrors = TakeLineErrors();
        return true;
    }

    bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) override {
        nRead = 0;
        for (;;) {
            const ssize_t nGot = ::read(m_nFd, pBuffer, nCount);
            if (nGot >= 0) {
                nRead = static_cast<uint32_t>(nGot);
                return true;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true;
            }
            if (errno != EINTR) {
                return Fail("ReadAvailable");
            }
        }
    }

    // A line that stops draining (a far end that reads nothing) fails the
    // write with a time-out once its bytes at the line rate and the write
    // limit have passed, on real time: the device drains at its own pace.
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override {
        nWritten = 0;
        const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
        const uint32_t nLimit =
            m_timeouts.nWriteTotalTimeoutConstant != 0 ? m_timeouts.nWriteTotalTimeoutConstant : kWriteLimitMillis;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(ExchangeDeadlineMillis(nLimit, nCount, m_state.nBaudRate));
        while (nWritten < nCount) {
            const ssize_t nPut = ::write(m_nFd, pBytes + nWritten, nCount - nWritten);
            if (nPut > 0) {
                nWritten += static_cast<uint32_t>(nPut);
                continue;
            }
            if (nPut == 0) {
                SetLastError(ERROR_GEN_FAILURE);
                Trace("CTermiosPort::WriteAll: %s took nothing\n", m_strPath.c_str());
                return false;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return Fail("WriteAll");
            }
            // The output buffer is full: wait until the line has drained some of it.
            const int64_t nLeftMicros =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (nLeftMicros <= 0) {
                SetLastError(ETIMEDOUT);
                Trace("CTermiosPort::WriteAll: %s did not drain %u bytes in time\n", m_strPath.c_str(),
                      nCount - nWritten);
                return false;
            }
            pollfd pfd{m_nFd, POLLOUT, 0};
            if (::poll(&pfd, 1, static_cast<int>(std::min<int64_t>((nLeftMicros + 999) / 1000, INT32_MAX))) < 0 &&
                errno != EINTR) {
                return Fail("WriteAll (poll)");
            }
        }
        return true;
    }

    bool PurgeInput() override {
        if (!FlushTtyInput(m_nFd)) {
            return Fail("PurgeInput");
        }
        return true;
    }

    bool SetBreak() override {
        if (!SetTtyBreak(m_nFd, true)) {
            return Fail("SetBreak");
        }
        m_bBreakOn = true;
        return true;
    }

    bool ClearBreak() override {
        if (!SetTtyBreak(m_nFd, false)) {
            return Fail("ClearBreak");
        }
        m_bBreakOn = false;
        return true;
    }

    int WaitDescriptor() const override { return m_nFd; }

private:
    bool Fail(const char* pszOperation) {
        const uint32_t nError = SetLastErrorFromErrno();
        Trace("CTermiosPort::%s: %s failed; Error=0x%08X\n", pszOperation, m_strPath.c_str(), nError);
        return false;
    }

    // The CE_ flags of the errors counted since the last call. Drivers without
    // the counters (pseudo-terminals, some USB adapters) report none.
    uint32_t TakeLineErrors() {
        TtyErrorCounts counts;
        if (!GetTtyErrorCounts(m_nFd, counts)) {
            return 0;
        }
        uint32_t nErrors = 0;
        if (m_bHaveErrorCounts) {
            if (counts.nFrame != m_errorCounts.nFrame) nErrors |= CE_FRAME;
            if (counts.nParity != m_errorCounts.nParity) nErrors |= CE_RXPARITY;
            if (counts.nOverrun != m_errorCounts.nOverrun) nErrors |= CE_OVERRUN;
            if (counts.nBufferOverrun != m_errorCounts.nBufferOverrun) nErrors |= CE_RXOVER;
            if (counts.nBreak != m_errorCounts.nBreak) nErrors |= CE_BREAK;
        }
        m_errorCounts = counts;
        m_bHaveErrorCounts = true;
        return nErrors;
    }

    int m_nFd;
    std::string m_strPath;
    CommState m_state;  // the last state set, for what the tty cannot tell
    CommTimeouts m_timeouts;
    uint32_t m_nInQueueSize = 4096;
    uint32_t m_nOutQueueSize = 4096;
    TtyErrorCounts m_errorCounts;
    bool m_bHaveErrorCounts = false;
    bool m_bBreakOn = false;
    std::unique_ptr<CLowLatency> m_pLowLatency;
};

std::unique_ptr<CCommPort> FailOpen(int nFd, uint32_t nError, const std::string& strPath, const char* pszStep) {
    if (nFd >= 0) {
        ::close(nFd);
    }
    Trace("OpenTermiosPort: %s: %s failed; Error=0x%08X\n", strPath.c_str(), pszStep, nError);
    SetLastError(nError);
    return nullptr;
}

}  // namespace

std::unique_ptr<CCommPort> OpenTermiosPort(const std::string& strPath, TermiosUse use) {
    const int nFd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0) {
        return FailOpen(-1, static_cast<uint32_t>(errno), strPath, "open");
    }
    // TIOCEXCL keeps out other opens, but not root's; the lock keeps out root
    // too, and a second open in this process. Locking first leaves the tty's
    // exclusive flag alone when someone else holds the port.
    if (::flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        const uint32_t nError = errno == EWOULDBLOCK ? ERROR_BUSY : static_cast<uint32_t>(errno);
        return FailOpen(nFd, nError, strPath, "lock");
    }
    // Set already, by a program that does not take the lock: the port is
    // that program's, root or not, and its flag stays as it is.
    if (bool bHeld = false; GetTtyExclusive(nFd, bHeld) && bHeld) {
        return FailOpen(nFd, ERROR_BUSY, strPath, "exclusive flag");
    }
    // Fails with ENOTTY for anything that is not a terminal.
    if (!SetTtyExclusive(nFd, true)) {
        return FailOpen(nFd, static_cast<uint32_t>(errno), strPath, "TIOCEXCL");
    }
    // Last, so that no failed open leaves the latency changed.
    auto pPort = std::make_unique<CTermiosPort>(nFd, strPath);
    if (use == TermiosUse::Hold) {
        pPort->HoldLowLatency();
    }
    return pPort;
}

}  // namespace platform
