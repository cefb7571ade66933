// The network serial port: Telnet with the com-port option over TCP. Byte by
// byte against a raw peer on virtual time; against our own server; and on
// loopback against peers this project did not write: python3-serial's RFC
// 2217 server and client, and ser2net serving a pseudo-terminal.
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/ports/comm_port.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/last_error.h"
#include "platform/stop_signals.h"
#include "platform/ports/net/com_port_option.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/net/telnet.h"
#include "platform/ports/port_map.h"
#include "support/arrival_stamps.h"
#include "support/rfc2217_fixture.h"
#include "support/rfc2217_flood.h"
#include "line_state.h"

namespace {

using namespace rfc2217_test;
using platform::CommState;
using platform::CommStatus;
using platform::CTelnetSession;
using platform::GetLastError;
using platform::kRfc2217AnswerMillis;
using rfc2217_test::CFlood;
using rfc2217_test::FloodKind;
using CSide = CTelnetSession::Side;
using COptionState = CTelnetSession::OptionState;

// Takes int so that values above 127 and character literals can stand in one list. Zero bytes are
// kept, since the string grows by push_back and is not read from a literal that would end at the
// first zero.
std::string Bytes(std::initializer_list<int> list) {
    std::string str;
    for (const int n : list) {
        str.push_back(static_cast<char>(n));
    }
    return str;
}

// A com-port subnegotiation; the payload as it goes on the wire (escaped).
std::string Sb(std::initializer_list<int> payload) {
    // IAC SB and the option number 44 go before the payload, IAC SE after it. No escaping is done
    // here, so a caller writes a 255 twice: the rate 115455 is given as 1, 0, 1, 194, 255, 255.
    return Bytes({255, 250, 44}) + Bytes(payload) + Bytes({255, 240});
}

// Byte strings are compared in this form so that a failed check prints readable bytes, control
// characters and zeros included.
std::string Hex(const std::string& str) {
    std::string strHex;
    char arrDigits[4];
    for (const char ch : str) {
        // Without the cast to an unsigned byte, a negative char would widen to a negative int and
        // print as ffffff.. instead of two digits. The buffer fits exactly two digits, a space and
        // the terminator.
        std::snprintf(arrDigits, sizeof arrDigits, "%02x ", static_cast<uint8_t>(ch));
        strHex += arrDigits;
    }
    return strHex;
}

std::string AllByteValuesTwice() {
    std::string str;
    // The index wraps at 256, so 0 to 255 come twice in a row. The data thus holds two 255 bytes,
    // which must be doubled on the wire, and the zeros and control characters a text channel might
    // swallow.
    for (int i = 0; i < 512; ++i) {
        str.push_back(static_cast<char>(i & 0xFF));
    }
    return str;
}

const std::string kWillComPort = Bytes({255, 251, 44});
// What ser2net 4 sends first: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO
// BINARY, WILL BINARY, DO COM-PORT-OPTION.
const std::string kSer2netOpening =
    Bytes({255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0, 255, 253, 44});
// 0x0001C2FF: a rate whose last byte is IAC and must be doubled.
constexpr uint32_t kIacRate = 115455;

// Reads until nCount bytes came or nMillis passed.
std::string ReadFromPort(platform::CCommPort& port, size_t nCount, uint32_t nMillis) {
    std::string str;
    WaitUntil(
        [&] {
            char arrBuffer[128];
            uint32_t nRead = 0;
            if (port.ReadAvailable(arrBuffer, static_cast<uint32_t>(std::min(sizeof arrBuffer, nCount - str.size())),
                                   nRead)) {
                str.append(arrBuffer, nRead);
            }
            return str.size() >= nCount;
        },
        nMillis, port.WaitDescriptor());
    return str;
}

// Asking for the status also makes the port take in what waits on its socket and answer
// negotiations, so tests call this to let the port work. It also uses up pending line errors,
// which are reported once.
uint32_t InQueue(platform::CCommPort& port) {
    CommStatus status;
    EXPECT_TRUE(port.GetStatus(status));
    return status.cbInQue;
}

// The count is in the caller's bytes, not in those on the wire: a 255 that goes out twice still
// counts once.
bool WriteText(platform::CCommPort& port, const std::string& str) {
    uint32_t nWritten = 0;
    return port.WriteAll(str.data(), static_cast<uint32_t>(str.size()), nWritten) && nWritten == str.size();
}

// ------------------------------------------------------------ Telnet layer

class CRecordingSink final : public platform::CTelnetSink {
public:
    // Adjacent pieces of data join into one entry, and a subnegotiation between them starts a new
    // one. Chunks "ab" and "c" both end in "data abc", so the same expectation holds for each way
    // of cutting the stream.
    void OnTelnetData(const uint8_t* pBytes, size_t nCount) override {
        // Runs split wherever the chunks split; only their order counts.
        if (m_vecEvents.empty() || m_vecEvents.back().rfind("data ", 0) != 0) {
            m_vecEvents.push_back("data ");
        }
        m_vecEvents.back().append(reinterpret_cast<const char*>(pBytes), nCount);
    }
    void OnTelnetSubnegotiation(uint8_t nOption, const std::string& strPayload) override {
        m_vecEvents.push_back("sub " + std::to_string(nOption) + ": " + Hex(strPayload));
    }
    std::vector<std::string> m_vecEvents;
};

TEST(TelnetSessionTest, SplitsDataAndSubnegotiationsInOrderWhereverTheChunksEnd) {
    const std::string strStream = "ab" + Bytes({255, 255}) + "c" + Bytes({255, 250, 44, 101, 0, 1, 194, 255, 255}) +
                                  Bytes({255, 240}) + "d" + Bytes({255, 241}) + "e" + Bytes({255, 251, 0}) + "f" +
                                  Bytes({255, 250, 44, 106, 255, 0}) + "g";
    // One chunk with the whole stream, then chunks of 1, 2 and 5 bytes, so that cuts fall between
    // an IAC and its command and within a subnegotiation. The parser has to carry its state from
    // one Receive to the next.
    for (size_t nChunk : {strStream.size(), size_t{1}, size_t{2}, size_t{5}}) {
        SCOPED_TRACE(nChunk);
        // A session keeps its parser state and its option states, so each chunk size starts with a
        // new one.
        CTelnetSession session;
        CRecordingSink sink;
        for (size_t i = 0; i < strStream.size(); i += nChunk) {
            const std::string strPart = strStream.substr(i, nChunk);
            session.Receive(reinterpret_cast<const uint8_t*>(strPart.data()), strPart.size(), sink);
        }
        // The no-operation and the negotiation leave no trace in the data;
        // the subnegotiation cut short by a plain IAC command is dropped.
        const std::vector<std::string> vecExpected = {
            "data ab\xff"
            "c",
            "sub 44: 65 00 01 c2 ff ", "data defg"};
        EXPECT_EQ(sink.m_vecEvents, vecExpected);
        // BINARY was not accepted, so the peer's WILL is refused.
        EXPECT_EQ(Hex(std::string(session.Output())), Hex(Bytes({255, 254, 0})));
    }
}

TEST(TelnetSessionTest, AnswersEachChangeOfAnOptionOnceAndAcknowledgementsNotAtAll) {
    CTelnetSession session;
    // Accept states what the session will agree to and sends nothing; Request sends the offer. The
    // com-port option is accepted for our side alone, which is why the peer's own offer of it is
    // refused among the cases below.
    for (const uint8_t nOption : {platform::telnet::OPTION_BINARY, platform::telnet::OPTION_SGA}) {
        session.Accept(CSide::Local, nOption);
        session.Accept(CSide::Remote, nOption);
    }
    session.Accept(CSide::Local, platform::telnet::OPTION_COM_PORT);
    session.Request(CSide::Local, platform::telnet::OPTION_COM_PORT);
    session.Request(CSide::Local, platform::telnet::OPTION_COM_PORT);  // already asked
    EXPECT_EQ(Hex(std::string(session.Output())), Hex(kWillComPort));
    // Output keeps what was not consumed, so it is emptied here and after each case; otherwise an
    // earlier answer would show up in a later comparison.
    session.ConsumeOutput(session.Output().size());

    struct Case {
        const char* pszWhat;
        std::string strIn;
        std::string strOut;
    };
    // The cases share one session and build on each other, so their order matters. The first offer
    // of SGA changes the state and gets DO; the second finds it already on and gets nothing.
    // Answering a repeat of an agreed state could make two peers answer each other without end.
    const Case kCases[] = {
        {"the answer to our WILL", Bytes({255, 253, 44}), ""},
        {"the peer offers SGA", Bytes({255, 251, 3}), Bytes({255, 253, 3})},
        {"and offers it again", Bytes({255, 251, 3}), ""},
        {"the peer asks us for SGA", Bytes({255, 253, 3}), Bytes({255, 251, 3})},
        {"echo is refused both ways", Bytes({255, 253, 1, 255, 251, 1}), Bytes({255, 252, 1, 255, 254, 1})},
        {"the peer confirms what we refused", Bytes({255, 254, 1, 255, 252, 1}), ""},
        {"the peer's own com-port option", Bytes({255, 251, 44}), Bytes({255, 254, 44})},
        {"the peer stops SGA", Bytes({255, 252, 3}), Bytes({255, 254, 3})},
        {"and says so twice", Bytes({255, 252, 3}), ""},
        {"the peer switches our com-port option off", Bytes({255, 254, 44}), Bytes({255, 252, 44})},
        {"and on again", Bytes({255, 253, 44}), Bytes({255, 251, 44})},
    };
    CRecordingSink sink;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        session.Receive(reinterpret_cast<const uint8_t*>(c.strIn.data()), c.strIn.size(), sink);
        EXPECT_EQ(Hex(std::string(session.Output())), Hex(c.strOut));
        session.ConsumeOutput(session.Output().size());
    }
    EXPECT_TRUE(sink.m_vecEvents.empty());
    // The two sides of an option are kept apart: the peer stopped its own SGA, while ours, which
    // it had asked for, stays on.
    EXPECT_EQ(session.State(CSide::Local, platform::telnet::OPTION_COM_PORT), COptionState::Yes);
    EXPECT_EQ(session.State(CSide::Local, platform::telnet::OPTION_SGA), COptionState::Yes);
    EXPECT_EQ(session.State(CSide::Remote, platform::telnet::OPTION_SGA), COptionState::No);
    EXPECT_EQ(session.State(CSide::Remote, platform::telnet::OPTION_ECHO), COptionState::No);
}

