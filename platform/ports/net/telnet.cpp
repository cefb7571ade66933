/*
 * Separates a Telnet byte stream into data and subnegotiations and builds the escaped stream that
 * goes back. Receive runs each byte through a state machine that survives between calls, so a
 * command may be split anywhere across reads; it passes results to the sink in order and queues
 * negotiation answers itself. Data, commands and answers share one output buffer, which
 * SendTelnetOutput drains into the socket. Going past a limit sets a flag that stops all intake
 * until Reset.
 */
#include "platform/ports/net/telnet.h"

#include <algorithm>

#include "platform/ports/net/tcp_socket.h"

namespace platform {

using namespace telnet;

// Output not yet sent is dropped too. The accepted options stay, so they need setting just once
// for all connections.
void CTelnetSession::Reset() {
    m_arrState = {};
    m_parse = Parse::Data;
    m_strSub.clear();
    m_strOutput.clear();
    m_nOutputStart = 0;
    m_nQueuedAnswers = 0;
    m_nNegotiations = 0;
    m_bFlooded = false;
}

void CTelnetSession::ConsumeOutput(size_t nCount) {
    // Capped at the buffer's end, so too large a count can't move the start past it.
    m_nOutputStart = std::min(m_nOutputStart + nCount, m_strOutput.size());
    // Large writes go out in pieces; moving the rest down only when most of
    // the buffer has gone keeps that linear.
    if (m_nOutputStart == m_strOutput.size()) {
        // Only a fully drained buffer clears the answer count, as it isn't tracked which of the
        // remaining bytes are answers.
        m_strOutput.clear();
        m_nOutputStart = 0;
        m_nQueuedAnswers = 0;
    } else if (m_nOutputStart > m_strOutput.size() / 2) {
        // With 100 bytes held, 50 sent moves nothing; at 51 the remaining 49 are moved down. Each
        // move thus copies fewer bytes than have already gone.
        m_strOutput.erase(0, m_nOutputStart);
        m_nOutputStart = 0;
    }
}

void CTelnetSession::SendCommand(uint8_t nCommand, uint8_t nOption) {
    m_strOutput.push_back(static_cast<char>(IAC));
    m_strOutput.push_back(static_cast<char>(nCommand));
    m_strOutput.push_back(static_cast<char>(nOption));
}

// A peer that keeps negotiating while it takes none of the answers would
// have them pile up without end.
void CTelnetSession::SendAnswer(uint8_t nCommand, uint8_t nOption) {
    // The 64 answers are counted since the output was last empty, so a peer that reads its answers
    // can negotiate without end. The 65th is not queued and marks the flood, which Receive notices
    // after the same byte.
    if (m_nQueuedAnswers >= kMaxQueuedAnswers) {
        m_bFlooded = true;
        return;
    }
    ++m_nQueuedAnswers;
    SendCommand(nCommand, nOption);
}

// Asking again while the option is on or the request is open sends nothing. The request goes out
// through SendCommand and so doesn't count towards the limit on answers.
void CTelnetSession::Request(Side side, uint8_t nOption) {
    OptionState& state = m_arrState[Index(side)][nOption];
    if (state == OptionState::Yes || state == OptionState::WantYes) {
        return;
    }
    state = OptionState::WantYes;
    SendCommand(side == Side::Local ? WILL : DO, nOption);
}

// Each side's state moves only on what the peer says, and an answer is sent
// only when the state changes, so two sides never echo each other for ever.
void CTelnetSession::Negotiate(uint8_t nCommand, uint8_t nOption) {
    ++m_nNegotiations;
    // DO and DONT speak of this side's options, WILL and WONT of the peer's own; the reply uses
    // the opposite pair. DO for an option not accepted here gets WONT.
    const Side side = nCommand == DO || nCommand == DONT ? Side::Local : Side::Remote;
    const bool bYes = nCommand == DO || nCommand == WILL;
    const uint8_t nAgree = side == Side::Local ? WILL : DO;
    const uint8_t nRefuse = side == Side::Local ? WONT : DONT;
    OptionState& state = m_arrState[Index(side)][nOption];
    switch (state) {
        case OptionState::No:
            if (bYes) {
                const bool bAccept = m_arrAccepted[Index(side)][nOption];
                // A refusal leaves the state at No, so a peer that repeats the request is answered
                // each time; the limit in SendAnswer bounds that.
                state = bAccept ? OptionState::Yes : OptionState::No;
                SendAnswer(bAccept ? nAgree : nRefuse, nOption);
            }
            break;
        case OptionState::Yes:
            if (!bYes) {
                state = OptionState::No;
                SendAnswer(nRefuse, nOption);
            }
            break;
        // This is the peer's reply to Request, so it is not answered: after WILL 44 went out, DO
        // 44 just sets Yes, and DONT 44 sets No. The accepted table isn't consulted, since this
        // side asked.
        case OptionState::WantYes: state = bYes ? OptionState::Yes : OptionState::No; break;
        case OptionState::WantNo: state = OptionState::No; break;
    }
}

void CTelnetSession::AfterIac(uint8_t nByte) {
    // The default for commands that consist of one byte; the cases that need more bytes override
    // it.
    m_parse = Parse::Data;
    switch (nByte) {
        case SB:
            m_strSub.clear();
            m_parse = Parse::Sub;
            break;
        case WILL:
        case WONT:
        case DO:
        case DONT:
            m_nCommand = nByte;
            m_parse = Parse::Negotiation;
            break;
        default:
            // NOP, GA, a stray SE and the like carry nothing for a serial line.
            break;
    }
}

bool CTelnetSession::Receive(const uint8_t* pBytes, size_t nCount, CTelnetSink& sink) {
    if (m_bFlooded) {
        return false;
    }
    // Start of the plain data not yet handed on. Runs go to the sink straight from the caller's
    // buffer, without a copy: 41 FF FF 42 arrives as three calls, 41, then a single FF, then 42.
    size_t nRunStart = 0;
    auto flushRun = [&](size_t nEnd) {
        if (nEnd > nRunStart) {
            sink.OnTelnetData(pBytes + nRunStart, nEnd - nRunStart);
        }
    };
    for (size_t i = 0; i < nCount; ++i) {
        const uint8_t nByte = pBytes[i];
        switch (m_parse) {
            case Parse::Data:
                if (nByte != IAC) {
                    // Skips the update of nRunStart below the switch, which is how a run of plain
                    // bytes grows.
                    continue;
                }
                // Data before a command is delivered before the command takes effect, which keeps
                // the order the peer sent.
                flushRun(i);
                m_parse = Parse::Iac;
                break;
            case Parse::Iac:
                if (nByte == IAC) {
                    // A doubled IAC stands for one data byte of 255.
                    sink.OnTelnetData(&nByte, 1);
                    m_parse = Parse::Data;
                } else {
                    AfterIac(nByte);
                }
                break;
            case Parse::Negotiation:
                Negotiate(m_nCommand, nByte);
                m_parse = Parse::Data;
                break;
            case Parse::Sub:
                if (nByte == IAC) {
                    m_parse = Parse::SubIac;
                } else {
                    CollectSub(nByte);
                }
                break;
            case Parse::SubIac:
                if (nByte == IAC) {
                    CollectSub(IAC);
                    m_parse = Parse::Sub;
                } else if (nByte == SE) {
                    m_parse = Parse::Data;
                    // The first byte collected is the option. IAC SB IAC SE has none, so there is
                    // nothing to report.
                    if (!m_strSub.empty()) {
                        const std::string strPayload = m_strSub.substr(1);
                        sink.OnTelnetSubnegotiation(static_cast<uint8_t>(m_strSub[0]), strPayload);
                    }
                } else {
                    // An unterminated subnegotiation: drop it and take the
                    // command as it stands.
                    AfterIac(nByte);
                }
                break;
        }
        // Reached for each byte that isn't plain data, so the next run starts behind it.
        nRunStart = i + 1;
        if (m_bFlooded) {
            m_strSub.clear();
            return false;
        }
    }
    // In any other state the input ended inside a command, and the data before it went out when
    // its IAC was met.
    if (m_parse == Parse::Data) {
        flushRun(nCount);
    }
    return true;
}

void CTelnetSession::CollectSub(uint8_t nByte) {
    // The option byte counts too, and an escaped IAC counts once. Byte 257 is not stored and marks
    // the flood.
    if (m_strSub.size() >= kMaxSubnegotiation) {
        m_bFlooded = true;
        return;
    }
    m_strSub.push_back(static_cast<char>(nByte));
}

// Doubles each 255 so that the peer doesn't take it for a command: 01 FF 02 goes out as 01 FF FF
// 02.
void CTelnetSession::AppendEscaped(const uint8_t* pBytes, size_t nCount) {
    for (size_t i = 0; i < nCount; ++i) {
        m_strOutput.push_back(static_cast<char>(pBytes[i]));
        if (pBytes[i] == IAC) {
            m_strOutput.push_back(static_cast<char>(IAC));
        }
    }
}

void CTelnetSession::SendData(const void* pBytes, size_t nCount) {
    AppendEscaped(static_cast<const uint8_t*>(pBytes), nCount);
}

void CTelnetSession::SendSubnegotiation(uint8_t nOption, std::string_view payload) {
    m_strOutput.push_back(static_cast<char>(IAC));
    m_strOutput.push_back(static_cast<char>(SB));
    m_strOutput.push_back(static_cast<char>(nOption));
    // Only the payload is escaped; the IAC bytes around it must stay single to frame it.
    AppendEscaped(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    m_strOutput.push_back(static_cast<char>(IAC));
    m_strOutput.push_back(static_cast<char>(SE));
}

bool SendTelnetOutput(CTcpSocket& socket, CTelnetSession& session) {
    // Output is asked for anew on each pass because ConsumeOutput may move or clear the buffer,
    // which invalidates an earlier view.
    while (!session.Output().empty()) {
        const ssize_t nSent = socket.SendSome(session.Output().data(), session.Output().size());
        if (nSent < 0) {
            return false;
        }
        // The socket is full for now. The rest stays queued for a later call, and the result is
        // still true.
        if (nSent == 0) {
            break;
        }
        session.ConsumeOutput(static_cast<size_t>(nSent));
    }
    return true;
}

}  // namespace platform
