// The simulated instrument behind the network serial port server, reached
// through the program's own network port on loopback: what the client does
// to the line (settings, breaks, data) acts on the instrument as the host's
// own port would. Both sides run on real time; nothing asserts a duration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/comm_port.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/net/telnet.h"
#include "platform/ports/port_map.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "sim/server/server_program.h"
#include "sim/server/sim_bridge.h"
#include "support/descriptor_wait.h"
#include "support/rfc2217_flood.h"

namespace {

constexpr uint32_t kAnswerMillis = 3000;

// The bridge serviced on a thread of its own, its instrument on a real clock
// of its own; the test reaches the instrument only under the lock.
class CBridgeThread {
public:
    explicit CBridgeThread(const SimProfile& profile, const std::string& strSignature = {})
        : m_instrument(profile, m_clock), m_bridge(m_instrument) {
        m_bridge.SetSignature(strSignature);
        EXPECT_TRUE(m_bridge.Listen("127.0.0.1", 0));
        m_bridge.OnDisconnect([this] { ++m_nDisconnects; });
        m_thread = std::thread([this] { Run(); });
    }
    ~CBridgeThread() {
        m_bStop = true;
        m_thread.join();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_bridge.Port()); }
    SimState Snapshot() {
        std::lock_guard lock(m_mutex);
        return m_instrument.Snapshot();
    }
    int Disconnects() const { return m_nDisconnects; }
    SimBridgeHeld Held() {
        std::lock_guard lock(m_mutex);
        return m_bridge.Held();
    }

private:
    void Run() {
        // The turns of the simulator program's own loop.
        while (!m_bStop) {
            uint64_t nWaitMicros = 0;
            {
                std::lock_guard lock(m_mutex);
                m_bridge.Service();
                nWaitMicros = SimServerWaitMicros(m_instrument, m_clock, 1.0);
            }
            m_bridge.WaitForActivity(nWaitMicros);
        }
    }

    platform::CRealClock m_clock;
    std::mutex m_mutex;
    CSimInstrument m_instrument;
    CSimBridge m_bridge;
    std::atomic<int> m_nDisconnects{0};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

bool HasHighByte(const std::string& str) {
    for (const char ch : str) {
        if (static_cast<uint8_t>(ch) >= 0x80) {
            return true;
        }
    }
    return false;
}

}  // namespace

class SimBridgeTest : public ::testing::Test {
protected:
    void Serve(const std::string& strProfile) {
        m_pBridge = std::make_unique<CBridgeThread>(*FindSimProfile(strProfile));
        Connect();
    }
    void Connect() {
        m_pPort = platform::OpenRfc2217Port(m_pBridge->Address());
        ASSERT_TRUE(m_pPort);
    }
    void SetLine(uint32_t nBaud, uint8_t nParity = platform::NOPARITY, uint8_t nStop = platform::ONESTOPBIT) {
        platform::CommState state;
        state.nBaudRate = nBaud;
        state.nParity = nParity;
        state.nStopBits = nStop;
        ASSERT_TRUE(m_pPort->SetState(state));
    }
    void Write(const std::string& strBytes) {
        uint32_t nWritten = 0;
        ASSERT_TRUE(m_pPort->WriteAll(strBytes.data(), static_cast<uint32_t>(strBytes.size()), nWritten));
    }
    void Break(uint32_t nMillis) {
        ASSERT_TRUE(m_pPort->PurgeInput());
        ASSERT_TRUE(m_pPort->SetBreak());
        platform::Sleep(nMillis);
        ASSERT_TRUE(m_pPort->ClearBreak());
    }
    // What arrives until the text ends with strEnd, or within nMillis.
    std::string ReadUntil(const std::string& strEnd, uint32_t nMillis = kAnswerMillis) {
        std::string strIn;
        const uint32_t nStart = platform::GetTickCount();
        while (platform::GetTickCount() - nStart < nMillis) {
            char arrBuffer[256];
            uint32_t nRead = 0;
            if (!m_pPort->ReadAvailable(arrBuffer, sizeof arrBuffer, nRead)) {
                break;
            }
            strIn.append(arrBuffer, nRead);
            if (!strEnd.empty() && strIn.size() >= strEnd.size() &&
                strIn.compare(strIn.size() - strEnd.size(), strEnd.size(), strEnd) == 0) {
                break;
            }
            if (nRead == 0) {
                platform::Idle();
            }
        }
        return strIn;
    }
    std::string ReadFor(uint32_t nMillis) { return ReadUntil("", nMillis); }

    std::unique_ptr<CBridgeThread> m_pBridge;
    std::unique_ptr<platform::CCommPort> m_pPort;
};

