#pragma once
// The direct serial port used by identification and the upgrade engine.
// Writes are refused whole when the driver's output queue lacks room; reads
// wait with a millisecond limit and dispatch the thread's window messages
// while they wait, so the wizard keeps painting. Every failure is a result
// value: 1/0, byte counts, -1 for a time-out, -2 when the message pump
// stopped the wait.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ports/comm_port.h"

class CSerial {
public:
    CSerial();
    ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // The setters change only the fields; the next Open applies them.
    void SetPortName(const std::string& strName) { m_strPortName = strName; }
    std::string GetPortName() const { return m_strPortName; }
    void SetBaudRate(uint32_t nRate) { m_nBaudRate = nRate; }
    void SetParity(uint32_t nCode) { m_nParity = nCode; }
    void SetStopBits(uint32_t nCode) { m_nStopBits = nCode; }
    void SetDataBits(uint32_t nCount) { m_nDataBits = nCount; }

    // 1 when open and configured. A failure after the port itself opened
    // leaves it open for the next Close. Not for a port that is already open.
    int Open();
    void Close();

    // Purges the input, then holds a break for the given time (no messages
    // are dispatched meanwhile). 1 when sent, 0 when purge or break failed.
    int SendBreak(uint32_t nMilliseconds);

    // The byte count when every byte was written, else 0. A write must fit
    // the room left in the 128-byte output queue, so at most 127 bytes.
    int WriteString(std::string_view text);
    int WriteBytes(const void* pBytes, size_t nCount);

    // Takes nothing until all nCount bytes are queued. nCount on success,
    // 0 on failure, -1 on time-out, -2 when the message pump stopped the wait.
    int ReadExact(void* pBuffer, size_t nCount);
    // The reads of more than one byte below end by an exchange deadline
    // besides their limit between bytes (platform/ports/exchange_deadline.h):
    // their limit plus their longest answer at the line rate.

    // Consumes bytes up to and including the character; the time-out bounds
    // the silence between bytes, and the deadline counts the input queue as
    // the longest answer. 1 when it came, else 0.
    int WaitForChar(char chWanted, uint32_t nMilliseconds);
    // pBuffer holds at least nMaximum + 1 bytes. NUL bytes are not kept. The
    // number of kept bytes minus 1, or -1 when nothing was kept.
    int ReadUntil(char chTerminator, char* pBuffer, size_t nMaximum, uint32_t nMilliseconds);
    // 0..255, or -1 on time-out, failure or a stopped wait.
    int ReadByte();
    // One line without its CR or LF, or null when a byte did not come in
    // time; then pBuffer holds what came before as a text. A line longer than
    // nSize - 1 is cut; the rest of it is read and dropped, so the next call
    // starts at the next line.
    char* ReadLine(char* pBuffer, size_t nSize);
    // Discards input until the line has been silent for one read limit, or
    // until the deadline of an input queue's worth.
    void FlushInput();
    // Whether the last of the reads above ended by its deadline, not by a
    // silence: the line kept sending without completing what was awaited.
    bool DeadlinePassed() const { return m_bDeadlinePassed; }

private:
    class CReadLimitScope;
    class CAwaitedScope;
    class CCallerAwaits;
    class CDeadlineScope;

    // 1: keep waiting; 0: stop (quit message, or the port failed). An idle
    // ends at the given moment at the latest.
    int PumpMessages(uint64_t nUntilMicros);
    bool GetStatus(platform::CommStatus& status);
    bool ReadLimitPassed(uint32_t nStartTick) const;
    // When a wait that starts now passes the read limit, on the clock's
    // microseconds.
    uint64_t ReadLimitMicros() const;
    // The read limit, or the exchange's deadline when that comes first.
    uint64_t WaitEndMicros() const;
    bool WaitEnded(uint32_t nStartTick);
    // A wait that woke late moves the deadline by its lateness.
    void ExcuseLateWake(uint64_t nDueMicros);

    std::unique_ptr<platform::CCommPort> m_pPort;
    // Whether a successful Open has prepared the read and write paths.
    bool m_bReadEvent = false;
    bool m_bWriteEvent = false;
    uint32_t m_nBaudRate = 9600;
    uint32_t m_nParity = platform::NOPARITY;
    uint32_t m_nStopBits = platform::ONESTOPBIT;
    uint32_t m_nDataBits = 8;
    uint32_t m_nInQueueSize = 4096;
    uint32_t m_nOutQueueSize = 128;
    // The read-total constant is the read limit every wait measures itself against.
    platform::CommTimeouts m_timeouts{0, 0, 2000, 0, 0};
    // What the caller of the byte reads acts on: its port is told while a
    // read waits.
    platform::AwaitedInput m_awaited;
    // The deadline of the exchange under way, on the clock's microseconds.
    uint64_t m_nDeadlineMicros = UINT64_MAX;
    bool m_bDeadlinePassed = false;
    std::string m_strPortName;
};
