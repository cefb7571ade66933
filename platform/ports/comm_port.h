#pragma once
// One interface for every serial line the program talks through: real ports,
// the instrument simulator, scripted lines of tests, network ports. Both
// serial classes of the program sit on it. Failures return false and leave
// the reason in the last-error value.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace platform {

enum : uint8_t { NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4 };
enum : uint8_t { ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2 };
enum : uint8_t { DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2 };
enum : uint8_t { RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2, RTS_CONTROL_TOGGLE = 3 };

// Line-error flags of CommStatus::nErrors.
constexpr uint32_t CE_RXOVER = 0x0001;
constexpr uint32_t CE_OVERRUN = 0x0002;
constexpr uint32_t CE_RXPARITY = 0x0004;
constexpr uint32_t CE_FRAME = 0x0008;
constexpr uint32_t CE_BREAK = 0x0010;

// The line state, as the device-control block of the original platform holds it.
struct CommState {
    uint32_t nBaudRate = 9600;
    uint8_t nByteSize = 8;
    uint8_t nParity = NOPARITY;
    uint8_t nStopBits = ONESTOPBIT;
    bool bBinary = true;
    bool bParityCheck = false;
    bool bOutxCtsFlow = false;
    bool bOutxDsrFlow = false;
    uint8_t nDtrControl = DTR_CONTROL_ENABLE;
    bool bDsrSensitivity = false;
    bool bTxContinueOnXoff = false;
    bool bOutX = false;
    bool bInX = false;
    bool bErrorChar = false;
    bool bNull = false;
    uint8_t nRtsControl = RTS_CONTROL_ENABLE;
    bool bAbortOnError = false;
    uint16_t nXonLim = 2048;
    uint16_t nXoffLim = 512;
    char chXon = 0x11;
    char chXoff = 0x13;
    char chError = 0;
    char chEof = 0;
    char chEvt = 0;

    bool operator==(const CommState&) const = default;
};

struct CommTimeouts {
    uint32_t nReadIntervalTimeout = 0;
    uint32_t nReadTotalTimeoutMultiplier = 0;
    uint32_t nReadTotalTimeoutConstant = 0;
    uint32_t nWriteTotalTimeoutMultiplier = 0;
    uint32_t nWriteTotalTimeoutConstant = 0;

    bool operator==(const CommTimeouts&) const = default;
};

// What a waiting read needs before it has anything to act on: the first
// received byte that is one of the ending bytes, or nCount bytes in all
// (those already received included). A port whose arrivals are events of
// the clock (the simulator) need not end a wait for the bytes before.
struct AwaitedInput {
    std::bitset<256> setEnding;
    uint32_t nCount = 1;

    bool operator==(const AwaitedInput&) const = default;
};

struct CommStatus {
    uint32_t nErrors = 0;   // CE_ flags since the last status call
    uint32_t cbInQue = 0;   // received, not yet read
    uint32_t cbOutQue = 0;  // written, not yet on the wire
};

class CCommPort {
public:
    virtual ~CCommPort() = default;  // closes the port

    virtual bool GetState(CommState& state) = 0;
    virtual bool SetState(const CommState& state) = 0;
    virtual bool SetupQueues(uint32_t nInQueue, uint32_t nOutQueue) = 0;
    virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;
    // Reports the queue counts and the line errors, which it clears.
    virtual bool GetStatus(CommStatus& status) = 0;
    // Takes at most nCount of the bytes already received; never waits.
    virtual bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) = 0;
    // Returns when the driver has taken every byte (not when they are on the wire).
    virtual bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) = 0;
    virtual bool PurgeInput() = 0;
    virtual bool SetBreak() = 0;
    virtual bool ClearBreak() = 0;
    // A descriptor that turns readable when input arrives, for a wait to
    // block on; -1 when the port has none (the simulator's arrivals are
    // events of the clock).
    virtual int WaitDescriptor() const { return -1; }
    // Told before a read waits and again after it; the default any byte.
    virtual void SetAwaitedInput(const AwaitedInput&) {}
};

// A port that hands every call to another one: wrappers that count, watch or
// record traffic override only what they look at. A wrapper of a kind of
// port that is more than a CCommPort names the kind it is and holds.
template <typename TBase, typename TInner>
class CForwardingPortOf : public TBase {
public:
    explicit CForwardingPortOf(std::unique_ptr<TInner> pInner) : m_pInner(std::move(pInner)) {}

    bool GetState(CommState& state) override { return m_pInner->GetState(state); }
    bool SetState(const CommState& state) override { return m_pInner->SetState(state); }
    bool SetupQueues(uint32_t nInQueue, uint32_t nOutQueue) override {
        return m_pInner->SetupQueues(nInQueue, nOutQueue);
    }
    bool SetTimeouts(const CommTimeouts& timeouts) override { return m_pInner->SetTimeouts(timeouts); }
    bool GetStatus(CommStatus& status) override { return m_pInner->GetStatus(status); }
    bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) override {
        return m_pInner->ReadAvailable(pBuffer, nCount, nRead);
    }
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override {
        return m_pInner->WriteAll(pBuffer, nCount, nWritten);
    }
    bool PurgeInput() override { return m_pInner->PurgeInput(); }
    bool SetBreak() override { return m_pInner->SetBreak(); }
    bool ClearBreak() override { return m_pInner->ClearBreak(); }
    int WaitDescriptor() const override { return m_pInner->WaitDescriptor(); }
    void SetAwaitedInput(const AwaitedInput& awaited) override { m_pInner->SetAwaitedInput(awaited); }

protected:
    std::unique_ptr<TInner>& Inner() { return m_pInner; }
    const std::unique_ptr<TInner>& Inner() const { return m_pInner; }

private:
    std::unique_ptr<TInner> m_pInner;
};

class CForwardingPort : public CForwardingPortOf<CCommPort, CCommPort> {
public:
    using CForwardingPortOf::CForwardingPortOf;
};

// Time one character takes on the line: start bit, data bits, parity bit if
// any, stop bits (one and a half counts as such).
uint64_t FrameNanos(uint32_t nBaudRate, uint8_t nByteSize, uint8_t nParity, uint8_t nStopBits);
inline uint64_t FrameNanos(const CommState& state) {
    return FrameNanos(state.nBaudRate, state.nByteSize, state.nParity, state.nStopBits);
}

// Whether a backend can take the line state: 5 to 8 data bits, parity codes
// 0..4, stop-bit codes 0..2 with one and a half only for five data bits (as
// the original platform has it; Linux would quietly send two), a rate above
// 0. False with ERROR_INVALID_PARAMETER as the last error otherwise.
bool CheckLineState(const CommState& state);

}  // namespace platform