TEST_F(SimBridgeTest, ABreakOfRealisticLengthGivesTheBannerAndAGlitchGivesNothing) {
    Serve("stalwart-16.30");
    SetLine(9600);
    Break(10);
    EXPECT_EQ(ReadFor(600), "");
    Break(300);
    const std::string strBanner = ReadUntil(">");
    EXPECT_NE(strBanner.find("Halvard Sonics"), std::string::npos) << strBanner;
    EXPECT_NE(strBanner.find("Version 16.30"), std::string::npos) << strBanner;
}

TEST_F(SimBridgeTest, SettingsCommandThenKeepMovesTheInstrumentWithTheClientsLine) {
    Serve("stalwart-16.30");
    SetLine(9600);
    Break(300);
    ASSERT_NE(ReadUntil(">").find("Halvard Sonics"), std::string::npos);

    Write("CB822\r");
    EXPECT_EQ(ReadUntil(">"), "\r\n>");
    SetLine(115200, platform::EVENPARITY, platform::TWOSTOPBITS);
    Write("CK\r");
    EXPECT_EQ(ReadUntil(">"), "\r\n[Parameters saved as USER defaults]\r\n>");
    const SimLineSettings moved{115200, 8, platform::EVENPARITY, platform::TWOSTOPBITS};
    const SimState state = m_pBridge->Snapshot();
    EXPECT_EQ(state.settings, moved) << DescribeSettings(state.settings);
    EXPECT_EQ(state.kept, moved) << DescribeSettings(state.kept);

    Write("PS0\r");
    EXPECT_NE(ReadUntil(">").find("Instrument S/N:  2240"), std::string::npos);
}

TEST_F(SimBridgeTest, AMismatchedLineGarblesBothWays) {
    Serve("stalwart-16.30");
    for (const uint8_t nParity : {platform::NOPARITY, platform::EVENPARITY}) {
        SetLine(nParity == platform::NOPARITY ? 19200 : 9600, nParity);
        Break(300);
        const std::string strGarbled = ReadFor(1000);
        EXPECT_FALSE(strGarbled.empty()) << int{nParity};
        EXPECT_EQ(strGarbled.find("Halvard"), std::string::npos) << strGarbled;
        EXPECT_TRUE(HasHighByte(strGarbled)) << int{nParity};
        // The instrument's UART drops what it cannot frame: no answer.
        Write("PS0\r");
        EXPECT_EQ(ReadFor(600), "") << int{nParity};
    }
    SetLine(9600);
    Break(300);
    EXPECT_NE(ReadUntil(">").find("Halvard Sonics"), std::string::npos);
}

TEST_F(SimBridgeTest, ClientsAreServedOneAfterAnotherOnTheLineTheLastOneLeft) {
    Serve("even-19200");
    SetLine(19200, platform::EVENPARITY);
    Break(300);
    ASSERT_NE(ReadUntil(">").find("Halvard Sonics"), std::string::npos);
    // The first client goes in the middle of a break.
    ASSERT_TRUE(m_pPort->SetBreak());
    m_pPort.reset();
    for (int i = 0; i < 500 && m_pBridge->Disconnects() == 0; ++i) {
        platform::Sleep(10);
    }
    EXPECT_EQ(m_pBridge->Disconnects(), 1);

    // The next one sets nothing: the line is as the first one left it, and
    // the break it held has ended.
    Connect();
    Write("PS0\r");
    EXPECT_NE(ReadUntil(">").find("Instrument S/N:  2402"), std::string::npos);
}

