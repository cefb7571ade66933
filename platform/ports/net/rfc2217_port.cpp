#include "platform/ports/net/rfc2217_port.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/idle_wake.h"
#include "platform/last_error.h"
#include "platform/stop_signals.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/ports/net/com_port_option.h"
#include "platform/ports/net/tcp_socket.h"
#include "platform/ports/net/telnet.h"
#include "platform/ports/port_map.h"
#include "platform/trace.h"

namespace platform {

namespace {

using CSide = CTelnetSession::Side;

// How sondrel-sim's signature begins, whatever its speed.
constexpr char kSimulatorSignaturePrefix[] = "sondrel-sim ";

std::mutex g_connectionErrorsLock;

std::string RequiredSignature();

// sondrel-sim at a speed other than the program's: every byte it sends is
// garbled on our line.
bool IsForeignSimulator(const std::string& strSignature) {
    const std::string strRequired = RequiredSignature();
    const std::string strOurs = strRequired.empty() ? Rfc2217SimulatorSignature(1.0) : strRequired;
    return strSignature.rfind(kSimulatorSignaturePrefix, 0) == 0 && strSignature != strOurs;
}
std::map<std::string, uint32_t> g_mapConnectionErrors;
std::map<std::string, std::string> g_mapSignaturesSeen;

// Under g_connectionErrorsLock.
std::string& RequiredSignatureSlot() {
    static std::string s_strSignature;
    return s_strSignature;
}

std::string RequiredSignature() {
    std::lock_guard lock(g_connectionErrorsLock);
    return RequiredSignatureSlot();
}

void NoteConnectionError(const std::string& strHostPort, uint32_t nError) {
    std::lock_guard lock(g_connectionErrorsLock);
    g_mapConnectionErrors[strHostPort] = nError;
}

// Accepts "host:port" and "[address]:port". For "[::1]:4000" the bracket closes at index 4, so the
// host is "::1" and the port text starts at index 6. On failure strHost may already be changed,
// while nPort is written only on success.
bool SplitHostPort(const std::string& strHostPort, std::string& strHost, uint16_t& nPort) {
    size_t nColon = std::string::npos;
    if (strHostPort.rfind('[', 0) == 0) {
        const size_t nClose = strHostPort.find(']');
        if (nClose == std::string::npos || nClose + 1 >= strHostPort.size() || strHostPort[nClose + 1] != ':') {
            return false;
        }
        strHost = strHostPort.substr(1, nClose - 1);
        nColon = nClose + 1;
    } else {
        nColon = strHostPort.find(':');
        // A second colon outside brackets is refused, because in "::1:4000" nothing tells where
        // the address ends.
        if (nColon == std::string::npos || strHostPort.find(':', nColon + 1) != std::string::npos) {
            return false;
        }
        strHost = strHostPort.substr(0, nColon);
    }
    const std::string strPort = strHostPort.substr(nColon + 1);
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
    // range check.
    if (strHost.empty() || strPort.empty() || strPort.size() > 5) {
        return false;
    }
    uint32_t nNumber = 0;
    for (const char ch : strPort) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
        nNumber = nNumber * 10 + static_cast<uint32_t>(ch - '0');
    }
    if (nNumber == 0 || nNumber > 65535) {
        return false;
    }
    nPort = static_cast<uint16_t>(nNumber);
    return true;
}

class CRfc2217Connection final : public CRfc2217CommPort, private CTelnetSink {
public:
    CRfc2217Connection(CTcpSocket socket, const std::string& strName)
        : m_socket(std::move(socket)), m_strName(strName), m_nConnectTick(GetTickCount()) {
        m_telnet.Accept(CSide::Local, telnet::OPTION_BINARY);
        m_telnet.Accept(CSide::Remote, telnet::OPTION_BINARY);
        m_telnet.Accept(CSide::Local, telnet::OPTION_SGA);
        m_telnet.Accept(CSide::Remote, telnet::OPTION_SGA);
        m_telnet.Accept(CSide::Local, telnet::OPTION_COM_PORT);
    }

    ~CRfc2217Connection() override {
        if (m_bLost) {
            return;
        }
        if (m_bBreakOn) {
            SendControl(comport::CONTROL_BREAK_OFF);
        }
        FlushWithPatience();
    }