TEST(TelnetSessionTest, DoublesIacInDataAndInSubnegotiations) {
    CTelnetSession session;
    // The literal is split after the first \xff because a hex escape takes in following hex
    // digits, and "a" is one. The length 4 counts the bytes before doubling.
    session.SendData(
        "\xff"
        "a\xff\xff",
        4);
    // The payload is given unescaped here and the session doubles its 255, while the Sb helper in
    // the expectation needs it written twice.
    session.SendSubnegotiation(44, Bytes({1, 0, 1, 194, 255}));
    EXPECT_EQ(Hex(std::string(session.Output())),
              Hex(Bytes({255, 255, 'a', 255, 255, 255, 255}) + Sb({1, 0, 1, 194, 255, 255})));
    // Consumed in pieces, the rest stays in order.
    const std::string strAll(session.Output());
    // The data takes 7 bytes and the subnegotiation 11, 18 in all. Taking 3 cuts after the "a";
    // taking 10 more cuts at 13, in the middle of the subnegotiation's payload. A socket may take
    // any such part.
    session.ConsumeOutput(3);
    EXPECT_EQ(std::string(session.Output()), strAll.substr(3));
    session.ConsumeOutput(10);
    EXPECT_EQ(std::string(session.Output()), strAll.substr(13));
}

TEST(TelnetSessionTest, TakesASubnegotiationUpToTheLimitAndNothingOnceAPeerWentPast) {
    struct Case {
        const char* pszWhat;
        size_t nPayload;  // after the option byte
        bool bTaken;
    };
    // The limit counts the option byte as well, so the longest payload allowed is one byte less
    // than the limit.
    const Case kCases[] = {
        {"as long as allowed", platform::telnet::kMaxSubnegotiation - 1, true},
        {"one byte longer", platform::telnet::kMaxSubnegotiation, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CTelnetSession session;
        CRecordingSink sink;
        // A doubled IAC is one byte of the subnegotiation.
        const std::string strPayload = Bytes({255, 255}) + std::string(c.nPayload - 1, 'a');
        // The payload starts with a doubled 255, so it is one byte longer on the wire than in the
        // count. The "d" after it shows whether data behind the subnegotiation is still delivered.
        const std::string strIn = Bytes({255, 250, 44}) + strPayload + Bytes({255, 240}) + "d";
        EXPECT_EQ(session.Receive(reinterpret_cast<const uint8_t*>(strIn.data()), strIn.size(), sink), c.bTaken);
        EXPECT_EQ(session.Flooded(), !c.bTaken);
        // This holds after a flood too: the byte that would go past the limit is not stored.
        EXPECT_LE(session.PendingSubnegotiationSize(), platform::telnet::kMaxSubnegotiation);
        // After a flood, what comes later is not taken either.
        EXPECT_EQ(session.Receive(reinterpret_cast<const uint8_t*>("more"), 4, sink), c.bTaken);
        // The "d" and the later "more" join in one data entry. In the flooded case no event is
        // expected at all, so even the "d" from the same chunk must not reach the sink.
        const std::vector<std::string> vecTaken = {"sub 44: " + Hex("\xff" + std::string(c.nPayload - 1, 'a')),
                                                   "data dmore"};
        EXPECT_EQ(sink.m_vecEvents, c.bTaken ? vecTaken : std::vector<std::string>{});
    }
}

TEST(TelnetSessionTest, AnswersPileUpOnlyToTheLimitWhileTheSocketTakesNone) {
    const std::string strOffer = Bytes({255, 251, 99});  // refused, so answered each time
    struct Case {
        const char* pszWhat;
        bool bSocketTakes;
        size_t nOffers;
        bool bTaken;
    };
    // The limit is on answers not yet taken by the socket, not on their total: ten times as many
    // offers pass when the output is emptied after each one.
    const Case kCases[] = {
        {"a socket that takes every answer", true, 10 * platform::telnet::kMaxQueuedAnswers, true},
        {"a full socket, up to the limit", false, platform::telnet::kMaxQueuedAnswers, true},
        {"a full socket, one more", false, platform::telnet::kMaxQueuedAnswers + 1, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        CTelnetSession session;
        CRecordingSink sink;
        bool bTaken = true;
        for (size_t i = 0; i < c.nOffers && bTaken; ++i) {
            bTaken = session.Receive(reinterpret_cast<const uint8_t*>(strOffer.data()), strOffer.size(), sink);
            if (c.bSocketTakes) {
                session.ConsumeOutput(session.Output().size());
            }
        }
        EXPECT_EQ(bTaken, c.bTaken);
        // An answer to an offer is three bytes long: IAC, the command and the option.
        EXPECT_LE(session.Output().size(), platform::telnet::kMaxQueuedAnswers * 3);
        // The offer that breaks the limit is counted too. As the loop stops at the first refusal,
        // a count equal to the number of offers also proves that the refusal did not come early.
        EXPECT_EQ(session.NegotiationCount(), c.nOffers);
    }
}

// ------------------------------------------- the port against a raw peer

class Rfc2217RawPeerTest : public ::testing::Test {
protected:
    // The peer answers nothing during the open, so it takes the answer time.
    void Open() {
        // The peer's silence is not a refusal: the open waits out the answer time on the virtual
        // clock and still succeeds. The margin of 10 ms leaves room for small steps of the clock
        // while it waits.
        const uint64_t nStart = m_clock.NowMillis();
        m_pPort = platform::OpenRfc2217Port(m_peer.Address());
        ASSERT_TRUE(m_pPort) << GetLastError();
        EXPECT_GE(m_clock.NowMillis() - nStart, kRfc2217AnswerMillis);
        EXPECT_LT(m_clock.NowMillis() - nStart, kRfc2217AnswerMillis + 10);
        // The peer can accept this late because the kernel completes the TCP handshake from the
        // listen queue and keeps the bytes the client has already sent.
        m_peer.Accept();
        ASSERT_EQ(Hex(m_peer.Receive(kWillComPort.size())), Hex(kWillComPort));
    }

    // What the port sent for one call, and how much virtual time it took.
    template <typename Call>
    std::string SentBy(Call call, uint64_t& nMillis) {
        // The time is taken before the peer is drained, so it covers the call alone. Bytes left
        // unread from an earlier call would be returned as well, so a test has to read those
        // first.
        const uint64_t nStart = m_clock.NowMillis();
        call();
        nMillis = m_clock.NowMillis() - nStart;
        return m_peer.ReceiveAvailable();
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // port, which may still send on closing, goes before the peer, the clock scope and the clock.
    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    CRawPeer m_peer;
    std::unique_ptr<platform::CCommPort> m_pPort;
};

TEST_F(Rfc2217RawPeerTest, AStopOfTheRunEndsTheWaitForTheComPortAnswerAndTheOpenFails) {
    const uint64_t nStart = m_clock.NowMillis();
    // The stopper asks for a stop once 100 ms of virtual time have passed. It refers to locals of
    // this test, so it is taken out again right after the open.
    platform::SetWaitStopper([&] { return m_clock.NowMillis() - nStart >= 100; });
    m_pPort = platform::OpenRfc2217Port(m_peer.Address());
    platform::SetWaitStopper({});
    EXPECT_EQ(m_pPort, nullptr);
    // A stopped wait fails with EINTR, which tells it apart from silence, where the open succeeds,
    // and from a refusal of the option.
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EINTR));
    EXPECT_EQ(m_clock.NowMillis() - nStart, 100u);
}

TEST_F(Rfc2217RawPeerTest, OpenAnnouncesTheComPortOptionAloneAndAnswersTheServersOpening) {
    // A fatal check inside Open() leaves just that helper; this wrapper makes the test stop as
    // well, before it would use a port that is null.
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Hex(m_peer.ReceiveAvailable()), "") << "a client sends no DO of its own";

    struct Case {
        const char* pszWhat;
        std::string strIn;
        std::string strOut;
    };
    // ser2net's opening holds seven commands but gets five answers. DONT ECHO confirms what is
    // already off, and DO COM-PORT-OPTION is the reply to our own WILL, so both pass in silence.
    const Case kCases[] = {
        {"ser2net's opening", kSer2netOpening,
         Bytes({255, 253, 3, 255, 251, 3, 255, 254, 1, 255, 251, 0, 255, 253, 0})},
        // Agreed options are not answered twice; a refusal is repeated, as
        // the peer waits for an answer to each offer.
        {"the same again", kSer2netOpening, Bytes({255, 254, 1})},
        {"the server's own com-port option, a terminal type", Bytes({255, 251, 44, 255, 253, 24}),
         Bytes({255, 254, 44, 255, 252, 24})},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        m_peer.Send(c.strIn);
        // The port handles negotiations when it is called, so this call is what produces the
        // answers. The count of 0 shows that Telnet commands do not leak into the data.
        EXPECT_EQ(InQueue(*m_pPort), 0u);
        EXPECT_EQ(Hex(m_peer.Receive(c.strOut.size())), Hex(c.strOut));
        EXPECT_EQ(Hex(m_peer.ReceiveAvailable()), "");
    }
}

