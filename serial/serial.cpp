#include "serial/serial.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/idle_wake.h"
#include "platform/last_error.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/ports/port_map.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/message_queue.h"
#include "platform/trace.h"
#include "serial/device_name.h"
#include "serial/late_wake.h"
#include "serial/plain_line_state.h"

// Sets the read limit for one call and puts the previous value back on every
// way out.
class CSerial::CReadLimitScope {
public:
    CReadLimitScope(CSerial& serial, uint32_t nMilliseconds)
        : m_nLimit(serial.m_timeouts.nReadTotalTimeoutConstant), m_nSaved(m_nLimit) {
        m_nLimit = nMilliseconds;
    }
    ~CReadLimitScope() { m_nLimit = m_nSaved; }
    CReadLimitScope(const CReadLimitScope&) = delete;
    CReadLimitScope& operator=(const CReadLimitScope&) = delete;

private:
    uint32_t& m_nLimit;
    uint32_t m_nSaved;
};

// Tells the port what the waiting read needs, and that nothing is awaited
// once it ends.
class CSerial::CAwaitedScope {
public:
    CAwaitedScope(platform::CCommPort& port, const platform::AwaitedInput& awaited) : m_port(port) {
        m_port.SetAwaitedInput(awaited);
    }
    ~CAwaitedScope() { m_port.SetAwaitedInput({}); }
    CAwaitedScope(const CAwaitedScope&) = delete;
    CAwaitedScope& operator=(const CAwaitedScope&) = delete;

private:
    platform::CCommPort& m_port;
};

// What the caller of the byte reads acts on, for as long as it reads.
class CSerial::CCallerAwaits {
public:
    CCallerAwaits(CSerial& serial, const platform::AwaitedInput& awaited)
        : m_awaited(serial.m_awaited), m_saved(std::exchange(m_awaited, awaited)) {}
    ~CCallerAwaits() { m_awaited = m_saved; }
    CCallerAwaits(const CCallerAwaits&) = delete;
    CCallerAwaits& operator=(const CCallerAwaits&) = delete;

private:
    platform::AwaitedInput& m_awaited;
    platform::AwaitedInput m_saved;
};

// Sets the deadline of one exchange, as the limit between its bytes and its
// longest answer make it, for the exchange's reads.
class CSerial::CDeadlineScope {
public:
    CDeadlineScope(CSerial& serial, uint64_t nLongestChars)
        : m_nDeadline(serial.m_nDeadlineMicros), m_nSaved(m_nDeadline) {
        // The limit counts twice: the wait before the answer and the silence
        // that ends a read without its ending byte.
        const uint64_t nMillis = platform::ExchangeDeadlineMillis(
            uint64_t{serial.m_timeouts.nReadTotalTimeoutConstant} * 2, nLongestChars, serial.m_nBaudRate);
        m_nDeadline = std::min(m_nSaved, (platform::GetMonotonicMillis() + nMillis + 1) * 1000);
        serial.m_bDeadlinePassed = false;
    }
    ~CDeadlineScope() { m_nDeadline = m_nSaved; }
    CDeadlineScope(const CDeadlineScope&) = delete;
    CDeadlineScope& operator=(const CDeadlineScope&) = delete;

private:
    uint64_t& m_nDeadline;
    uint64_t m_nSaved;
};

namespace {
platform::AwaitedInput EndingAt(std::initializer_list<char> endings, uint32_t nCount) {
    platform::AwaitedInput awaited;
    for (const char ch : endings) {
        awaited.setEnding.set(static_cast<uint8_t>(ch));
    }
    awaited.nCount = nCount;
    return awaited;
}
}  // namespace

CSerial::CSerial() = default;

CSerial::~CSerial() { Close(); }

int CSerial::Open() {
    m_pPort = platform::OpenCommPort(MakeDeviceName(m_strPortName));
    if (!m_pPort) {
        return 0;
    }

    platform::CommState state;
    if (!m_pPort->GetState(state)) {
        return 0;
    }
    SetPlainLineState(state, m_nBaudRate, m_nDataBits, m_nParity, m_nStopBits);
    if (!m_pPort->SetState(state)) {
        return 0;
    }
    if ((m_nInQueueSize != 0 || m_nOutQueueSize != 0) && !m_pPort->SetupQueues(m_nInQueueSize, m_nOutQueueSize)) {
        return 0;
    }
    if (!m_pPort->SetTimeouts(m_timeouts)) {
        return 0;
    }
    m_bReadEvent = true;
    m_bWriteEvent = true;
    return 1;
}

void CSerial::Close() { m_pPort.reset(); }