    CRfc2217Connection(const CRfc2217Connection&) = delete;
    CRfc2217Connection& operator=(const CRfc2217Connection&) = delete;

    bool IsLost() const { return m_bLost; }
    const std::string& Name() const { return m_strName; }

    // What closing a serial device does to its line: a break ends, and DTR
    // and RTS drop (the hang-up on close a tty has by default). The
    // connection itself stays for the next open.
    void CloseLine() {
        if (m_bLost) {
            return;
        }
        if (m_bBreakOn) {
            SendControl(comport::CONTROL_BREAK_OFF);
            m_bBreakOn = false;
        }
        SendControl(comport::CONTROL_DTR_OFF);
        SendControl(comport::CONTROL_RTS_OFF);
        m_bModemLinesKnown = true;
        m_bDtrOn = false;
        m_bRtsOn = false;
        m_bLineClosed = true;
        FlushWithPatience();
    }

    // What opening it does: DTR and RTS rise, nothing received before is
    // kept, and the line settings go out whole at the next state. False,
    // with the last error, when the connection went while it was closed.
    bool OpenLine() {
        if (!Pump()) {
            return false;
        }
        m_strInput.clear();
        m_nLineErrors = 0;
        m_bInputOverflow = false;
        m_bStateSent = false;
        SendControl(comport::CONTROL_DTR_ON);
        SendControl(comport::CONTROL_RTS_ON);
        m_bDtrOn = true;
        m_bRtsOn = true;
        SendComPort(comport::PURGE_DATA, std::string(1, static_cast<char>(comport::PURGE_RECEIVE)));
        m_bPurging = m_arrAwaited[comport::PURGE_DATA] != 0;
        const bool bAnswered = AwaitAnswers();
        m_bLineClosed = false;
        return bAnswered;
    }

    // Announces the com-port option (the server answers DO; a client never
    // asks it to DO) and waits a moment for the answer. Only a refusal fails:
    // some servers never answer.
    bool Negotiate() {
        m_telnet.Request(CSide::Local, telnet::OPTION_COM_PORT);
        const uint32_t nStartTick = GetTickCount();
        const CIdleWakeScope wake(m_socket.Fd());
        for (;;) {
            if (!Pump()) {
                return false;
            }
            const auto state = m_telnet.State(CSide::Local, telnet::OPTION_COM_PORT);
            if (state == CTelnetSession::OptionState::Yes) {
                return true;
            }
            if (state == CTelnetSession::OptionState::No) {
                Trace("CRfc2217Port: %s refuses the com-port option\n", m_strName.c_str());
                SetLastError(EPROTONOSUPPORT);
                return false;
            }
            if (GetTickCount() - nStartTick >= kRfc2217AnswerMillis) {
                Trace("CRfc2217Port: %s does not answer the com-port option\n", m_strName.c_str());
                m_bNeverNegotiated = true;
                return true;
            }
            if (WaitStopped()) {
                SetLastError(EINTR);
                return false;
            }
            Idle();
        }
    }

    bool NeverNegotiated() const { return m_bNeverNegotiated; }

    std::string ServerSignature() override {
        // Both are cleared first, so a call that gets no answer returns empty and not what an
        // earlier call received.
        m_bSignatureCame = false;
        m_strSignature.clear();
        // Not counted among the awaited answers: many servers give none.
        m_telnet.SendSubnegotiation(telnet::OPTION_COM_PORT, std::string(1, static_cast<char>(comport::SIGNATURE)));
        // On real time: a missing answer refuses the server, and a sped-up
        // clock would leave a loaded machine too little time for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRfc2217SignatureRealMillis);
        const CIdleWakeScope wake(m_socket.Fd());
        while (!m_bSignatureCame && std::chrono::steady_clock::now() < deadline && !WaitStopped()) {
            if (!Pump()) {
                return {};
            }
            // The Pump above may have just delivered the answer, and an idle then would wait for
            // input that has already been taken.
            if (!m_bSignatureCame) {
                Idle();
            }
        }
        return m_strSignature;
    }

