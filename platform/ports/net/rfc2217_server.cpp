#include "platform/ports/net/rfc2217_server.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/ports/net/com_port_option.h"
#include "platform/trace.h"

namespace platform {

namespace {

using CSide = CTelnetSession::Side;

std::string Byte(uint8_t nValue) { return std::string(1, static_cast<char>(nValue)); }

// A timed wait may otherwise end up to 50 us late: each answer of a
// simulated instrument behind the server would come that much after its
// wire time.
void TightenTimerSlack() {
    thread_local const bool s_bDone = [] { return ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0; }();
    (void)s_bDone;
}

}  // namespace

bool CRfc2217Server::Listen(const std::string& strHost, uint16_t nPort) {
    // The listen queue is where a second client waits for the first to go.
    if (!m_listener.Listen(strHost, nPort, 8)) {
        return false;
    }
    // Asked this early, the kernel stamps the first client's bytes too.
    m_listener.NoteArrivals();
    return true;
}

void CRfc2217Server::TakeClient(CTcpSocket socket) {
    m_client = std::move(socket);
    m_telnet.Reset();
    for (const uint8_t nOption : {telnet::OPTION_BINARY, telnet::OPTION_SGA}) {
        m_telnet.Accept(CSide::Local, nOption);
        m_telnet.Accept(CSide::Remote, nOption);
        m_telnet.Request(CSide::Local, nOption);
        m_telnet.Request(CSide::Remote, nOption);
    }
    m_telnet.Accept(CSide::Remote, telnet::OPTION_COM_PORT);
    m_telnet.Request(CSide::Remote, telnet::OPTION_COM_PORT);
    m_nModemStateMask = kDefaultModemStateMask;
    m_nLineStateMask = 0;
    m_bModemStateTold = false;
    m_nLineStateHeld = 0;
    m_bComPortSpoken = false;
    m_handler.OnClientConnected();
}

void CRfc2217Server::DisconnectClient() {
    if (!m_client.IsOpen()) {
        return;
    }
    m_client.Close();
    m_telnet.Reset();
    // A port that closes ends its break, as a serial driver does.
    if (m_bBreakOn) {
        m_bBreakOn = false;
        m_handler.OnBreak(false);
    }
    m_handler.OnClientDisconnected();
}

bool CRfc2217Server::Flush() { return !m_client.IsOpen() || SendTelnetOutput(m_client, m_telnet); }

void CRfc2217Server::Service() {
    if (!m_client.IsOpen()) {
        CTcpSocket socket = m_listener.Accept();
        if (!socket.IsOpen()) {
            return;
        }
        TakeClient(std::move(socket));
    }
    std::array<uint8_t, kReceivePiece> arrBuffer;
    for (size_t nTaken = 0; nTaken < kReceivePerService;) {
        if (!Flush()) {
            DisconnectClient();
            return;
        }
        if (!TakesInput()) {
            // A client that went (reset, or closed with all it sent here
            // already) is let go at once, with what was not taken: waiting
            // for the handler first would keep the next client waiting.
            if (m_client.PeerHungUp()) {
                DisconnectClient();
                return;
            }
            break;
        }
        uint64_t nAgeNanos = 0;
        const ssize_t nGot =
            m_client.ReceiveSome(arrBuffer.data(), std::min(arrBuffer.size(), kReceivePerService - nTaken), &nAgeNanos);
        if (nGot < 0) {
            DisconnectClient();
            return;
        }
        if (nGot == 0) {
            break;
        }
        nTaken += static_cast<size_t>(nGot);
        m_handler.OnArrival(nAgeNanos);
        if (!m_telnet.Receive(arrBuffer.data(), static_cast<size_t>(nGot), *this)) {
            Trace("CRfc2217Server: the client goes past the Telnet layer's limits; disconnected\n");
            DisconnectClient();
            return;
        }
        // The handler may have ended the connection.
        if (!m_client.IsOpen()) {
            return;
        }
    }
    NotifyModemState(false);
    if (!Flush()) {
        DisconnectClient();
    }
}

void CRfc2217Server::WaitForActivity(uint64_t nMaxMicros) const {
    TightenTimerSlack();
    pollfd pfd{};
    if (m_client.IsOpen()) {
        // While nothing is read, the data waiting must not end the wait at
        // once; the client's going does.
        const short nIn = TakesInput() ? POLLIN : POLLRDHUP;
        const short nOut = m_telnet.Output().empty() ? 0 : POLLOUT;
        pfd.fd = m_client.Fd();
        pfd.events = static_cast<short>(nIn | nOut);
    } else {
        pfd.fd = m_listener.Fd();
        pfd.events = POLLIN;
    }
    // A negative descriptor is passed over, so the call only waits. The
    // limit is kept to the microsecond: a limit rounded up to a millisecond
    // would make every answer of a simulated instrument late.
    const timespec limit{static_cast<time_t>(nMaxMicros / 1'000'000), static_cast<long>(nMaxMicros % 1'000'000 * 1000)};
    ::ppoll(&pfd, 1, &limit, nullptr);
}

void CRfc2217Server::Send(const void* pBytes, size_t nCount) {
    if (!m_client.IsOpen()) {
        return;
    }
    m_telnet.SendData(pBytes, nCount);
    // A failure shows at the next service, which ends the connection.
    Flush();
}

uint32_t CRfc2217Server::PendingCount() const {
    return static_cast<uint32_t>(m_telnet.Output().size()) + m_client.UnacknowledgedCount();
}

// A client that took our request for the option as the answer to its own
// never says WILL; its commands say it all the same.
bool CRfc2217Server::SpeaksComPort() const {
    return m_client.IsOpen() && (m_bComPortSpoken || m_telnet.State(CSide::Remote, telnet::OPTION_COM_PORT) ==
                                                         CTelnetSession::OptionState::Yes);
}

void CRfc2217Server::NotifyModemState(bool bPolled) {
    if (!SpeaksComPort()) {
        return;
    }
    const uint8_t nLines = m_handler.ModemState() & comport::MODEMSTATE_LINES;
    // The first notification tells every line that is up as a change.
    const uint8_t nChanged = nLines ^ (m_bModemStateTold ? m_nModemStateTold : 0);
    const uint8_t nState = static_cast<uint8_t>(nLines | nChanged >> 4);
    // Unasked, only the first state and a change the mask lets through are
    // told: a client may wait for the first before it reads a line.
    const bool bTell = bPolled || !m_bModemStateTold || ((nChanged | nChanged >> 4) & m_nModemStateMask) != 0;
    m_bModemStateTold = true;
    m_nModemStateTold = nLines;
    if (bTell) {
        Answer(comport::NOTIFY_MODEMSTATE, Byte(nState & m_nModemStateMask));
    }
}

void CRfc2217Server::NotifyLineState(uint8_t nState) {
    if (!SpeaksComPort()) {
        return;
    }
    if ((nState & m_nLineStateMask) != 0) {
        Answer(comport::NOTIFY_LINESTATE, Byte(nState & m_nLineStateMask));
    }
    m_nLineStateHeld |= static_cast<uint8_t>(nState & ~m_nLineStateMask);
    Flush();
}

void CRfc2217Server::OnTelnetData(const uint8_t* pBytes, size_t nCount) { m_handler.OnData(pBytes, nCount); }

void CRfc2217Server::Answer(uint8_t nCommand, const std::string& strValue) {
    m_telnet.SendSubnegotiation(telnet::OPTION_COM_PORT,
                                static_cast<char>(nCommand + comport::kServerOffset) + strValue);
}

// Every request is answered with the value now in force; a value of 0 only
// asks for it, and a value the server cannot take leaves the old one.
void CRfc2217Server::OnTelnetSubnegotiation(uint8_t nOption, const std::string& strPayload) {
    if (nOption != telnet::OPTION_COM_PORT || strPayload.empty()) {
        return;
    }
    m_bComPortSpoken = true;
    const uint8_t nCommand = static_cast<uint8_t>(strPayload[0]);
    const std::string strValue = strPayload.substr(1);
    const uint8_t nValue = strValue.empty() ? 0 : static_cast<uint8_t>(strValue[0]);
    const CommState before = m_state;
    // Said once, unasked, as soon as the client speaks the option: a client
    // then knows what it is talking to without waiting for an answer.
    if (!m_bSignatureTold && !m_strSignature.empty()) {
        m_bSignatureTold = true;
        if (nCommand != comport::SIGNATURE) {
            Answer(comport::SIGNATURE, m_strSignature);
        }
    }
    switch (nCommand) {
        case comport::SET_BAUDRATE:
            if (strValue.size() < 4) {
                return;
            }
            if (comport::RateFromWire(strValue) != 0) {
                m_state.nBaudRate = comport::RateFromWire(strValue);
            }
            break;
        case comport::SET_DATASIZE:
            if (nValue >= 5 && nValue <= 8) {
                m_state.nByteSize = nValue;
            }
            break;
        case comport::SET_PARITY: comport::ParityFromWire(nValue, m_state.nParity); break;
        case comport::SET_STOPSIZE: comport::StopSizeFromWire(nValue, m_state.nStopBits); break;
        case comport::SIGNATURE:
            // An empty one asks for ours; a client's own is only noted.
            if (strValue.empty() && !m_strSignature.empty()) {
                Answer(nCommand, m_strSignature);
            }
            return;
        case comport::SET_CONTROL: SetControl(nValue); return;
        case comport::SET_LINESTATE_MASK:
            m_nLineStateMask = nValue;
            Answer(nCommand, Byte(nValue));
            return;
        case comport::SET_MODEMSTATE_MASK:
            m_nModemStateMask = nValue;
            Answer(nCommand, Byte(nValue));
            NotifyModemState(true);
            return;
        case comport::NOTIFY_LINESTATE:
            // A poll: what the mask kept back since.
            Answer(nCommand, Byte(std::exchange(m_nLineStateHeld, 0)));
            return;
        case comport::NOTIFY_MODEMSTATE: NotifyModemState(true); return;
        case comport::PURGE_DATA:
            if (nValue >= comport::PURGE_RECEIVE && nValue <= comport::PURGE_BOTH) {
                m_handler.OnPurge((nValue & comport::PURGE_RECEIVE) != 0, (nValue & comport::PURGE_TRANSMIT) != 0);
                Answer(nCommand, Byte(nValue));
            }
            return;
        default: Trace("CRfc2217Server: com-port command %u not served\n", nCommand); return;
    }
    if (!(m_state == before)) {
        m_handler.OnLineState(m_state);
    }
    switch (nCommand) {
        case comport::SET_BAUDRATE: Answer(nCommand, comport::WireRate(m_state.nBaudRate)); break;
        case comport::SET_DATASIZE: Answer(nCommand, Byte(m_state.nByteSize)); break;
        case comport::SET_PARITY: Answer(nCommand, Byte(comport::WireParity(m_state.nParity))); break;
        default: Answer(nCommand, Byte(comport::WireStopSize(m_state.nStopBits))); break;
    }
}

void CRfc2217Server::SetControl(uint8_t nValue) {
    using namespace comport;
    const CommState before = m_state;
    uint8_t nAnswer = nValue;
    switch (nValue) {
        case CONTROL_REQUEST_FLOW:
            nAnswer = m_state.bOutX          ? CONTROL_FLOW_XONXOFF
                      : m_state.bOutxCtsFlow ? CONTROL_FLOW_HARDWARE
                                             : CONTROL_FLOW_NONE;
            break;
        case CONTROL_FLOW_NONE:
        case CONTROL_FLOW_XONXOFF:
        case CONTROL_FLOW_HARDWARE:
            m_state.bOutX = nValue == CONTROL_FLOW_XONXOFF;
            m_state.bOutxCtsFlow = nValue == CONTROL_FLOW_HARDWARE;
            break;
        case CONTROL_REQUEST_BREAK: nAnswer = m_bBreakOn ? CONTROL_BREAK_ON : CONTROL_BREAK_OFF; break;
        case CONTROL_BREAK_ON:
        case CONTROL_BREAK_OFF:
            if (m_bBreakOn != (nValue == CONTROL_BREAK_ON)) {
                m_bBreakOn = nValue == CONTROL_BREAK_ON;
                m_handler.OnBreak(m_bBreakOn);
            }
            break;
        case CONTROL_REQUEST_DTR:
            nAnswer = m_state.nDtrControl == DTR_CONTROL_DISABLE ? CONTROL_DTR_OFF : CONTROL_DTR_ON;
            break;
        case CONTROL_DTR_ON:
        case CONTROL_DTR_OFF:
            m_state.nDtrControl = nValue == CONTROL_DTR_ON ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
            break;
        case CONTROL_REQUEST_RTS:
            nAnswer = m_state.nRtsControl == RTS_CONTROL_DISABLE ? CONTROL_RTS_OFF : CONTROL_RTS_ON;
            break;
        case CONTROL_RTS_ON:
        case CONTROL_RTS_OFF:
            m_state.nRtsControl = nValue == CONTROL_RTS_ON ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
            break;
        case CONTROL_REQUEST_INBOUND_FLOW:
            nAnswer = m_state.bInX                                   ? CONTROL_INBOUND_FLOW_XONXOFF
                      : m_state.nRtsControl == RTS_CONTROL_HANDSHAKE ? CONTROL_INBOUND_FLOW_HARDWARE
                                                                     : CONTROL_INBOUND_FLOW_NONE;
            break;
        case CONTROL_INBOUND_FLOW_NONE:
        case CONTROL_INBOUND_FLOW_XONXOFF:
        case CONTROL_INBOUND_FLOW_HARDWARE:
            m_state.bInX = nValue == CONTROL_INBOUND_FLOW_XONXOFF;
            if (nValue == CONTROL_INBOUND_FLOW_HARDWARE) {
                m_state.nRtsControl = RTS_CONTROL_HANDSHAKE;
            } else if (m_state.nRtsControl == RTS_CONTROL_HANDSHAKE) {
                m_state.nRtsControl = RTS_CONTROL_ENABLE;
            }
            break;
        default: Trace("CRfc2217Server: control value %u not served\n", nValue); return;
    }
    if (!(m_state == before)) {
        m_handler.OnLineState(m_state);
    }
    Answer(SET_CONTROL, Byte(nAnswer));
}

}  // namespace platform