bool CSerial::GetStatus(platform::CommStatus& status) {
    if (!m_pPort) {
        platform::SetLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    return m_pPort->GetStatus(status);
}

bool CSerial::ReadLimitPassed(uint32_t nStartTick) const {
    // Unsigned difference, so the 32-bit tick count may wrap during a wait.
    return platform::GetTickCount() - nStartTick > m_timeouts.nReadTotalTimeoutConstant;
}

uint64_t CSerial::ReadLimitMicros() const {
    // The tick count and the clock's microseconds turn over together: the
    // limit passes when the tick has moved one beyond it.
    return (platform::GetMonotonicMillis() + m_timeouts.nReadTotalTimeoutConstant + 1) * 1000;
}

uint64_t CSerial::WaitEndMicros() const { return std::min(ReadLimitMicros(), m_nDeadlineMicros); }

bool CSerial::WaitEnded(uint32_t nStartTick) {
    if (platform::Clock().NowMicros() >= m_nDeadlineMicros) {
        m_bDeadlinePassed = true;
        return true;
    }
    return ReadLimitPassed(nStartTick);
}

void CSerial::ExcuseLateWake(uint64_t nDueMicros) {
    if (m_nDeadlineMicros != UINT64_MAX && WokeLate(nDueMicros)) {
        m_nDeadlineMicros += platform::Clock().NowMicros() - nDueMicros;
    }
}

int CSerial::SendBreak(uint32_t nMilliseconds) {
    if (!m_pPort || !m_pPort->PurgeInput()) {
        if (!m_pPort) {
            platform::SetLastError(platform::ERROR_INVALID_HANDLE);
        }
        platform::Trace("CSerial::SendBreak: Can't purge the communications;  Error=0x%08lX!\n",
                        static_cast<unsigned long>(platform::GetLastError()));
        return 0;
    }
    if (!m_pPort->SetBreak()) {
        platform::Trace("CSerial::SendBreak: Can't send a break;  Error=0x%08lX!\n",
                        static_cast<unsigned long>(platform::GetLastError()));
        return 0;
    }
    platform::Sleep(nMilliseconds);
    if (!m_pPort->ClearBreak()) {
        platform::Trace("CSerial::SendBreak: Can't clear the break signal;  Error=0x%08lX!\n",
                        static_cast<unsigned long>(platform::GetLastError()));
    }
    return 1;
}

int CSerial::WriteString(std::string_view text) { return WriteBytes(text.data(), text.size()); }

int CSerial::WriteBytes(const void* pBytes, size_t nCount) {
    if (nCount == 0 || !m_bWriteEvent) {
        return 0;
    }
    platform::CommStatus status;
    if (!GetStatus(status)) {
        return 0;
    }
    // Signed: a driver that holds more than the queue size leaves no room.
    const int64_t nRoom = int64_t{m_nOutQueueSize} - int64_t{status.cbOutQue};
    if (nRoom <= static_cast<int64_t>(nCount)) {
        return 0;
    }
    uint32_t nWritten = 0;
    if (!m_pPort->WriteAll(pBytes, static_cast<uint32_t>(nCount), nWritten) || nWritten != nCount) {
        return 0;
    }
    return static_cast<int>(nCount);
}

int CSerial::PumpMessages(uint64_t nUntilMicros) {
    for (;;) {
        // A stop of the run ends the wait as the quit message would.
        if (platform::WaitStopped()) {
            return 0;
        }
        platform::CommStatus status;
        if (!GetStatus(status)) {
            return 0;
        }
        // The callers wait for more than is queued, so queued bytes mean
        // "not yet" as much as an empty line does: idle either way, or a
        // virtual clock would never reach the next byte or the time-out.
        // Bytes already taken from the descriptor (a network port's) do not
        // wake a wait: for those only a short look.
        if (status.cbInQue != 0) {
            platform::Idle();
            return 1;
        }
        if (status.cbOutQue != 0) {
            platform::IdleUntil(nUntilMicros);
            return 1;
        }
        platform::Message msg;
        if (!platform::PeekMessage(msg, platform::PeekMode::NoRemove)) {
            platform::IdleUntil(nUntilMicros);
            return 1;
        }
        // The quit message stays queued for the application's own loop.
        if (msg.nMessage == platform::WM_QUIT) {
            return 0;
        }
        platform::GetMessage(msg);
        platform::TranslateMessage(msg);
        platform::DispatchMessage(msg);
    }
}

int CSerial::ReadExact(void* pBuffer, size_t nCount) {
    const uint32_t nStartTick = platform::GetTickCount();
    const uint64_t nUntilMicros = WaitEndMicros();
    if (nCount == 0 || !m_bReadEvent) {
        return 0;
    }
    platform::CommStatus status;
    if (!GetStatus(status)) {
        return 0;
    }
    const platform::CIdleWakeScope wake(m_pPort->WaitDescriptor());
    std::optional<CAwaitedScope> awaiting;
    if (status.cbInQue < nCount) {
        platform::AwaitedInput awaited = m_awaited;
        awaited.nCount = std::max(awaited.nCount, static_cast<uint32_t>(std::min<size_t>(nCount, UINT32_MAX)));
        awaiting.emplace(*m_pPort, awaited);
    }
    while (status.cbInQue < nCount) {
        if (PumpMessages(nUntilMicros) == 0) {
            return -2;
        }
        ExcuseLateWake(nUntilMicros);
        const bool bLimitPassed = WaitEnded(nStartTick);
        if (bLimitPassed && !WokeLate(nUntilMicros)) {
            platform::TraceWait("read limit", m_timeouts.nReadTotalTimeoutConstant);
            return -1;
        }
        if (!GetStatus(status)) {
            return 0;
        }
        if (bLimitPassed && status.cbInQue < nCount) {
            platform::TraceWait("read limit", m_timeouts.nReadTotalTimeoutConstant);
            return -1;
        }
    }
    uint32_t nRead = 0;
    if (!m_pPort->ReadAvailable(pBuffer, static_cast<uint32_t>(nCount), nRead) || nRead != nCount) {
        return 0;
    }
    return static_cast<int>(nCount);
}

int CSerial::WaitForChar(char chWanted, uint32_t nMilliseconds) {
    CReadLimitScope limit(*this, nMilliseconds);
    const CDeadlineScope deadline(*this, m_nInQueueSize);
    const CCallerAwaits awaits(*this, EndingAt({chWanted}, UINT32_MAX));
    for (;;) {
        char chByte = 0;
        if (ReadExact(&chByte, 1) != 1) {
            return 0;
        }
        if (chByte == chWanted) {
            return 1;
        }
    }
}

int CSerial::ReadUntil(char chTerminator, char* pBuffer, size_t nMaximum, uint32_t nMilliseconds) {
    size_t nKept = 0;
    {
        CReadLimitScope limit(*this, nMilliseconds);
        const CDeadlineScope deadline(*this, uint64_t{nMaximum} + 1);
        for (;;) {
            // The byte at position nMaximum ends the read too.
            const auto nLeft = static_cast<uint32_t>(std::min<size_t>(nMaximum - nKept + 1, UINT32_MAX));
            const CCallerAwaits awaits(*this, EndingAt({chTerminator}, nLeft));
            if (ReadExact(&pBuffer[nKept], 1) != 1) {
                break;
            }
            // The byte read at position nMaximum is dropped: the NUL goes there.
            if (nKept >= nMaximum) {
                break;
            }
            if (pBuffer[nKept] == chTerminator) {
                ++nKept;
                break;
            }
            // A NUL is not kept; the next byte overwrites it.
            if (pBuffer[nKept] != '\0') {
                ++nKept;
            }
        }
    }
    if (nKept == 0) {
        return -1;
    }
    pBuffer[nKept] = '\0';
    return static_cast<int>(nKept) - 1;
}

int CSerial::ReadByte() {
    const uint32_t nStartTick = platform::GetTickCount();
    const uint64_t nUntilMicros = WaitEndMicros();
    if (!m_bReadEvent) {
        return -1;
    }
    platform::CommStatus status;
    if (!GetStatus(status)) {
        return -1;
    }
    const platform::CIdleWakeScope wake(m_pPort->WaitDescriptor());
    std::optional<CAwaitedScope> awaiting;
    if (status.cbInQue == 0) {
        awaiting.emplace(*m_pPort, m_awaited);
    }
    while (status.cbInQue == 0) {
        if (PumpMessages(nUntilMicros) == 0 || !GetStatus(status)) {
            return -1;
        }
        ExcuseLateWake(nUntilMicros);
        if (WaitEnded(nStartTick) && (status.cbInQue == 0 || !WokeLate(nUntilMicros))) {
            platform::TraceWait("read limit", m_timeouts.nReadTotalTimeoutConstant);
            return -1;
        }
    }
    uint8_t nByte = 0;
    uint32_t nRead = 0;
    if (!m_pPort->ReadAvailable(&nByte, 1, nRead) || nRead != 1) {
        return -1;
    }
    return nByte;
}

char* CSerial::ReadLine(char* pBuffer, size_t nSize) {
    if (pBuffer == nullptr || nSize == 0) {
        return nullptr;
    }
    const size_t nLastText = nSize - 1;  // the NUL needs the last byte
    size_t nPos = 0;
    const CDeadlineScope deadline(*this, nSize);
    const CCallerAwaits awaits(*this, EndingAt({'\r', '\n'}, UINT32_MAX));

    // A leading line feed is the end of the previous line: skip it.
    int nByte = ReadByte();
    if (nByte >= 0 && nByte != '\n' && nPos < nLastText) {
        pBuffer[nPos++] = static_cast<char>(nByte);
    }
    for (;;) {
        nByte = ReadByte();
        if (nByte < 0) {
            // What came before the silence is still of use (a bare prompt).
            pBuffer[nPos] = '\0';
            return nullptr;
        }
        if (nByte == '\r' || nByte == '\n') {
            pBuffer[nPos] = '\0';
            return pBuffer;
        }
        if (nPos < nLastText) {
            pBuffer[nPos++] = static_cast<char>(nByte);
        }
    }
}

void CSerial::FlushInput() {
    const CDeadlineScope deadline(*this, m_nInQueueSize);
    while (ReadByte() != -1) {}
}