TEST_F(Rfc2217RawPeerTest, SetStateSendsWhatChangedInTheOptionsCodesAndWaitsForSilenceOnlyOnce) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CommState state = LineState(kIacRate, 8, platform::NOPARITY, platform::ONESTOPBIT);
    uint64_t nMillis = 0;
    // With no state sent before, everything goes out: rate, data bits, parity, stop bits, then no
    // flow control, DTR on and RTS on. The rate is four bytes, highest first, and its last byte
    // 255 is doubled.
    EXPECT_EQ(Hex(SentBy([&] { EXPECT_TRUE(m_pPort->SetState(state)); }, nMillis)),
              Hex(Sb({1, 0, 1, 194, 255, 255}) + Sb({2, 8}) + Sb({3, 1}) + Sb({4, 1}) + Sb({5, 1}) + Sb({5, 8}) +
                  Sb({5, 11})));
    EXPECT_EQ(nMillis, kRfc2217AnswerMillis) << "no answers come: the first state waits the answer time";

    struct Case {
        const char* pszWhat;
        // A plain function pointer is enough since the lambdas capture nothing; each one changes
        // the state it is handed.
        void (*fnChange)(CommState&);
        std::string strSent;
    };
    // The state carries over from case to case, so each row lists just the difference from the row
    // before. 9600 is 0x2580, hence 0, 0, 0x25, 0x80. The DTR handshake row sends "on" because DTR
    // was switched off two rows earlier.
    const Case kCases[] = {
        {"odd", [](CommState& s) { s.nParity = platform::ODDPARITY; }, Sb({3, 2})},
        {"even", [](CommState& s) { s.nParity = platform::EVENPARITY; }, Sb({3, 3})},
        {"mark", [](CommState& s) { s.nParity = platform::MARKPARITY; }, Sb({3, 4})},
        {"space", [](CommState& s) { s.nParity = platform::SPACEPARITY; }, Sb({3, 5})},
        {"two stop bits", [](CommState& s) { s.nStopBits = platform::TWOSTOPBITS; }, Sb({4, 2})},
        {"five bits, one and a half",
         [](CommState& s) {
             s.nByteSize = 5;
             s.nStopBits = platform::ONE5STOPBITS;
         },
         Sb({2, 5}) + Sb({4, 3})},
        {"9600", [](CommState& s) { s.nBaudRate = 9600; }, Sb({1, 0, 0, 0x25, 0x80})},
        {"DTR off", [](CommState& s) { s.nDtrControl = platform::DTR_CONTROL_DISABLE; }, Sb({5, 9})},
        {"RTS off", [](CommState& s) { s.nRtsControl = platform::RTS_CONTROL_DISABLE; }, Sb({5, 12})},
        {"DTR handshake is DTR on", [](CommState& s) { s.nDtrControl = platform::DTR_CONTROL_HANDSHAKE; }, Sb({5, 8})},
        {"nothing changed", [](CommState&) {}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        c.fnChange(state);
        EXPECT_EQ(Hex(SentBy([&] { EXPECT_TRUE(m_pPort->SetState(state)); }, nMillis)), Hex(c.strSent));
        EXPECT_EQ(nMillis, 0u) << "a server that did not answer is not waited for again";
        // The state read back is what the caller set, not what the wire could express: the DTR
        // handshake was sent as plain "on" and still comes back as handshake.
        CommState got;
        ASSERT_TRUE(m_pPort->GetState(got));
        EXPECT_EQ(got, state);
    }

    const Case kInvalid[] = {
        {"rate 0", [](CommState& s) { s.nBaudRate = 0; }, ""},
        {"nine bits", [](CommState& s) { s.nByteSize = 9; }, ""},
        {"parity 5", [](CommState& s) { s.nParity = 5; }, ""},
        {"one and a half with eight bits",
         [](CommState& s) {
             s.nByteSize = 8;
             s.nStopBits = platform::ONE5STOPBITS;
         },
         ""},
    };
    for (const Case& c : kInvalid) {
        SCOPED_TRACE(c.pszWhat);
        // A copy is spoiled, so the cases do not add up and each starts from the last good state.
        CommState bad = state;
        c.fnChange(bad);
        // Nothing at all may go out for a bad state. Had the valid fields been sent before the
        // check, the line would be left half changed.
        EXPECT_EQ(Hex(SentBy([&] { EXPECT_FALSE(m_pPort->SetState(bad)); }, nMillis)), "");
        EXPECT_EQ(GetLastError(), platform::ERROR_INVALID_PARAMETER);
    }
}

TEST_F(Rfc2217RawPeerTest, PurgeAndBreakGoOutAsComPortCommandsAndTheCloseEndsABreak) {
    ASSERT_NO_FATAL_FAILURE(Open());
    m_peer.Send("stale");
    // The count makes sure the port has taken the stale bytes in, so the purge has to empty the
    // port's own queue and not just the socket.
    EXPECT_EQ(InQueue(*m_pPort), 5u);
    uint64_t nMillis = 0;
    EXPECT_EQ(Hex(SentBy([&] { EXPECT_TRUE(m_pPort->PurgeInput()); }, nMillis)), Hex(Sb({12, 1})));
    // No answer comes, so the first purge waits the whole answer time; the second one does not
    // wait at all.
    EXPECT_EQ(nMillis, kRfc2217AnswerMillis);
    // The queue is emptied even though the server never confirmed the purge.
    EXPECT_EQ(InQueue(*m_pPort), 0u);
    EXPECT_EQ(Hex(SentBy([&] { EXPECT_TRUE(m_pPort->PurgeInput()); }, nMillis)), Hex(Sb({12, 1})));
    EXPECT_EQ(nMillis, 0u);

    EXPECT_EQ(Hex(SentBy([&] { EXPECT_TRUE(m_pPort->SetBreak()); }, nMillis)), Hex(Sb({5, 5})));
    // Silence is remembered per kind of command: the unanswered purge did not spare the first
    // break its own wait, while the commands for the break after it go without one.
    EXPECT_EQ(nMillis, kRfc2217AnswerMillis);
    EXPECT_EQ(Hex(SentBy([&] { EXPECT_TRUE(m_pPort->ClearBreak()); }, nMillis)), Hex(Sb({5, 6})));
    EXPECT_EQ(nMillis, 0u);
    EXPECT_EQ(Hex(SentBy([&] { EXPECT_TRUE(m_pPort->SetBreak()); }, nMillis)), Hex(Sb({5, 5})));
    // The port goes while the break is on. It has to send "break off" before it closes the
    // connection, or the far line would stay in the break state. That command is 7 bytes: 3 before
    // the payload, 2 of payload and 2 after.
    m_pPort.reset();
    EXPECT_EQ(Hex(m_peer.Receive(7)), Hex(Sb({5, 6})));
    EXPECT_TRUE(m_peer.ClientClosed());
}

TEST_F(Rfc2217RawPeerTest, DataPassesBothWaysWithIacEscapedAndOnlyDataIsCounted) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WriteText(*m_pPort, Bytes({255, 0, 255, 255}) + "A"));
    // Five bytes of data become eight on the wire, as the three 255 go out twice. Asking for nine
    // would bring an extra byte to light.
    EXPECT_EQ(Hex(m_peer.Receive(9)), Hex(Bytes({255, 255, 0, 255, 255, 255, 255, 'A'})));

    // Line errors come as a line-state notification, a no-operation between.
    m_peer.Send("A" + Bytes({255, 255}) + "B" + Sb({106, 0x1E}) + "C" + Bytes({255, 241}));
    // Of all that was sent, A, one 255, B and C are data, which gives 4. The mask 0x1E has four
    // bits set, for overrun, parity, framing and break.
    CommStatus status;
    ASSERT_TRUE(m_pPort->GetStatus(status));
    EXPECT_EQ(status.cbInQue, 4u);
    EXPECT_EQ(status.nErrors, platform::CE_OVERRUN | platform::CE_RXPARITY | platform::CE_FRAME | platform::CE_BREAK);
    // Errors are handed out once: the second status starts clean.
    ASSERT_TRUE(m_pPort->GetStatus(status));
    EXPECT_EQ(status.nErrors, 0u);

    char arrBuffer[16];
    uint32_t nRead = 0;
    // A read smaller than the queue takes the oldest bytes and leaves the rest in order. The
    // doubled 255 arrives as one byte.
    ASSERT_TRUE(m_pPort->ReadAvailable(arrBuffer, 2, nRead));
    EXPECT_EQ(std::string(arrBuffer, nRead), "A\xff");
    ASSERT_TRUE(m_pPort->ReadAvailable(arrBuffer, sizeof arrBuffer, nRead));
    EXPECT_EQ(std::string(arrBuffer, nRead), "BC");
    // An empty queue is no failure while the connection lives: the call succeeds with a count of
    // 0.
    ASSERT_TRUE(m_pPort->ReadAvailable(arrBuffer, sizeof arrBuffer, nRead));
    EXPECT_EQ(nRead, 0u);
}