    bool GetState(CommState& state) override {
        if (!Pump()) {
            return Fail("GetState");
        }
        // This is the last state set here, not a reading from the server; before the first
        // SetState it holds the defaults of CommState.
        state = m_state;
        return true;
    }

    bool SetState(const CommState& state) override {
        if (!CheckLineState(state)) {
            return false;
        }
        if (state.bOutxCtsFlow || state.bOutxDsrFlow || state.bOutX || state.bInX ||
            state.nDtrControl == DTR_CONTROL_HANDSHAKE || state.nRtsControl >= RTS_CONTROL_HANDSHAKE) {
            Trace("CRfc2217Port::SetState: %s runs without flow control\n", m_strName.c_str());
        }
        if (!Pump()) {
            return Fail("SetState");
        }
        // The first state goes out whole: the server's line may hold anything.
        const bool bAll = !m_bStateSent;
        const CommState& sent = m_state;
        if (bAll || state.nBaudRate != sent.nBaudRate) {
            SendComPort(comport::SET_BAUDRATE, comport::WireRate(state.nBaudRate));
        }
        if (bAll || state.nByteSize != sent.nByteSize) {
            SendComPort(comport::SET_DATASIZE, std::string(1, static_cast<char>(state.nByteSize)));
        }
        if (bAll || state.nParity != sent.nParity) {
            SendComPort(comport::SET_PARITY, std::string(1, static_cast<char>(comport::WireParity(state.nParity))));
        }
        if (bAll || state.nStopBits != sent.nStopBits) {
            SendComPort(comport::SET_STOPSIZE,
                        std::string(1, static_cast<char>(comport::WireStopSize(state.nStopBits))));
        }
        if (bAll) {
            SendControl(comport::CONTROL_FLOW_NONE);
        }
        const bool bDtr = DtrOn(state);
        if (!m_bModemLinesKnown || bDtr != m_bDtrOn) {
            SendControl(bDtr ? comport::CONTROL_DTR_ON : comport::CONTROL_DTR_OFF);
        }
        const bool bRts = RtsOn(state);
        if (!m_bModemLinesKnown || bRts != m_bRtsOn) {
            SendControl(bRts ? comport::CONTROL_RTS_ON : comport::CONTROL_RTS_OFF);
        }
        m_bModemLinesKnown = true;
        m_bDtrOn = bDtr;
        m_bRtsOn = bRts;
        m_state = state;
        m_bStateSent = true;
        if (!AwaitAnswers()) {
            return Fail("SetState");
        }
        return true;
    }

    // The queues are the socket's; the sizes are only kept.
    bool SetupQueues(uint32_t nInQueue, uint32_t nOutQueue) override {
        m_nInQueueSize = nInQueue;
        m_nOutQueueSize = nOutQueue;
        return true;
    }

    bool SetTimeouts(const CommTimeouts& timeouts) override {
        m_timeouts = timeouts;
        return true;
    }

    bool GetStatus(CommStatus& status) override {
        // What arrived before the connection went can still be read.
        if (!Pump() && m_strInput.empty()) {
            return Fail("GetStatus");
        }
        status.cbInQue = static_cast<uint32_t>(m_strInput.size());
        // Counts what the session still queues, Telnet commands included, and what the socket
        // reports as not yet acknowledged.
        status.cbOutQue = static_cast<uint32_t>(m_telnet.Output().size()) + m_socket.UnacknowledgedCount();
        status.nErrors = m_nLineErrors;
        m_nLineErrors = 0;
        return true;
    }

    bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) override {
        nRead = 0;
        if (!Pump() && m_strInput.empty()) {
            return Fail("ReadAvailable");
        }
        // True with nRead at 0 means that nothing has arrived yet, not that the connection ended.
        nRead = static_cast<uint32_t>(std::min<size_t>(nCount, m_strInput.size()));
        m_strInput.copy(static_cast<char*>(pBuffer), nRead);
        m_strInput.erase(0, nRead);
        return true;
    }