// Hostile clients, each followed by one that is served. What one can make
// the bridge hold stays small, whether it is let go (past the Telnet
// layer's limits) or only left waiting (faster than the line, or never
// reading the answers), and its going frees the line for the next.
TEST_F(SimBridgeTest, AHostileClientHoldsLittleAndTheNextClientIsServed) {
    using rfc2217_test::FloodKind;
    const std::string strSetRate = std::string("\xff\xfa\x2c\x01\x00\x00\x25\x80\xff\xf0", 10);
    struct Case {
        FloodKind kind;
        bool bLetGo;
    };
    const Case kCases[] = {
        {{"an endless subnegotiation", std::string("\xff\xfa\x2c", 3), "a"}, true},
        {{"a WILL storm it never reads the answers of", "", std::string("\xff\xfb\x63", 3)}, true},
        {{"com-port requests it never reads the answers of", "", strSetRate}, false},
        // At 115200 baud, so what it put on the line is through soon.
        {{"data faster than the line", std::string("\xff\xfa\x2c\x01\x00\x01\xc2\x00\xff\xf0", 10), "x"}, false},
    };
    m_pBridge = std::make_unique<CBridgeThread>(*FindSimProfile("stalwart-16.30"));
    const uint16_t nPort = static_cast<uint16_t>(std::stoi(m_pBridge->Address().substr(10)));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind.pszWhat);
        {
            platform::CTcpSocket hostile;
            ASSERT_TRUE(hostile.Connect("127.0.0.1", nPort, kAnswerMillis));
            rfc2217_test::CFlood flood(c.kind);
            bool bConnected = true;
            int nStalls = 0;
            // One that is let go may have to wait for a busy server; one
            // left waiting is seen to wait soon enough.
            const int nMaxStalls = c.bLetGo ? 100 : 5;
            for (int nTry = 0; nTry < 100 && bConnected && nStalls < nMaxStalls; ++nTry) {
                bConnected = flood.Fill(hostile);
                if (bConnected && !rfc2217_test::WaitWritable(hostile, 100)) {
                    ++nStalls;
                }
                const SimBridgeHeld held = m_pBridge->Held();
                // The limits are looked at between pieces of what is received.
                EXPECT_LE(held.nForClient,
                          platform::CRfc2217Server::kMaxQueuedForClient + 2 * platform::CRfc2217Server::kReceivePiece);
                EXPECT_LE(held.nSubnegotiation, platform::telnet::kMaxSubnegotiation);
                EXPECT_LT(held.nForLine, CSimBridge::kLineQueueBytes + platform::CRfc2217Server::kReceivePiece);
            }
            EXPECT_EQ(!bConnected, c.bLetGo) << flood.Sent() << " bytes sent";
            EXPECT_LT(flood.Sent(), rfc2217_test::kFloodBudget);
            // It goes at once: what its socket still held is dropped (an
            // orderly close would send all of it first, at the line's pace).
            rfc2217_test::CloseAbruptly(hostile);
        }
        Connect();
        // What the hostile one put on the line is on its way, as on a real
        // line; a break goes out behind it.
        for (int i = 0; i < 1000 && m_pBridge->Held().nForLine != 0; ++i) {
            platform::Sleep(10);
        }
        SetLine(9600);
        Break(300);
        EXPECT_NE(ReadUntil(">").find("Halvard Sonics"), std::string::npos);
        m_pPort.reset();
    }
}

// Serviced from the test's thread on virtual time. A client that goes while
// its bytes are still on their way leaves them to arrive with no one
// connected; a turn then lets the instrument take them, so nothing stays
// due and a loop that waits for the instrument's next event does wait.
TEST(SimBridgeTurnTest, WithNoClientATurnStillBringsTheInstrumentUpToNow) {
    platform::CVirtualClock clock;
    platform::CClockScope scope(clock);
    CSimInstrument instrument(*FindSimProfile("stalwart-16.30"), clock);
    CSimBridge bridge(instrument);
    ASSERT_TRUE(bridge.Listen("127.0.0.1", 0));
    auto pPort = platform::OpenRfc2217Port("127.0.0.1:" + std::to_string(bridge.Port()));
    ASSERT_TRUE(pPort);
    const std::string strBytes(100, 'x');
    uint32_t nWritten = 0;
    ASSERT_TRUE(pPort->WriteAll(strBytes.data(), static_cast<uint32_t>(strBytes.size()), nWritten));
    for (int i = 0; i < 1000 && bridge.Held().nForLine < strBytes.size(); ++i) {
        bridge.Service();
    }
    ASSERT_EQ(bridge.Held().nForLine, strBytes.size()) << "what the client wrote is on the line";
    pPort.reset();
    for (int i = 0; i < 100000 && bridge.HasClient(); ++i) {
        bridge.Service();
    }
    ASSERT_FALSE(bridge.HasClient());

    // A hundred characters at 9600 baud take about a tenth of a second.
    clock.AdvanceMillis(500);
    EXPECT_LE(instrument.NextEventMicros(), clock.NowMicros()) << "the bytes have arrived by now";
    bridge.Service();
    EXPECT_GT(instrument.NextEventMicros(), clock.NowMicros());
}