TEST_F(Rfc2217RawPeerTest, WhatArrivedBeforeTheServerWentStaysReadableThenTheCallsFail) {
    ASSERT_NO_FATAL_FAILURE(Open());
    m_peer.Send("tail");
    m_peer.Socket().Close();
    // The end of the connection is already there behind the data, yet the status still succeeds,
    // because four bytes wait to be read.
    EXPECT_EQ(InQueue(*m_pPort), 4u);
    EXPECT_EQ(ReadFromPort(*m_pPort, 4, 0), "tail");

    CommStatus status;
    EXPECT_FALSE(m_pPort->GetStatus(status));
    // Once the queue is empty, an orderly close by the server is reported as ECONNRESET, and later
    // writes and breaks fail too.
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ECONNRESET));
    uint32_t nRead = 0;
    char ch = 0;
    EXPECT_FALSE(m_pPort->ReadAvailable(&ch, 1, nRead));
    EXPECT_FALSE(WriteText(*m_pPort, "x"));
    EXPECT_FALSE(m_pPort->SetBreak());
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ECONNRESET));
}

// In a run the connection outlives the port: the server's line sees what a
// device's close and open would do to it, not a client going and coming.
TEST_F(Rfc2217RawPeerTest, InASessionACloseAndOpenKeepTheConnectionAndTellTheLineWhatADeviceWould) {
    const uint32_t nConnectionsBefore = platform::Rfc2217ConnectionsOpened();
    {
        const platform::CRfc2217SessionScope session;
        ASSERT_NO_FATAL_FAILURE(Open());
        const CommState state = LineState(19200, 8, platform::NOPARITY, platform::ONESTOPBIT);
        ASSERT_TRUE(m_pPort->SetState(state));
        ASSERT_TRUE(m_pPort->SetBreak());
        m_peer.ReceiveAvailable();

        // The close ends the break and drops DTR and RTS; the connection stays.
        m_pPort.reset();
        EXPECT_EQ(Hex(m_peer.Receive(21)), Hex(Sb({5, 6}) + Sb({5, 9}) + Sb({5, 12})));
        EXPECT_FALSE(m_peer.ClientClosed());
        m_peer.Send("while closed");

        m_pPort = platform::OpenRfc2217Port(m_peer.Address());
        ASSERT_TRUE(m_pPort) << GetLastError();
        EXPECT_EQ(Hex(m_peer.Receive(21)), Hex(Sb({5, 8}) + Sb({5, 11}) + Sb({12, 1})));
        EXPECT_FALSE(m_peer.Listener().Accept().IsOpen());
        EXPECT_EQ(InQueue(*m_pPort), 0u) << "a closed line hears nothing";

        // The settings go out whole again, the raised lines stay as they are.
        uint64_t nMillis = 0;
        EXPECT_EQ(Hex(SentBy([&] { EXPECT_TRUE(m_pPort->SetState(state)); }, nMillis)),
                  Hex(Sb({1, 0, 0, 0x4B, 0}) + Sb({2, 8}) + Sb({3, 1}) + Sb({4, 1}) + Sb({5, 1})));
        m_peer.Send("fresh");
        EXPECT_EQ(ReadFromPort(*m_pPort, 5, 0), "fresh");
        m_pPort.reset();
        m_peer.ReceiveAvailable();
        EXPECT_FALSE(m_peer.ClientClosed());
    }
    // The session's end closes what it kept.
    EXPECT_TRUE(m_peer.ClientClosed());
    EXPECT_EQ(platform::Rfc2217ConnectionsOpened() - nConnectionsBefore, 1u);
}

// An exchange that was on the connection when it went fails and is not sent
// again; the next open connects anew, whether the connection went while the
// port was open or while it was closed.
TEST_F(Rfc2217RawPeerTest, InASessionALostConnectionIsMadeAnewOnlyAtTheNextOpen) {
    const platform::CRfc2217SessionScope session;
    ASSERT_NO_FATAL_FAILURE(Open());
    m_peer.Socket().Close();
    EXPECT_FALSE(WriteText(*m_pPort, "CK\n"));
    EXPECT_FALSE(WriteText(*m_pPort, "CK\n"));
    EXPECT_FALSE(m_peer.Listener().Accept().IsOpen());
    m_pPort.reset();

    for (const char* pszWhen : {"lost while open", "lost while closed"}) {
        SCOPED_TRACE(pszWhen);
        m_pPort = platform::OpenRfc2217Port(m_peer.Address());
        ASSERT_TRUE(m_pPort) << GetLastError();
        platform::CTcpSocket socket = m_peer.Listener().Accept();
        ASSERT_TRUE(socket.IsOpen());
        ASSERT_TRUE(WriteText(*m_pPort, "CK\n"));
        m_pPort.reset();
        socket.Close();
    }
}

TEST_F(Rfc2217RawPeerTest, APeerThatStopsReadingStallsAWriteForABoundedTimeAndTheOutQueueShowsTheRest) {
    // A small receive window, so the connection fills up soon.
    const int nSmall = 4096;
    // Set on the listener and before the open, because an accepted socket inherits the size and
    // the window is settled during the handshake; on the accepted socket it would come too late.
    ASSERT_EQ(::setsockopt(m_peer.Listener().Fd(), SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall), 0);
    ASSERT_NO_FATAL_FAILURE(Open());

    // More than any socket buffers hold.
    const std::string strBig(32u << 20, 'x');
    const uint64_t nStart = m_clock.NowMillis();
    uint32_t nWritten = 0;
    // The write fails after the stall time, but what the socket did not take stays in the port's
    // queue and is still sent by later calls.
    EXPECT_FALSE(m_pPort->WriteAll(strBig.data(), static_cast<uint32_t>(strBig.size()), nWritten));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ETIMEDOUT));
    // The kernel takes the last pieces at its own pace, so the stall time
    // counts from some moment after the start.
    EXPECT_GE(m_clock.NowMillis() - nStart, platform::kRfc2217WriteStallMillis);

    CommStatus status;
    ASSERT_TRUE(m_pPort->GetStatus(status));
    EXPECT_GT(status.cbOutQue, 0u);
    EXPECT_LE(status.cbOutQue, strBig.size());

    // Once the peer reads, the queue drains and nothing was lost.
    size_t nReceived = 0;
    // Each round lets the peer read and then asks for the status, which pushes more of the queue
    // out. The cap on the rounds ends the loop if the queue should stop moving.
    for (int i = 0; i < 1'000'000 && status.cbOutQue != 0; ++i) {
        nReceived += m_peer.ReceiveAvailable().size();
        ASSERT_TRUE(m_pPort->GetStatus(status));
    }
    // An empty queue in the port means the kernel has the rest, so the peer reads once more before
    // the total is compared. The data holds no 255, so bytes on the wire and bytes of data are the
    // same number.
    nReceived += m_peer.ReceiveAvailable().size();
    EXPECT_EQ(status.cbOutQue, 0u);
    EXPECT_EQ(nReceived, strBig.size());
}

// A peer that reads 128 bytes every millisecond of the clock, as a server
// does whose line drains slower than the port writes.
class CSlowReader final : public platform::CClockClient {
public:
    CSlowReader(platform::CVirtualClock& clock, platform::CTcpSocket& socket) : m_clock(clock), m_socket(socket) {
        m_clock.AddClient(this);
    }
    ~CSlowReader() override { m_clock.RemoveClient(this); }
    CSlowReader(const CSlowReader&) = delete;
    CSlowReader& operator=(const CSlowReader&) = delete;

    // Asked at every idle: the moment to read the next share.
    uint64_t NextEventMicros() const override {
        const uint64_t nNow = m_clock.NowMicros();
        if (nNow >= m_nReadAt) {
            char arrBuffer[128];
            const ssize_t nGot = m_socket.ReceiveSome(arrBuffer, sizeof arrBuffer);
            m_nReceived += nGot > 0 ? static_cast<size_t>(nGot) : 0;
            m_nReadAt = nNow + 1000;
        }
        return kNoEvent;
    }
    size_t Received() const { return m_nReceived; }

private:
    platform::CVirtualClock& m_clock;
    platform::CTcpSocket& m_socket;
    mutable uint64_t m_nReadAt = 0;
    mutable size_t m_nReceived = 0;
};

// The peer keeps taking a little, so the write never stalls; it still ends
// as a time-out once its bytes at the line rate and the stall time passed.
// A fast line, so that deadline comes within seconds of the stall time.
TEST_F(Rfc2217RawPeerTest, APeerThatReadsTooSlowlyEndsAWriteAtItsDeadline) {
    const int nSmall = 4096;
    ASSERT_EQ(::setsockopt(m_peer.Listener().Fd(), SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof nSmall), 0);
    ASSERT_NO_FATAL_FAILURE(Open());
    constexpr uint32_t kFastRate = 10'000'000;
    ASSERT_TRUE(m_pPort->SetState(LineState(kFastRate, 8, platform::NOPARITY, platform::ONESTOPBIT)));
    m_peer.ReceiveAvailable();

    // More than the socket buffers and the reader take by the deadline.
    const std::string strBig(8u << 20, 'x');
    const uint64_t nDeadline =
        platform::ExchangeDeadlineMillis(platform::kRfc2217WriteStallMillis, strBig.size(), kFastRate);
    const CSlowReader reader(m_clock, m_peer.Socket());
    const uint64_t nStart = m_clock.NowMillis();
    uint32_t nWritten = 0;
    EXPECT_FALSE(m_pPort->WriteAll(strBig.data(), static_cast<uint32_t>(strBig.size()), nWritten));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ETIMEDOUT));
    EXPECT_GE(m_clock.NowMillis() - nStart, nDeadline);
    EXPECT_LE(m_clock.NowMillis() - nStart, nDeadline + 2);
    // It read all along: more than the stall time could have let through
    // before a stall.
    EXPECT_GT(reader.Received(), (platform::kRfc2217WriteStallMillis + 1000) * 64);
}