    // Returns when the socket has taken every byte; a socket that takes
    // nothing for the stall time fails the write, and so does one that
    // takes a little now and then but not all by the write's deadline.
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override {
        nWritten = 0;
        if (!Pump()) {
            return Fail("WriteAll");
        }
        m_telnet.SendData(pBuffer, nCount);
        const uint32_t nStartTick = GetTickCount();
        uint32_t nProgressTick = nStartTick;
        size_t nLeft = m_telnet.Output().size();
        const uint64_t nDeadlineMillis = ExchangeDeadlineMillis(kRfc2217WriteStallMillis, nLeft, m_state.nBaudRate);
        while (!m_telnet.Output().empty()) {
            if (!Pump()) {
                return Fail("WriteAll");
            }
            if (GetTickCount() - nStartTick >= nDeadlineMillis) {
                SetLastError(ETIMEDOUT);
                return Fail("WriteAll");
            }
            if (m_telnet.Output().size() < nLeft) {
                nLeft = m_telnet.Output().size();
                nProgressTick = GetTickCount();
            } else if (GetTickCount() - nProgressTick >= kRfc2217WriteStallMillis) {
                SetLastError(ETIMEDOUT);
                return Fail("WriteAll");
            }
            if (!m_telnet.Output().empty()) {
                Idle();
            }
        }
        nWritten = nCount;
        return true;
    }

    // Drops what has arrived and asks the server to drop what it holds for
    // us; what arrives before its answer was on the way before the purge.
    bool PurgeInput() override {
        if (!Pump()) {
            return Fail("PurgeInput");
        }
        m_strInput.clear();
        SendComPort(comport::PURGE_DATA, std::string(1, static_cast<char>(comport::PURGE_RECEIVE)));
        // Set only when an answer is awaited. For a server known to be silent on purges nothing
        // would mark the end, so input is kept again at once.
        m_bPurging = m_arrAwaited[comport::PURGE_DATA] != 0;
        if (!AwaitAnswers()) {
            return Fail("PurgeInput");
        }
        return true;
    }

    bool SetBreak() override { return Break(true, "SetBreak"); }
    bool ClearBreak() override { return Break(false, "ClearBreak"); }
    int WaitDescriptor() const override { return m_socket.Fd(); }

    Rfc2217Held Held() const override {
        return {m_strInput.size(), m_telnet.PendingSubnegotiationSize(), m_telnet.Output().size()};
    }

private:
    // Handshake counts as on: the line runs without flow control, so the signal is simply raised.
    static bool DtrOn(const CommState& state) {
        return state.nDtrControl == DTR_CONTROL_ENABLE || state.nDtrControl == DTR_CONTROL_HANDSHAKE;
    }
    // Here too handshake counts as on, while RTS_CONTROL_TOGGLE counts as off.
    static bool RtsOn(const CommState& state) {
        return state.nRtsControl == RTS_CONTROL_ENABLE || state.nRtsControl == RTS_CONTROL_HANDSHAKE;
    }

    bool Break(bool bOn, const char* pszOperation) {
        if (!Pump()) {
            return Fail(pszOperation);
        }
        SendControl(bOn ? comport::CONTROL_BREAK_ON : comport::CONTROL_BREAK_OFF);
        m_bBreakOn = bOn;
        if (!AwaitAnswers()) {
            return Fail(pszOperation);
        }
        return true;
    }

    void SendControl(uint8_t nValue) { SendComPort(comport::SET_CONTROL, std::string(1, static_cast<char>(nValue))); }

    // Only queues the command; the bytes leave with the next Flush. nCommand indexes both arrays,
    // so it must be below kCommandCount.
    void SendComPort(uint8_t nCommand, const std::string& strValue) {
        m_telnet.SendSubnegotiation(telnet::OPTION_COM_PORT, static_cast<char>(nCommand) + strValue);
        if (!m_arrSilent[nCommand]) {
            ++m_arrAwaited[nCommand];
        }
    }