namespace {

// A program on a sped-up clock talks only to a simulator on the same clock:
// the server's signature says which it is.
struct SignatureCase {
    const char* pszName;
    const char* pszServer;    // what the server answers; empty: nothing
    const char* pszRequired;  // what the program asks for; empty: any
    bool bOpens;
};

void PrintTo(const SignatureCase& row, std::ostream* pStream) { *pStream << row.pszName; }

class SimBridgeSignatureTest : public ::testing::TestWithParam<SignatureCase> {
protected:
    ~SimBridgeSignatureTest() override { platform::SetRfc2217RequiredSignature({}); }
};

TEST_P(SimBridgeSignatureTest, AConnectionOpensOnlyToTheServerAsked) {
    const SignatureCase& row = GetParam();
    CBridgeThread bridge(*FindSimProfile("stalwart-16.30"), row.pszServer);
    platform::SetRfc2217RequiredSignature(row.pszRequired);
    platform::SetLastError(0);
    std::unique_ptr<platform::CRfc2217CommPort> pPort = platform::OpenRfc2217Port(bridge.Address());
    EXPECT_EQ(pPort != nullptr, row.bOpens);
    if (pPort) {
        EXPECT_EQ(pPort->ServerSignature(), row.pszServer);
    } else {
        EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
        EXPECT_EQ(platform::Rfc2217ConnectionError(bridge.Address()), platform::ERROR_ACCESS_DENIED);
        EXPECT_EQ(platform::Rfc2217SignatureSeen(bridge.Address()), row.pszServer);
    }
    if (!pPort && *row.pszServer != '\0') {
        // What the connection page says of it.
        platform::RegisterRfc2217Scheme();
        platform::CPortMap& map = platform::CPortMap::Instance();
        map.Bind("COM9", "rfc2217://" + bridge.Address());
        EXPECT_EQ(map.OpenProblem("COM9", "COM9"),
                  "the network port " + bridge.Address() + " is not the simulator at the program's speed");
        map.Unbind("COM9");
    }
}

// Speaks the com-port option (the line settings) and takes in what comes,
// until the server's signature has been seen or the port fails; false for a
// failed port.
bool SpeakUntilSignatureSeen(platform::CRfc2217CommPort& port, const std::string& strAddress) {
    platform::CommState state;
    EXPECT_TRUE(port.GetState(state));
    EXPECT_TRUE(port.SetState(state));
    // Each look blocks until the server sends more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        platform::CommStatus status;
        if (!port.GetStatus(status)) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!platform::Rfc2217SignatureSeen(strAddress).empty() || left.count() <= 0 ||
            !test_support::WaitReadable(port.WaitDescriptor(), static_cast<int>(left.count()))) {
            return true;
        }
    }
}

// Unasked, as soon as the client speaks the com-port option: the run then
// knows its instrument is simulated and keeps its captures apart.
TEST(SimBridgeSignatureToldTest, TheSimulatorSaysWhatItIsWithoutBeingAsked) {
    CBridgeThread bridge(*FindSimProfile("stalwart-16.30"), "sondrel-sim speed=1");
    std::unique_ptr<platform::CRfc2217CommPort> pPort = platform::OpenRfc2217Port(bridge.Address());
    ASSERT_TRUE(pPort);
    EXPECT_TRUE(SpeakUntilSignatureSeen(*pPort, bridge.Address()));
    EXPECT_EQ(platform::Rfc2217SignatureSeen(bridge.Address()), "sondrel-sim speed=1");
}

// The simulator at another speed than the program's answers, on our line,
// with what its own clock garbles: once it has said what it is, the
// connection fails, and the next open is refused at once.
TEST(SimBridgeSignatureToldTest, TheSimulatorAtAnotherSpeedIsRefusedOnceItHasSaidSo) {
    CBridgeThread bridge(*FindSimProfile("stalwart-16.30"), "sondrel-sim speed=20");
    std::unique_ptr<platform::CRfc2217CommPort> pPort = platform::OpenRfc2217Port(bridge.Address());
    ASSERT_TRUE(pPort);
    SpeakUntilSignatureSeen(*pPort, bridge.Address());
    platform::CommStatus status;
    EXPECT_FALSE(pPort->GetStatus(status));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
    EXPECT_EQ(platform::Rfc2217ConnectionError(bridge.Address()), platform::ERROR_ACCESS_DENIED);
    pPort.reset();
    EXPECT_FALSE(platform::OpenRfc2217Port(bridge.Address()));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SimBridgeSignatureTest,
    ::testing::Values(SignatureCase{"AnyServerWhenNoneIsAsked", "sondrel-sim speed=20", "", true},
                      SignatureCase{"TheSimulatorAtTheSameSpeed", "sondrel-sim speed=20", "sondrel-sim speed=20", true},
                      SignatureCase{"NotTheSimulatorAtAnotherSpeed", "sondrel-sim speed=1", "sondrel-sim speed=20",
                                    false},
                      SignatureCase{"NotAServerWithoutASignature", "", "sondrel-sim speed=20", false}),
    [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