// ------------------------------------------------ a server that floods

// Far more calls than any flood needs before the port gives up on it.
constexpr int kFloodCalls = 64;

// The kinds press on different limits: plain data on the input queue, the open subnegotiation on
// its own buffer, refused options on the queued answers. An accepted option offered again gets no
// answer, so a limit on answers alone would never end that flood.
const FloodKind kFloods[] = {
    {"data without line ends", "", "x"},
    {"endless lines", "", "a line of text\r\n"},
    {"doubled 0xFF", "", Bytes({255, 255})},
    {"an endless subnegotiation", Bytes({255, 250, 44, 1}), "a"},
    {"a WILL storm", "", Bytes({255, 251, 99})},
    {"a DO storm", "", Bytes({255, 253, 99})},
    {"an accepted option offered again and again", "", Bytes({255, 251, 3})},
    {"an option offered and withdrawn again and again", "", Bytes({255, 251, 3, 255, 252, 3})},
};

// A fresh connection on virtual time, its opening done.
class CFloodedPort {
public:
    // Google Test's fatal checks cannot be used in a constructor, so a failed open is just
    // recorded here. The peer never replies to the com-port offer, which costs virtual time and no
    // real waiting.
    CFloodedPort() {
        m_pPort = platform::OpenRfc2217Port(m_peer.Address());
        EXPECT_TRUE(m_pPort) << GetLastError();
        m_peer.Accept();
        EXPECT_EQ(Hex(m_peer.Receive(kWillComPort.size())), Hex(kWillComPort));
    }
    CRawPeer& Peer() { return m_peer; }
    platform::CRfc2217CommPort& Port() { return *m_pPort; }

private:
    // The clock and its scope stand before the peer and the port, so they are still in place when
    // the port is destroyed.
    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    CRawPeer m_peer;
    std::unique_ptr<platform::CRfc2217CommPort> m_pPort;
};

// The server keeps more waiting than a call may take, yet each call takes
// only its share and holds little, and the connection ends with its reason.
TEST(Rfc2217FloodTest, EachFloodIsCutOffWithItsReasonWithinBoundedWorkAndMemory) {
    for (const FloodKind& kind : kFloods) {
        SCOPED_TRACE(kind.pszWhat);
        CFloodedPort flooded;
        ASSERT_TRUE(flooded.Peer().Socket().IsOpen());
        // The limit depends on the line settings. No state was set on this port, so the limit for
        // a default state applies.
        const size_t nInputLimit = platform::Rfc2217InputLimit(CommState{});
        CFlood flood(kind);
        ASSERT_TRUE(flood.Fill(flooded.Peer().Socket()));
        // More than one call's share has to be waiting, or the check on the growth per call could
        // not fail.
        ASSERT_GT(flood.Sent(), platform::kRfc2217ReceivePerCall);

        int nCalls = 0;
        bool bConnected = true;
        // The loop ends when the port gives up or after the fixed number of calls, so a port that
        // never gives up fails the test instead of hanging it.
        while (bConnected && nCalls < kFloodCalls) {
            const platform::Rfc2217Held before = flooded.Port().Held();
            CommStatus status;
            bConnected = flooded.Port().GetStatus(status);
            ++nCalls;
            const platform::Rfc2217Held held = flooded.Port().Held();
            EXPECT_LE(held.nInput, nInputLimit);
            // Compared with what was held before the call, since the queue grows from call to call
            // as nobody reads it here.
            EXPECT_LE(held.nInput, before.nInput + platform::kRfc2217ReceivePerCall) << "at call " << nCalls;
            EXPECT_LE(held.nSubnegotiation, platform::telnet::kMaxSubnegotiation);
            EXPECT_LE(held.nOutput, platform::telnet::kMaxQueuedAnswers * 3);
            if (bConnected) {
                // Topped up after each call that left the connection alive, so the next one again
                // finds more than it may take. Once the port has let go there is nobody to send
                // to.
                ASSERT_TRUE(flood.Fill(flooded.Peer().Socket()));
            }
        }
        ASSERT_FALSE(bConnected) << "still connected after " << nCalls << " calls";
        EXPECT_EQ(GetLastError(), platform::ERROR_PORT_FLOODED);
        // The reason can also be looked up by the address of the server, apart from the last
        // error, which later calls overwrite.
        EXPECT_EQ(platform::Rfc2217ConnectionError(flooded.Peer().Address()), platform::ERROR_PORT_FLOODED);
        // None of it is handed on, and the port let the connection go.
        char ch = 0;
        uint32_t nRead = 0;
        // Unlike after an orderly close, where queued bytes stay readable, a flood discards what
        // was queued and the read fails at once.
        EXPECT_FALSE(flooded.Port().ReadAvailable(&ch, 1, nRead));
        EXPECT_EQ(nRead, 0u);
        EXPECT_EQ(GetLastError(), platform::ERROR_PORT_FLOODED);
        // Answers the port sent earlier are read first, so what is left to see is the end of the
        // connection.
        flooded.Peer().ReceiveAvailable();
        EXPECT_TRUE(flooded.Peer().ClientClosed());
    }
}

// A reader that takes everything keeps up with a flood of data, yet each
// call brings it only a call's share, so its loop keeps its own time-outs.
TEST(Rfc2217FloodTest, AReaderThatTakesEverythingGetsACallsShareAtATime) {
    CFloodedPort flooded;
    CFlood flood(kFloods[0]);
    // Four times the share of one call, so it is the port and not the size of the buffer that
    // bounds each read.
    std::vector<char> vecBuffer(4 * platform::kRfc2217ReceivePerCall);
    for (int nCall = 0; nCall < kFloodCalls; ++nCall) {
        SCOPED_TRACE(nCall);
        ASSERT_TRUE(flood.Fill(flooded.Peer().Socket()));
        uint32_t nRead = 0;
        // Here the queue is emptied on each call, so the total may grow without limit and the
        // connection holds; what ends it in the test above is data nobody reads.
        ASSERT_TRUE(flooded.Port().ReadAvailable(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()), nRead));
        EXPECT_GT(nRead, 0u);
        EXPECT_LE(nRead, platform::kRfc2217ReceivePerCall);
    }
}

TEST(Rfc2217FloodTest, SecondsOfTheLinesDataAreKeptWholeAndOneByteMoreEndsTheConnection) {
    struct Case {
        uint32_t nBaud;
        size_t nAbout;  // what the line carries in the seconds, or the floor
    };
    // With 8 data bits, no parity and one stop bit, a byte takes 10 bits on the line. 921600 baud
    // is thus 92160 bytes a second, times the number of seconds. At 9600 baud the line carries 960
    // a second, and the floor applies instead.
    const Case kCases[] = {
        {9600, platform::kRfc2217MinInput},
        {921600, platform::kRfc2217InputSeconds * 92160},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nBaud);
        CFloodedPort flooded;
        const CommState state = LineState(c.nBaud, 8, platform::NOPARITY, platform::ONESTOPBIT);
        ASSERT_TRUE(flooded.Port().SetState(state));
        // The limit follows the state set last, so the state has to be set before data is sent.
        const size_t nLimit = platform::Rfc2217InputLimit(state);
        EXPECT_NEAR(static_cast<double>(nLimit), static_cast<double>(c.nAbout), c.nAbout / 1000.0);

        // Sent as the socket takes it, while the port takes it in.
        const std::string strData(nLimit, 'd');
        size_t nSent = 0;
        // The peer sends what the socket takes, and the status call inside InQueue makes room by
        // taking it in. When all is sent, the rounds go on with zero bytes until the port has
        // caught up.
        for (int i = 0; i < 100000 && InQueue(flooded.Port()) < nLimit; ++i) {
            const ssize_t nNow = flooded.Peer().Socket().SendSome(strData.data() + nSent, nLimit - nSent);
            ASSERT_GE(nNow, 0);
            nSent += static_cast<size_t>(nNow);
        }
        // Exactly the limit is still accepted; the single byte sent next is what ends the
        // connection.
        EXPECT_EQ(InQueue(flooded.Port()), nLimit);
        flooded.Peer().Send("d");
        CommStatus status;
        EXPECT_FALSE(flooded.Port().GetStatus(status));
        EXPECT_EQ(GetLastError(), platform::ERROR_PORT_FLOODED);
    }
}

TEST(Rfc2217ConnectTest, AServerThatNeverTakesTheConnectionTimesOutOnThePlatformClock) {
    platform::CVirtualClock clock;
    platform::CClockScope scope(clock);
    // A listen queue of one, already taken: the next handshake goes unanswered.
    CRawPeer peer(0);
    platform::CTcpSocket filler;
    // This connection is never accepted by the peer, so it keeps the only place in the queue. It
    // has to live until the end of the test, or the next handshake would find room.
    ASSERT_TRUE(filler.Connect("127.0.0.1", peer.Port(), 1000));
    const uint64_t nStart = clock.NowMillis();
    EXPECT_EQ(platform::OpenRfc2217Port(peer.Address()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ETIMEDOUT));
    // The wait is measured on the virtual clock, so the time-out passes without the test waiting
    // that long.
    EXPECT_GE(clock.NowMillis() - nStart, platform::kRfc2217ConnectMillis);
    EXPECT_LT(clock.NowMillis() - nStart, platform::kRfc2217ConnectMillis + 10);
}