    // Waits the answer time at most. A command the server left unanswered
    // once is not waited for again on this connection.
    bool AwaitAnswers() {
        const uint32_t nStartTick = GetTickCount();
        const CIdleWakeScope wake(m_socket.Fd());
        for (;;) {
            if (!Pump()) {
                return false;
            }
            bool bAwaiting = false;
            for (const uint8_t nCount : m_arrAwaited) {
                bAwaiting = bAwaiting || nCount != 0;
            }
            if (!bAwaiting) {
                return true;
            }
            if (GetTickCount() - nStartTick >= kRfc2217AnswerMillis) {
                break;
            }
            Idle();
        }
        // The time is up. A server that never answers SET_CONTROL costs one full wait; a later
        // break then returns after the first Pump if nothing else is awaited.
        for (size_t nCommand = 0; nCommand < m_arrAwaited.size(); ++nCommand) {
            if (m_arrAwaited[nCommand] != 0) {
                Trace("CRfc2217Port: %s does not answer com-port command %zu\n", m_strName.c_str(), nCommand);
                m_arrAwaited[nCommand] = 0;
                m_arrSilent[nCommand] = true;
            }
        }
        // Without this, a server that never answers the purge would have all later input dropped.
        m_bPurging = false;
        // Silence is no failure; false is returned only when the connection is lost.
        return true;
    }

    void OnTelnetData(const uint8_t* pBytes, size_t nCount) override {
        // A closed line hears nothing.
        if (m_bPurging || m_bInputOverflow || m_bLineClosed) {
            return;
        }
        if (m_strInput.size() + nCount > Rfc2217InputLimit(m_state)) {
            m_bInputOverflow = true;
            return;
        }
        m_strInput.append(reinterpret_cast<const char*>(pBytes), nCount);
    }

    void OnTelnetSubnegotiation(uint8_t nOption, const std::string& strPayload) override {
        if (nOption != telnet::OPTION_COM_PORT || strPayload.empty()) {
            return;
        }
        const uint8_t nCode = static_cast<uint8_t>(strPayload[0]);
        if (nCode < comport::kServerOffset || nCode >= comport::kServerOffset + comport::kCommandCount) {
            return;
        }
        const uint8_t nCommand = nCode - comport::kServerOffset;
        if (nCommand == comport::SIGNATURE) {
            m_strSignature = strPayload.substr(1, kMaxSignature);
            m_bSignatureCame = true;
            // Asked for or not, it tells later checks what the server is.
            {
                std::lock_guard lock(g_connectionErrorsLock);
                g_mapSignaturesSeen[m_strName] = m_strSignature;
            }
            // The simulator at another speed than ours answers at every rate
            // with what the line garbles: the connection is refused instead.
            if (IsForeignSimulator(m_strSignature)) {
                Trace("CRfc2217Port: %s is \"%s\", at another speed\n", m_strName.c_str(), m_strSignature.c_str());
                m_bLost = true;
                m_nLostError = ERROR_ACCESS_DENIED;
                m_strInput.clear();
                NoteConnectionError(m_strName, ERROR_ACCESS_DENIED);
            }
            return;
        }
        if (nCommand == comport::NOTIFY_LINESTATE) {
            if (strPayload.size() >= 2) {
                TakeLineState(static_cast<uint8_t>(strPayload[1]));
            }
            return;
        }
        // Servers differ in the values they answer with (a break turned off
        // may come back as on); an answer is an answer.
        if (m_arrAwaited[nCommand] != 0 && --m_arrAwaited[nCommand] == 0 && nCommand == comport::PURGE_DATA) {
            m_bPurging = false;
        }
    }

    // Flags gather here until GetStatus reports and clears them; the other bits of the notice are
    // ignored.
    void TakeLineState(uint8_t nState) {
        if (nState & comport::LINESTATE_OVERRUN) m_nLineErrors |= CE_OVERRUN;
        if (nState & comport::LINESTATE_PARITY) m_nLineErrors |= CE_RXPARITY;
        if (nState & comport::LINESTATE_FRAMING) m_nLineErrors |= CE_FRAME;
        if (nState & comport::LINESTATE_BREAK) m_nLineErrors |= CE_BREAK;
    }

    bool Flush() { return SendTelnetOutput(m_socket, m_telnet); }

    // What the socket has taken goes out by itself; only our own rest needs
    // a little patience.
    void FlushWithPatience() {
        const uint32_t nStartTick = GetTickCount();
        while (!m_telnet.Output().empty() && Flush() && GetTickCount() - nStartTick < kRfc2217AnswerMillis) {
            Idle();
        }
    }