TEST(Rfc2217ConnectTest, RefusedConnectionsAndMalformedNamesFailWithTheLastError) {
    uint16_t nClosedPort = 0;
    {
        // Listening on port 0 lets the kernel pick a free port. The listener closes at the end of
        // the scope, which leaves a number where nobody listens, so a connection to it is refused.
        platform::CTcpListener listener;
        ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
        nClosedPort = listener.Port();
    }
    platform::SetLastError(0);
    EXPECT_EQ(platform::OpenRfc2217Port("127.0.0.1:" + std::to_string(nClosedPort)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ECONNREFUSED));

    platform::RegisterRfc2217Scheme();
    platform::SetLastError(0);
    // The same target through the map: the error from the connection must come through unchanged,
    // not replaced by a general "not found".
    EXPECT_EQ(platform::CPortMap::Instance().Open("rfc2217://127.0.0.1:" + std::to_string(nClosedPort)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ECONNREFUSED));

    // These lack the port or the host, have a port outside 1 to 65535, or carry something after
    // the number. An IPv6 address needs brackets, as its own colons could not be told from the one
    // before the port, and a colon with a port must follow them.
    for (const char* pszName : {"", "127.0.0.1", "127.0.0.1:", ":2217", "127.0.0.1:0", "127.0.0.1:65536",
                                "127.0.0.1:22x", "127.0.0.1:2217/", "::1:2217", "[::1]2217", "[::1]:"}) {
        SCOPED_TRACE(pszName);
        platform::SetLastError(0);
        EXPECT_EQ(platform::OpenRfc2217Port(pszName), nullptr);
        EXPECT_EQ(GetLastError(), platform::ERROR_INVALID_PARAMETER);
    }
}

TEST(Rfc2217ConnectTest, AServerThatRefusesTheComPortOptionFailsTheOpen) {
    CRawPeer peer;
    // The open blocks until the server has answered, so the peer has to act from a second thread.
    // No virtual clock is set here; both sides wait in real time.
    std::thread server([&] {
        if (!peer.Listener().WaitPending(5000)) {
            return;
        }
        peer.Accept();
        peer.Send(Bytes({255, 254, 44}));
        // Holds the connection until the client lets it go.
        for (int i = 0; i < 50 && !peer.ClientClosed(); ++i) {
            peer.Socket().WaitReadable(100);
        }
    });
    // A plain EXPECT lets the test go on to the join after a failure. Leaving with the thread
    // still joinable would end the whole process.
    EXPECT_EQ(platform::OpenRfc2217Port(peer.Address()), nullptr);
    // An explicit DONT fails the open, while a server that says nothing is accepted after the
    // answer time.
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EPROTONOSUPPORT));
    server.join();
}

// Why a connection gave no line is kept apart for the run's message: the
// server refused it, reset it, or took it without ever negotiating the
// com-port option (the port still opens: some servers never answer).
TEST(Rfc2217ConnectTest, ARefusalAResetAndAServerThatNeverNegotiatesAreKeptApart) {
    uint16_t nClosedPort = 0;
    {
        platform::CTcpListener listener;
        ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
        nClosedPort = listener.Port();
    }
    const std::string strRefusing = "127.0.0.1:" + std::to_string(nClosedPort);
    EXPECT_EQ(platform::OpenRfc2217Port(strRefusing), nullptr);
    EXPECT_EQ(platform::Rfc2217ConnectionError(strRefusing), platform::ERROR_CONNECTION_REFUSED);

    {
        // On the real clock, so the reset comes within the wait for the option.
        CRawPeer peer;
        std::thread server([&] {
            if (peer.Listener().WaitPending(5000)) {
                peer.Accept();
                CloseAbruptly(peer.Socket());
            }
        });
        EXPECT_EQ(platform::OpenRfc2217Port(peer.Address()), nullptr);
        server.join();
        EXPECT_EQ(platform::Rfc2217ConnectionError(peer.Address()), platform::ERROR_CONNECTION_RESET);
    }
    {
        // What the connection page says of each.
        CRawPeer peer;
        std::thread server([&] {
            if (peer.Listener().WaitPending(5000)) {
                peer.Accept();
                CloseAbruptly(peer.Socket());
            }
        });
        platform::RegisterRfc2217Scheme();
        platform::CPortMap& map = platform::CPortMap::Instance();
        map.Bind("COM9", "rfc2217://" + peer.Address());
        map.Bind("COM10", "rfc2217://" + strRefusing);
        EXPECT_EQ(map.OpenProblem("COM9", "COM9"), "the network port " + peer.Address() + " reset the connection");
        server.join();
        EXPECT_EQ(map.OpenProblem("COM10", "COM10"), "the network port " + strRefusing + " refused the connection");
        map.Unbind("COM9");
        map.Unbind("COM10");
    }

    platform::CVirtualClock clock;
    const platform::CClockScope scope(clock);
    CRawPeer silent;
    const auto pPort = platform::OpenRfc2217Port(silent.Address());
    EXPECT_NE(pPort, nullptr);
    EXPECT_EQ(platform::Rfc2217ConnectionError(silent.Address()), platform::ERROR_NO_COM_PORT_OPTION);
    EXPECT_EQ(platform::SystemMessageText(platform::ERROR_NO_COM_PORT_OPTION),
              "the server never negotiated the com-port option (RFC 2217); is it a serial device server?");
}

// ------------------------------------------ the port against our server

TEST(Rfc2217OwnServerTest, SettingsBreaksAndDataReachTheServerThroughABoundComName) {
    CServerThread server;
    platform::RegisterRfc2217Scheme();
    platform::CPortMap::Instance().Bind("COM7", "rfc2217://" + server.Address());
    auto pPort = platform::OpenCommPort("\\\\.\\COM7");
    platform::CPortMap::Instance().Unbind("COM7");
    ASSERT_TRUE(pPort) << GetLastError();

    CommState state = LineState(kIacRate, 7, platform::EVENPARITY, platform::TWOSTOPBITS);
    state.nDtrControl = platform::DTR_CONTROL_DISABLE;
    ASSERT_TRUE(pPort->SetState(state));
    // The port returns once the server answered, so it has it by now.
    EXPECT_EQ(server.LastLine(), "line 115455 7E2 dtr=0 rts=1");

    const std::string strData = AllByteValuesTwice();
    ASSERT_TRUE(WriteText(*pPort, strData));
    EXPECT_TRUE(server.WaitFor([&] { return server.Received().size() >= strData.size(); }, 5000));
    EXPECT_EQ(Hex(server.Received()), Hex(strData));
    server.Send(strData);
    EXPECT_EQ(Hex(ReadFromPort(*pPort, strData.size(), 5000)), Hex(strData));

    ASSERT_TRUE(pPort->SetBreak());
    EXPECT_TRUE(server.HasEvent("break on"));
    ASSERT_TRUE(pPort->ClearBreak());
    EXPECT_TRUE(server.HasEvent("break off"));

    pPort.reset();
    EXPECT_TRUE(server.WaitFor([&] { return server.HasEvent("disconnected"); }, 5000));
    // The next client finds the line as the last one left it.
    auto pAgain = platform::CPortMap::Instance().Open("rfc2217://" + server.Address());
    ASSERT_TRUE(pAgain) << GetLastError();
    ASSERT_TRUE(pAgain->SetState(LineState(9600, 8, platform::NOPARITY, platform::ONESTOPBIT)));
    EXPECT_EQ(server.LastLine(), "line 9600 8N1 dtr=1 rts=1");
    const std::vector<std::string> vecEvents = server.Events();
    EXPECT_EQ(std::count(vecEvents.begin(), vecEvents.end(), "connected"), 2);
}

// Our server serviced from the test's own thread, on virtual time, with a
// client connected to it: every step is taken when the test says so.
template <typename THandler>
struct CServedFromTest {
    CServedFromTest() {
        EXPECT_TRUE(server.Listen("127.0.0.1", 0));
        EXPECT_TRUE(client.Connect("127.0.0.1", server.Port(), 1000));
    }
    void Send(const std::string& str) {
        EXPECT_EQ(client.SendSome(str.data(), str.size()), static_cast<ssize_t>(str.size()));
    }
    // What the server sends, in hex, for what the client sent (or for nothing).
    std::string Exchange(const std::string& strSent) {
        Send(strSent);
        server.Service();
        std::string strGot;
        char arrBuffer[256];
        for (int i = 0; i < 1000; ++i) {
            const ssize_t nGot = client.ReceiveSome(arrBuffer, sizeof arrBuffer);
            if (nGot > 0) {
                strGot.append(arrBuffer, static_cast<size_t>(nGot));
            }
        }
        return Hex(strGot);
    }

    platform::CVirtualClock clock;
    platform::CClockScope scope{clock};
    THandler handler;
    platform::CRfc2217Server server{handler};
    platform::CTcpSocket client;
};

TEST(Rfc2217OwnServerTest, DataWaitsInTheSocketWhileTheHandlerTakesNoneAndAClientThatGoesIsLetGo) {
    class CBusyLine final : public platform::CRfc2217ServerHandler {
    public:
        void OnClientDisconnected() override { ++m_nDisconnects; }
        void OnData(const uint8_t* pBytes, size_t nCount) override {
            m_strData.append(reinterpret_cast<const char*>(pBytes), nCount);
        }
        bool TakesData() override { return m_bTakes; }
        bool m_bTakes = true;
        std::string m_strData;
        int m_nDisconnects = 0;
    };
    CServedFromTest<CBusyLine> served;
    CBusyLine& line = served.handler;
    platform::CRfc2217Server& server = served.server;
    platform::CTcpSocket& client = served.client;
    auto send = [&](const std::string& str) { served.Send(str); };

    server.Service();
    ASSERT_TRUE(server.HasClient());
    send("abc");
    server.Service();
    EXPECT_EQ(line.m_strData, "abc");

    line.m_bTakes = false;
    send("def");
    for (int i = 0; i < 10; ++i) {
        server.Service();
    }
    EXPECT_EQ(line.m_strData, "abc");
    line.m_bTakes = true;
    server.Service();
    EXPECT_EQ(line.m_strData, "abcdef");

    // Its going is seen though what it sent is not read.
    line.m_bTakes = false;
    send("ghi");
    rfc2217_test::CloseAbruptly(client);
    server.Service();
    EXPECT_FALSE(server.HasClient());
    EXPECT_EQ(line.m_nDisconnects, 1);
    EXPECT_EQ(line.m_strData, "abcdef");
}

// What a device server tells of its line: the lines the device drives at
// the start, on a change the mask lets through and when polled; line errors
// only as far as the line-state mask asks, the rest at the next poll.
// A device that drives CD, DSR and CTS until a test says otherwise.
class CDeviceLines final : public platform::CRfc2217ServerHandler {
public:
    void OnData(const uint8_t*, size_t) override {}
    uint8_t ModemState() override { return m_nLines; }
    uint8_t m_nLines = 0xB0;
};

TEST(Rfc2217OwnServerTest, TheServerTellsTheModemLinesAndTheLineStateAsItsClientAsks) {
    CServedFromTest<CDeviceLines> served;
    CDeviceLines& device = served.handler;
    platform::CRfc2217Server& server = served.server;
    auto exchange = [&](const std::string& strSent) { return served.Exchange(strSent); };

    server.Service();
    exchange("");  // the server's opening
    EXPECT_EQ(exchange(kWillComPort), Hex(Sb({107, 0xBB})));
    EXPECT_EQ(exchange(""), "") << "nothing changed";

    struct Step {
        const char* pszWhat;
        std::string strSent;
        uint8_t nLines;
        std::string strAnswer;
    };
    const Step kSteps[] = {
        {"mask DSR and CTS: the answer, then the lines", Sb({11, 0x30}), 0xB0, Sb({111, 0x30}) + Sb({107, 0x30})},
        {"CTS drops; the mask keeps its change bit out", "", 0xA0, Sb({107, 0x20})},
        {"CD drops, masked out", "", 0x20, ""},
        {"a poll", Sb({7}), 0x20, Sb({107, 0x20})},
        {"every line", Sb({11, 0xFF, 0xFF}), 0x20, Sb({111, 0xFF, 0xFF}) + Sb({107, 0x20})},
        {"RI rises", "", 0x60, Sb({107, 0x64})},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.pszWhat);
        device.m_nLines = step.nLines;
        EXPECT_EQ(exchange(step.strSent), Hex(step.strAnswer));
    }

    // No line-state mask yet: errors wait for a poll.
    server.NotifyLineState(platform::comport::LINESTATE_FRAMING);
    EXPECT_EQ(exchange(""), "");
    EXPECT_EQ(exchange(Sb({6})), Hex(Sb({106, 0x08})));
    EXPECT_EQ(exchange(Sb({6})), Hex(Sb({106, 0x00})));
    EXPECT_EQ(exchange(Sb({10, 0x1E})), Hex(Sb({110, 0x1E})));
    server.NotifyLineState(platform::comport::LINESTATE_PARITY);
    EXPECT_EQ(exchange(""), Hex(Sb({106, 0x04})));
}

// A client that took the server's request for the option as the answer to
// its own never says WILL; its first command shows it speaks the option.
TEST(Rfc2217OwnServerTest, AClientThatNeverSaysWillIsToldTheLinesWithItsFirstAnswer) {
    CServedFromTest<CDeviceLines> served;
    served.server.Service();
    served.Exchange("");
    EXPECT_EQ(served.Exchange(Sb({1, 0, 0, 0, 0})), Hex(Sb({101, 0, 0, 0x25, 0x80}) + Sb({107, 0xBB})));
}

// A simulated instrument behind the server answers when its server's timed
// wait ends: the kernel's default slack would make each answer up to 50 us
// late. The thread starts with that slack whatever the test's thread has.
TEST(Rfc2217OwnServerTest, TheServersTimedWaitsEndWithoutTheKernelsDefaultSlack) {
    class CQuietLine final : public platform::CRfc2217ServerHandler {
    public:
        void OnData(const uint8_t*, size_t) override {}
    };
    int nSlackNanos = 0;
    // Timer slack belongs to a thread, so the server runs in one of its own and leaves the test's
    // thread as it was. The immediate join makes the result safe to read below.
    std::thread([&] {
        ::prctl(PR_SET_TIMERSLACK, 50'000UL, 0, 0, 0);
        CQuietLine line;
        platform::CRfc2217Server server(line);
        ASSERT_TRUE(server.Listen("127.0.0.1", 0));
        server.WaitForActivity(1);
        // Read in the same thread and after the wait, as the wait is what lowers the value. If
        // listening failed, the lambda would return early and leave 0, which fails the check
        // below.
        nSlackNanos = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    }).join();
    EXPECT_EQ(nSlackNanos, 1000);
}

// Serviced from the test's own thread: the bytes wait in the socket for a
// turn that comes at least 20 ms after they arrived, and the handler learns
// it before it takes them.
TEST(Rfc2217OwnServerTest, TheHandlerLearnsHowLongAPieceWaitedBeforeItsData) {
    class CDatingLine final : public platform::CRfc2217ServerHandler {
    public:
        // Stores the age and notes the call in the same string as the data, so that one comparison
        // shows which came first.
        void OnArrival(uint64_t nAgeNanos) override {
            m_strEvents += "arrival ";
            m_nAgeNanos = nAgeNanos;
        }
        void OnData(const uint8_t* pBytes, size_t nCount) override {
            m_strEvents += "data " + std::string(reinterpret_cast<const char*>(pBytes), nCount);
        }
        std::string m_strEvents;
        uint64_t m_nAgeNanos = 0;
    };
    arrival_stamps::CStampedArrivals stamps;
    ASSERT_TRUE(stamps.WaitUntilStamped());
    CDatingLine line;
    platform::CRfc2217Server server(line);
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    platform::CTcpSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 1000));
    // The client is taken in before anything is sent, so the later turn has only the data to deal
    // with.
    server.Service();
    ASSERT_TRUE(server.HasClient());

    // On the calendar clock, as the kernel notes arrivals.
    const auto start = std::chrono::system_clock::now();
    ASSERT_EQ(client.SendSome("abc", 3), 3);
    // Returns once the bytes are in the socket; the sleep starts after that, so the 25 ms lie
    // wholly within the time they wait. The lower bound of 20 ms leaves a margin.
    server.WaitForActivity(5'000'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    server.Service();
    // Measured from before the send until after the turn, this span encloses the true age, so it
    // is an upper bound for what the handler was told.
    const auto nSinceSent =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start);
    EXPECT_EQ(line.m_strEvents, "arrival data abc");
    EXPECT_GE(line.m_nAgeNanos, 20'000'000u);
    EXPECT_LE(line.m_nAgeNanos, static_cast<uint64_t>(nSinceSent.count()));
}

TEST(Rfc2217OwnServerTest, PurgeDropsWhatWasOnTheWayBeforeTheServersAnswer) {
    CServerThread server;
    auto pPort = platform::OpenRfc2217Port(server.Address());
    ASSERT_TRUE(pPort) << GetLastError();
    server.Send("stale");
    ASSERT_TRUE(WaitUntil([&] { return InQueue(*pPort) == 5; }, 5000, pPort->WaitDescriptor()));
    server.SendOnPurge("in flight");
    ASSERT_TRUE(pPort->PurgeInput());
    EXPECT_TRUE(server.HasEvent("purge receive"));
    EXPECT_EQ(InQueue(*pPort), 0u);
    server.Send("fresh");
    EXPECT_EQ(ReadFromPort(*pPort, 5, 5000), "fresh");
    EXPECT_EQ(InQueue(*pPort), 0u);
}

// ----------------------------------------------- python3-serial's pieces

class Rfc2217PyserialTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so a machine without the package reports
    // these tests as skipped and not as failed.
    void SetUp() override {
        if (!HavePyserial()) {
            GTEST_SKIP() << kPython << " has no python3-serial (scripts/deps.sh installs it)";
        }
    }
};