    // Sends, takes in what has arrived, and sends the answers that called
    // for. False, with the last error, once the connection is gone.
    bool Pump() {
        // Sets the stored reason again, since other calls may have changed the last error since
        // the loss.
        if (m_bLost) {
            SetLastError(m_nLostError);
            return false;
        }
        if (!Flush()) {
            return Lose();
        }
        std::array<uint8_t, 4096> arrBuffer;
        // The cap on bytes per call returns control to the caller even when the server sends
        // without a pause; the rest is taken by the next call.
        for (size_t nTaken = 0; nTaken < kRfc2217ReceivePerCall;) {
            const ssize_t nGot =
                m_socket.ReceiveSome(arrBuffer.data(), std::min(arrBuffer.size(), kRfc2217ReceivePerCall - nTaken));
            if (nGot < 0) {
                return Lose();
            }
            if (nGot == 0) {
                break;
            }
            nTaken += static_cast<size_t>(nGot);
            // Tested after every chunk, so a flood is noticed before more of it is taken in.
            if (!m_telnet.Receive(arrBuffer.data(), static_cast<size_t>(nGot), *this) || m_bInputOverflow ||
                TooManyNegotiations()) {
                return Flooded();
            }
        }
        // Receive may have queued Telnet replies, which go out now and not only with the next
        // call.
        return Flush() || Lose();
    }

    bool TooManyNegotiations() const {
        // The allowance grows by one for each full second since the connection: after 90 seconds
        // it is kRfc2217Negotiations + 90.
        return m_telnet.NegotiationCount() > kRfc2217Negotiations + (GetTickCount() - m_nConnectTick) / 1000;
    }

    // What came is not what a serial line sent, so none of it is kept.
    bool Flooded() {
        Trace(
            "CRfc2217Port: %s sends more than a serial line can (data %zu, subnegotiation %zu, negotiations %u, "
            "queued to send %zu)\n",
            m_strName.c_str(), m_strInput.size(), m_telnet.PendingSubnegotiationSize(), m_telnet.NegotiationCount(),
            m_telnet.Output().size());
        // Emptied before the loss is recorded, so GetStatus and ReadAvailable fail at once instead
        // of first handing out what is buffered.
        m_strInput.clear();
        SetLastError(ERROR_PORT_FLOODED);
        return Lose();
    }

    // Needs the last error set by whatever failed. It returns false in every case, so callers can
    // return its result directly.
    bool Lose() {
        m_bLost = true;
        // Read before the trace and the close, which might change the last error.
        m_nLostError = GetLastError();
        Trace("CRfc2217Port: connection to %s lost; Error=0x%08X\n", m_strName.c_str(), m_nLostError);
        NoteConnectionError(m_strName, m_nLostError);
        m_socket.Close();
        m_telnet.Reset();
        return false;
    }

    bool Fail(const char* pszOperation) {
        const uint32_t nError = GetLastError();
        Trace("CRfc2217Port::%s: %s failed; Error=0x%08X\n", pszOperation, m_strName.c_str(), nError);
        return false;
    }

    CTcpSocket m_socket;
    std::string m_strName;
    CTelnetSession m_telnet;
    std::string m_strInput;  // received data, not yet read
    CommState m_state;       // the last state sent
    bool m_bStateSent = false;
    // DTR and RTS as the server's line has them, once told.
    bool m_bModemLinesKnown = false;
    bool m_bDtrOn = false;
    bool m_bRtsOn = false;
    CommTimeouts m_timeouts;
    uint32_t m_nInQueueSize = 4096;
    uint32_t m_nOutQueueSize = 4096;
    uint32_t m_nLineErrors = 0;
    std::array<uint8_t, comport::kCommandCount> m_arrAwaited{};  // answers still to come
    std::array<bool, comport::kCommandCount> m_arrSilent{};      // commands never answered
    bool m_bPurging = false;
    bool m_bLineClosed = false;
    bool m_bBreakOn = false;
    bool m_bInputOverflow = false;
    bool m_bLost = false;
    // A signature is a name and a version, not a document.
    static constexpr size_t kMaxSignature = 256;
    std::string m_strSignature;
    bool m_bSignatureCame = false;
    bool m_bNeverNegotiated = false;
    uint32_t m_nLostError = 0;
    uint32_t m_nConnectTick;
};

// The connections that closed ports left, one a server, while a session
// scope lasts. Under g_connectionErrorsLock.
int g_nSessionScopes = 0;
using IdleConnections = std::map<std::string, std::unique_ptr<CRfc2217Connection>>;
// Never destroyed: a process that ends without leaving its run must not
// talk to a server from its exit handlers.
IdleConnections& g_mapIdle = *new IdleConnections;
uint32_t g_nConnectionsOpened = 0;

// What a caller holds: the connection goes back to the session when the
// port closes, unless the connection is lost or no session scope lasts.
class CRfc2217Lease final : public CForwardingPortOf<CRfc2217CommPort, CRfc2217Connection> {
public:
    explicit CRfc2217Lease(std::unique_ptr<CRfc2217Connection> pConnection)
        : CForwardingPortOf(std::move(pConnection)) {}

    ~CRfc2217Lease() override {
        std::unique_ptr<CRfc2217Connection>& pConnection = Inner();
        if (pConnection->IsLost()) {
            return;
        }
        std::unique_ptr<CRfc2217Connection> pEnded;
        {
            std::lock_guard lock(g_connectionErrorsLock);
            if (g_nSessionScopes == 0) {
                pEnded = std::move(pConnection);
                return;
            }
        }
        pConnection->CloseLine();
        if (pConnection->IsLost()) {
            return;
        }
        std::lock_guard lock(g_connectionErrorsLock);
        // One left by a second open to the server while this one was held
        // ends here.
        pEnded = std::move(g_mapIdle[pConnection->Name()]);
        g_mapIdle[pConnection->Name()] = std::move(pConnection);
    }

    CRfc2217Lease(const CRfc2217Lease&) = delete;
    CRfc2217Lease& operator=(const CRfc2217Lease&) = delete;

    Rfc2217Held Held() const override { return Inner()->Held(); }
    std::string ServerSignature() override { return Inner()->ServerSignature(); }
};

// The connection a closed port left to this server, its line opened again;
// null when there is none or it went meanwhile (then a new one is made:
// between two opens no exchange is in flight).
std::unique_ptr<CRfc2217Connection> TakeIdleConnection(const std::string& strHostPort) {
    std::unique_ptr<CRfc2217Connection> pConnection;
    {
        std::lock_guard lock(g_connectionErrorsLock);
        const auto it = g_mapIdle.find(strHostPort);
        if (it == g_mapIdle.end()) {
            return nullptr;
        }
        pConnection = std::move(it->second);
        g_mapIdle.erase(it);
    }
    const uint32_t nSavedError = GetLastError();
    if (!pConnection->OpenLine()) {
        Trace("OpenRfc2217Port: the connection to %s went while its port was closed; connecting again\n",
              strHostPort.c_str());
        SetLastError(nSavedError);
        return nullptr;
    }
    return pConnection;
}

}  // namespace

// The number of characters the line could carry in kRfc2217InputSeconds, but at least
// kRfc2217MinInput. At 9600 baud with 8 data bits, no parity and one stop bit that is about 960
// bytes for each second; a rate of 0 gives the minimum.
size_t Rfc2217InputLimit(const CommState& state) {
    const uint64_t nFrameNanos = FrameNanos(state);
    const uint64_t nBytes = nFrameNanos == 0 ? 0 : uint64_t{kRfc2217InputSeconds} * 1'000'000'000 / nFrameNanos;
    return static_cast<size_t>(std::max<uint64_t>(kRfc2217MinInput, nBytes));
}