TEST_F(Rfc2217PyserialTest, OurPortDrivesPyserialsServer) {
    CPeerProcess peer;
    ASSERT_TRUE(peer.Start({kPython, "-I", PeerScript(), "server"}));
    std::string strLine;
    ASSERT_TRUE(peer.ReadLine(strLine, 20000));
    unsigned nPort = 0;
    ASSERT_EQ(std::sscanf(strLine.c_str(), "listening %u", &nPort), 1) << strLine;
    auto pPort = platform::OpenRfc2217Port("127.0.0.1:" + std::to_string(nPort));
    ASSERT_TRUE(pPort) << GetLastError();

    CommState state = LineState(19200, 7, platform::EVENPARITY, platform::TWOSTOPBITS);
    state.nDtrControl = platform::DTR_CONTROL_DISABLE;
    ASSERT_TRUE(pPort->SetState(state));
    for (const char* pszLine : {"set baudrate 19200", "set bytesize 7", "set parity E", "set stopbits 2",
                                "set dtr False", "set rts True", "set xonxoff False"}) {
        EXPECT_TRUE(peer.WaitForLine(pszLine, 5000)) << pszLine << "\n" << peer.AllLines();
    }
    state.nBaudRate = kIacRate;
    ASSERT_TRUE(pPort->SetState(state));
    EXPECT_TRUE(peer.WaitForLine("set baudrate 115455", 5000)) << peer.AllLines();

    // The far side's loop sends everything back.
    const std::string strData = AllByteValuesTwice();
    ASSERT_TRUE(WriteText(*pPort, strData));
    EXPECT_EQ(Hex(ReadFromPort(*pPort, strData.size(), 10000)), Hex(strData));

    ASSERT_TRUE(pPort->SetBreak());
    EXPECT_TRUE(peer.WaitForLine("set break_condition True", 5000)) << peer.AllLines();
    ASSERT_TRUE(pPort->ClearBreak());
    EXPECT_TRUE(peer.WaitForLine("set break_condition False", 5000)) << peer.AllLines();

    ASSERT_TRUE(WriteText(*pPort, "stale"));
    ASSERT_TRUE(WaitUntil([&] { return InQueue(*pPort) == 5; }, 5000, pPort->WaitDescriptor()));
    ASSERT_TRUE(pPort->PurgeInput());
    EXPECT_TRUE(peer.WaitForLine("purge input", 5000)) << peer.AllLines();
    EXPECT_EQ(InQueue(*pPort), 0u);
    ASSERT_TRUE(WriteText(*pPort, "fresh"));
    EXPECT_EQ(ReadFromPort(*pPort, 5, 5000), "fresh");

    pPort.reset();
    EXPECT_TRUE(peer.WaitForLine("closed", 5000)) << peer.AllLines();
    EXPECT_EQ(peer.WaitExit(5000), 0);
}

TEST_F(Rfc2217PyserialTest, PyserialsClientDrivesOurServer) {
    CServerThread server(true);
    const std::string strAddress = server.Address();
    CPeerProcess peer;
    ASSERT_TRUE(peer.Start({kPython, "-I", PeerScript(), "client", strAddress.substr(strAddress.find(':') + 1)}));
    EXPECT_EQ(peer.WaitExit(30000), 0);
    std::string strLine;
    while (peer.ReadLine(strLine, 1000)) {}
    EXPECT_EQ(peer.AllLines(), "echo ok\ndone\n");

    EXPECT_EQ(Hex(server.Received()), Hex(AllByteValuesTwice()));
    EXPECT_TRUE(server.WaitFor([&] { return server.HasEvent("disconnected"); }, 5000));
    const std::vector<std::string> vecEvents = server.Events();
    std::vector<std::string> vecWanted = {"connected",
                                          "line 19200 7E2 dtr=1 rts=1",
                                          "purge receive",
                                          "break on",
                                          "break off",
                                          "line 19200 7E2 dtr=0 rts=1",
                                          "line 19200 7E2 dtr=0 rts=0",
                                          "purge receive",
                                          "line 57600 7E2 dtr=0 rts=0",
                                          "disconnected"};
    // In this order, with other events between.
    auto it = vecEvents.begin();
    for (const std::string& strWanted : vecWanted) {
        it = std::find(it, vecEvents.end(), strWanted);
        ASSERT_NE(it, vecEvents.end()) << strWanted << " in order within " << ::testing::PrintToString(vecEvents);
        ++it;
    }
}

// ------------------------------------------------------------------ ser2net

class Rfc2217Ser2netTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kSer2net, X_OK) != 0) {
            GTEST_SKIP() << kSer2net << " is missing (scripts/deps.sh installs ser2net)";
        }
        ASSERT_FALSE(m_pty.SlavePath().empty());
        // Now and then the first connection is reset: the free port, found
        // by binding it and letting it go, may have been taken by another
        // test before ser2net bound it. ser2net starts again on another.
        for (int nTry = 0; nTry < 3 && !m_pPort; ++nTry) {
            StartSer2net();
            m_pPort = platform::OpenRfc2217Port("127.0.0.1:" + std::to_string(m_nPort));
        }
        ASSERT_TRUE(m_pPort) << GetLastError();
    }

    void StartSer2net() {
        m_ser2net.Stop();
        RemoveFiles();
        {
            platform::CTcpListener probe;
            ASSERT_TRUE(probe.Listen("127.0.0.1", 0));
            m_nPort = probe.Port();
        }
        const std::string& strBase = m_strFiles =
            ::testing::TempDir() + "/ser2net-" + std::to_string(::getpid()) + "-" + std::to_string(m_nPort);
        {
            std::ofstream config(strBase + ".yaml");
            config << "%YAML 1.1\n---\nconnection: &line\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << m_nPort
                   << "\n  connector: serialdev," << m_pty.SlavePath() << ",9600n81,local\n";
        }
        ASSERT_TRUE(m_ser2net.Start({kSer2net, "-n", "-c", strBase + ".yaml", "-P", strBase + ".pid"}, true));
        ASSERT_TRUE(WaitUntil([&] { return IsListening(m_nPort); }, 10000)) << "ser2net does not listen";
    }

    void RemoveFiles() {
        if (!m_strFiles.empty()) {
            std::remove((m_strFiles + ".yaml").c_str());
            std::remove((m_strFiles + ".pid").c_str());
        }
    }

    void TearDown() override {
        m_pPort.reset();
        m_ser2net.Stop();
        RemoveFiles();
    }

    CPseudoTerminal m_pty;
    uint16_t m_nPort = 0;
    std::string m_strFiles;
    CPeerProcess m_ser2net;
    std::unique_ptr<platform::CCommPort> m_pPort;
};

// A pseudo-terminal keeps eight bits without parity whatever it is told, so
// the line shows the rate, the stop bits and odd or even; pyserial's server
// above shows the rest.
TEST_F(Rfc2217Ser2netTest, SettingsReachTheLineAndAnUnansweredStopSizeIsTolerated) {
    ASSERT_TRUE(m_pPort->SetState(LineState(19200, 7, platform::EVENPARITY, platform::TWOSTOPBITS)));
    // Read without a wait: SetState returns after the server has answered, and by then the
    // settings are on the line. The termios2 form holds the speed as a plain number, so it can be
    // compared directly.
    termios2 tio = m_pty.SlaveSettings();
    EXPECT_EQ(tio.c_ospeed, 19200u);
    // Even parity shows as a cleared PARODD flag, so it is told from odd by that bit alone.
    EXPECT_FALSE(tio.c_cflag & PARODD);
    EXPECT_TRUE(tio.c_cflag & CSTOPB);

    ASSERT_TRUE(m_pPort->SetState(LineState(57600, 8, platform::ODDPARITY, platform::ONESTOPBIT)));
    tio = m_pty.SlaveSettings();
    EXPECT_EQ(tio.c_ospeed, 57600u);
    EXPECT_TRUE(tio.c_cflag & PARODD);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);

    // ser2net leaves one and a half stop bits unanswered; the line goes on.
    ASSERT_TRUE(m_pPort->SetState(LineState(38400, 5, platform::NOPARITY, platform::ONE5STOPBITS)));
    // The state after the unanswered one must still go through and reach the line, and so must the
    // break and the data that follow.
    ASSERT_TRUE(m_pPort->SetState(LineState(38400, 8, platform::NOPARITY, platform::TWOSTOPBITS)));
    tio = m_pty.SlaveSettings();
    EXPECT_EQ(tio.c_ospeed, 38400u);
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    ASSERT_TRUE(m_pPort->SetBreak());
    ASSERT_TRUE(m_pPort->ClearBreak());
    ASSERT_TRUE(WriteText(*m_pPort, "after"));
    EXPECT_EQ(m_pty.Receive(5, 5000), "after");
}

TEST_F(Rfc2217Ser2netTest, DataPassesBothWaysAndPurgeDropsWhatArrived) {
    ASSERT_TRUE(m_pPort->SetState(LineState(115200, 8, platform::NOPARITY, platform::ONESTOPBIT)));
    const std::string strData = AllByteValuesTwice();
    ASSERT_TRUE(WriteText(*m_pPort, strData));
    EXPECT_EQ(Hex(m_pty.Receive(strData.size(), 10000)), Hex(strData));
    m_pty.Send(strData);
    EXPECT_EQ(Hex(ReadFromPort(*m_pPort, strData.size(), 10000)), Hex(strData));

    m_pty.Send("stale");
    ASSERT_TRUE(WaitUntil([&] { return InQueue(*m_pPort) == 5; }, 5000, m_pPort->WaitDescriptor()));
    ASSERT_TRUE(m_pPort->PurgeInput());
    EXPECT_EQ(InQueue(*m_pPort), 0u);
    m_pty.Send("fresh");
    EXPECT_EQ(ReadFromPort(*m_pPort, 5, 5000), "fresh");
}

}  // namespace