std::unique_ptr<CRfc2217CommPort> OpenRfc2217Port(const std::string& strHostPort) {
    std::string strHost;
    uint16_t nPort = 0;
    if (!SplitHostPort(strHostPort, strHost, nPort)) {
        Trace("OpenRfc2217Port: %s is not HOST:PORT\n", strHostPort.c_str());
        SetLastError(ERROR_INVALID_PARAMETER);
        NoteConnectionError(strHostPort, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Known already as the simulator at another speed: not asked again.
    if (IsForeignSimulator(Rfc2217SignatureSeen(strHostPort))) {
        SetLastError(ERROR_ACCESS_DENIED);
        NoteConnectionError(strHostPort, ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (auto pIdle = TakeIdleConnection(strHostPort)) {
        return std::make_unique<CRfc2217Lease>(std::move(pIdle));
    }
    CTcpSocket socket;
    if (!socket.Connect(strHost, nPort, kRfc2217ConnectMillis)) {
        NoteConnectionError(strHostPort, GetLastError());
        return nullptr;
    }
    {
        std::lock_guard lock(g_connectionErrorsLock);
        ++g_nConnectionsOpened;
    }
    auto pPort = std::make_unique<CRfc2217Connection>(std::move(socket), strHostPort);
    if (!pPort->Negotiate()) {
        const uint32_t nError = GetLastError();
        pPort.reset();
        NoteConnectionError(strHostPort, nError);
        SetLastError(nError);
        return nullptr;
    }
    const std::string strRequired = RequiredSignature();
    if (!strRequired.empty()) {
        const std::string strSeen = pPort->ServerSignature();
        {
            std::lock_guard lock(g_connectionErrorsLock);
            g_mapSignaturesSeen[strHostPort] = strSeen;
        }
        if (strSeen != strRequired) {
            Trace("OpenRfc2217Port: %s answers \"%s\", not \"%s\"\n", strHostPort.c_str(), strSeen.c_str(),
                  strRequired.c_str());
            pPort.reset();
            NoteConnectionError(strHostPort, ERROR_ACCESS_DENIED);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    // Kept as the reason should no instrument answer through it.
    NoteConnectionError(strHostPort, pPort->NeverNegotiated() ? ERROR_NO_COM_PORT_OPTION : 0);
    return std::make_unique<CRfc2217Lease>(std::move(pPort));
}

CRfc2217SessionScope::CRfc2217SessionScope() {
    std::lock_guard lock(g_connectionErrorsLock);
    ++g_nSessionScopes;
}

CRfc2217SessionScope::~CRfc2217SessionScope() {
    IdleConnections mapEnded;
    std::lock_guard lock(g_connectionErrorsLock);
    if (--g_nSessionScopes == 0) {
        mapEnded.swap(g_mapIdle);
    }
}

uint32_t Rfc2217ConnectionsOpened() {
    std::lock_guard lock(g_connectionErrorsLock);
    return g_nConnectionsOpened;
}

std::string Rfc2217SimulatorSignature(double dSpeedFactor) {
    char szSpeed[32];
    // The %g format drops trailing zeros: 10.0 gives "speed=10" and 0.5 gives "speed=0.5".
    // Signatures are compared as whole strings, so even a different spelling of the same speed
    // would not match.
    std::snprintf(szSpeed, sizeof szSpeed, "%g", dSpeedFactor);
    return std::string("sondrel-sim speed=") + szSpeed;
}

// An empty string turns the check off. Ports already open are not checked again.
void SetRfc2217RequiredSignature(const std::string& strSignature) {
    std::lock_guard lock(g_connectionErrorsLock);
    RequiredSignatureSlot() = strSignature;
}

std::string Rfc2217SignatureSeen(const std::string& strHostPort) {
    std::lock_guard lock(g_connectionErrorsLock);
    const auto it = g_mapSignaturesSeen.find(strHostPort);
    // Empty both for a name that was never asked and for a server that gave no signature.
    return it == g_mapSignaturesSeen.end() ? std::string() : it->second;
}

uint32_t Rfc2217ConnectionError(const std::string& strHostPort) {
    std::lock_guard lock(g_connectionErrorsLock);
    const auto it = g_mapConnectionErrors.find(strHostPort);
    // 0 means that the last open succeeded or that the name was never tried.
    return it == g_mapConnectionErrors.end() ? 0 : it->second;
}

void RegisterRfc2217Scheme() {
    CPortMap::Instance().RegisterScheme("rfc2217", [](const std::string& strRest) { return OpenRfc2217Port(strRest); });
}

}  // namespace platform
