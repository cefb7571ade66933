// Runs against a real serial port, by choice only: without a port named,
// the two tests of it skip. The variables:
//   SONDREL_TEST_PORT=/dev/ttyUSB0    the port; any name the program's
//                                     --port takes (a device path, a COM
//                                     name, rfc2217://HOST:PORT)
//   SONDREL_TEST_PORT_KIND=loopback   a plug joining TxD-RxD, RTS-CTS and
//                                     DTR-DSR/DCD: every offered rate with
//                                     each parity and stop bits echoed, a
//                                     break, a purge, a read's time-out on
//                                     the real clock, the modem lines
//   SONDREL_TEST_PORT_KIND=instrument an instrument: woken and identified;
//                                     nothing that changes it is sent, and
//                                     no download ever runs from a test
//   SONDREL_TEST_PORT_LINE=9600,8N1   the instrument's line (this unless set)
// The same checks run in the suite against a pseudo-terminal that echoes
// and against the simulated instrument, so they are known to work before a
// plug or an instrument is at hand.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "identify/system_configuration.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/comm_port.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_map.h"
#include "protocol/rate_list.h"
#include "serial/serial.h"
#include "session/upgrade_app.h"
#include "sim/exchange_log.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "support/descriptor_wait.h"
#include "support/pty_pair.h"
#include "support/test_world.h"

namespace {

using platform::CommState;
using platform::CommStatus;

// The name the checks open the port by, as the program binds --port.
constexpr const char* kPortName = "COM250";
constexpr const char* kVariables =
    "SONDREL_TEST_PORT (a device) with SONDREL_TEST_PORT_KIND=loopback or =instrument "
    "(and SONDREL_TEST_PORT_LINE, 9600,8N1 unless set)";

std::string Env(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}

struct LineFrame {
    uint8_t nParity;
    uint8_t nStopBits;
    const char* pszName;
};
constexpr LineFrame kFrames[] = {
    {platform::NOPARITY, platform::ONESTOPBIT, "8N1"},    {platform::NOPARITY, platform::TWOSTOPBITS, "8N2"},
    {platform::ODDPARITY, platform::ONESTOPBIT, "8O1"},   {platform::EVENPARITY, platform::ONESTOPBIT, "8E1"},
    {platform::EVENPARITY, platform::TWOSTOPBITS, "8E2"}, {platform::MARKPARITY, platform::ONESTOPBIT, "8M1"},
    {platform::SPACEPARITY, platform::ONESTOPBIT, "8S1"},
};

std::optional<LineFrame> FrameNamed(const std::string& strName) {
    for (const LineFrame& frame : kFrames) {
        if (strName == frame.pszName) {
            return frame;
        }
    }
    return std::nullopt;
}

// Bytes a line may mangle: NUL, the flow-control characters, line ends, the
// top bit, every bit set.
const std::string kPattern = std::string("\x00\x11\x13\r\n\x7f\x80\xff", 8) + "0123456789ABCDEFabcdef~!";

// What the line does besides carrying bytes. A pseudo-terminal has neither
// modem lines nor breaks, and keeps no parity (it has no wire to set).
struct PlugReach {
    bool bModemLines = true;
    bool bBreak = true;
    bool bParity = true;
};

// The checks of a loopback plug, through the program's own port layer: the
// port opened by a bound name, as the program opens --port.
class CLoopbackCheck {
public:
    CLoopbackCheck(const std::string& strDevice, PlugReach reach) : m_reach(reach) {
        platform::CPortMap::Instance().Bind(kPortName, strDevice);
    }
    ~CLoopbackCheck() { platform::CPortMap::Instance().Unbind(kPortName); }
    CLoopbackCheck(const CLoopbackCheck&) = delete;
    CLoopbackCheck& operator=(const CLoopbackCheck&) = delete;

    void Run() {
        m_pPort = platform::OpenCommPort(kPortName);
        ASSERT_NE(m_pPort, nullptr) << "the port did not open: " << platform::GetLastError();
        ASSERT_GE(m_pPort->WaitDescriptor(), 0) << "not a device port";
        EveryRateAndFrame();
        Purge();
        Break();
        ModemLines();
        m_pPort.reset();
        ReadTimeOut();
    }

private:
    bool SetLine(uint32_t nRate, const LineFrame& frame, uint8_t nDtr = platform::DTR_CONTROL_ENABLE,
                 uint8_t nRts = platform::RTS_CONTROL_ENABLE) {
        CommState state;
        state.nBaudRate = nRate;
        state.nParity = frame.nParity;
        state.nStopBits = frame.nStopBits;
        state.nDtrControl = nDtr;
        state.nRtsControl = nRts;
        m_nRate = nRate;
        return m_pPort->SetState(state);
    }

    // The wire time of the bytes at the line's rate, with room for an
    // adapter's latency.
    int WireMillis(size_t nBytes) const { return static_cast<int>(nBytes * 12'000 / m_nRate) + 500; }

    // Sends the bytes and waits on the port's descriptor for them to come
    // back; what came.
    std::string Echo(const std::string& strBytes) {
        uint32_t nWritten = 0;
        EXPECT_TRUE(m_pPort->WriteAll(strBytes.data(), static_cast<uint32_t>(strBytes.size()), nWritten))
            << platform::GetLastError();
        return Receive(strBytes.size(), WireMillis(strBytes.size()));
    }

    std::string Receive(size_t nCount, int nMillis) {
        std::string strGot;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (strGot.size() < nCount) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !test_support::WaitReadable(m_pPort->WaitDescriptor(), left.count())) {
                break;
            }
            char arrBuffer[256];
            uint32_t nRead = 0;
            if (!m_pPort->ReadAvailable(arrBuffer, sizeof arrBuffer, nRead)) {
                ADD_FAILURE() << "read failed: " << platform::GetLastError();
                break;
            }
            strGot.append(arrBuffer, nRead);
        }
        return strGot;
    }

    void EveryRateAndFrame() {
        for (const std::string& strRate : OfferedRateEntries()) {
            for (const LineFrame& frame : kFrames) {
                SCOPED_TRACE(strRate + " " + frame.pszName);
                const uint32_t nRate = static_cast<uint32_t>(std::stoul(strRate));
                ASSERT_TRUE(SetLine(nRate, frame)) << platform::GetLastError();
                CommState applied;
                ASSERT_TRUE(m_pPort->GetState(applied));
                EXPECT_EQ(applied.nBaudRate, nRate);
                if (m_reach.bParity) {
                    EXPECT_EQ(applied.nParity, frame.nParity);
                }
                EXPECT_EQ(applied.nStopBits, frame.nStopBits);
                EXPECT_EQ(Echo(kPattern), kPattern);
            }
        }
    }

    // Nothing received before the purge comes after it.
    void Purge() {
        ASSERT_TRUE(SetLine(9600, kFrames[0]));
        uint32_t nWritten = 0;
        ASSERT_TRUE(m_pPort->WriteAll(kPattern.data(), static_cast<uint32_t>(kPattern.size()), nWritten));
        // The whole echo in the input queue: it begins, then lasts its wire time.
        ASSERT_TRUE(test_support::WaitReadable(m_pPort->WaitDescriptor(), WireMillis(kPattern.size())));
        std::this_thread::sleep_for(std::chrono::milliseconds(WireMillis(kPattern.size())));
        ASSERT_TRUE(m_pPort->PurgeInput()) << platform::GetLastError();
        CommStatus status;
        ASSERT_TRUE(m_pPort->GetStatus(status));
        EXPECT_EQ(status.cbInQue, 0u);
        EXPECT_EQ(Echo("after"), "after");
    }

    // A break held for a tenth of a second arrives as one: a line error, or
    // the NUL a raw line reads it as.
    void Break() {
        ASSERT_TRUE(SetLine(9600, kFrames[0]));
        CommStatus status;
        ASSERT_TRUE(m_pPort->GetStatus(status));  // clears the errors so far
        ASSERT_TRUE(m_pPort->SetBreak()) << platform::GetLastError();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(m_pPort->ClearBreak()) << platform::GetLastError();
        if (!m_reach.bBreak) {
            return;
        }
        const std::string strGot = Receive(1, WireMillis(1));
        ASSERT_TRUE(m_pPort->GetStatus(status));
        EXPECT_TRUE((status.nErrors & platform::CE_BREAK) != 0 || strGot == std::string(1, '\0'))
            << "errors " << status.nErrors << ", " << strGot.size() << " bytes";
        EXPECT_EQ(Echo("after"), "after") << "the line did not recover from the break";
    }

    // RTS comes back as CTS, DTR as DSR and DCD. The port layer only drives
    // the lines; the inputs are read from its descriptor. A byte's echo
    // first lets an adapter report the lines' new state.
    void ModemLines() {
        struct Case {
            uint8_t nDtr;
            uint8_t nRts;
        };
        for (const Case c : {Case{platform::DTR_CONTROL_ENABLE, platform::RTS_CONTROL_ENABLE},
                             Case{platform::DTR_CONTROL_DISABLE, platform::RTS_CONTROL_ENABLE},
                             Case{platform::DTR_CONTROL_ENABLE, platform::RTS_CONTROL_DISABLE},
                             Case{platform::DTR_CONTROL_DISABLE, platform::RTS_CONTROL_DISABLE}}) {
            const bool bDtr = c.nDtr == platform::DTR_CONTROL_ENABLE;
            const bool bRts = c.nRts == platform::RTS_CONTROL_ENABLE;
            SCOPED_TRACE(std::string("DTR ") + (bDtr ? "on" : "off") + ", RTS " + (bRts ? "on" : "off"));
            ASSERT_TRUE(SetLine(9600, kFrames[0], c.nDtr, c.nRts)) << platform::GetLastError();
            EXPECT_EQ(Echo("x"), "x");
            if (!m_reach.bModemLines) {
                continue;
            }
            int nLines = 0;
            ASSERT_EQ(::ioctl(m_pPort->WaitDescriptor(), TIOCMGET, &nLines), 0) << "the device reports no modem lines";
            EXPECT_EQ((nLines & TIOCM_CTS) != 0, bRts) << "RTS-CTS";
            EXPECT_EQ((nLines & TIOCM_DSR) != 0, bDtr) << "DTR-DSR";
            EXPECT_EQ((nLines & TIOCM_CD) != 0, bDtr) << "DTR-DCD";
        }
    }

    // The direct port's wait for a character ends by its limit on the real
    // clock when nothing comes.
    void ReadTimeOut() {
        CSerial serial;
        serial.SetPortName(kPortName);
        serial.SetBaudRate(9600);
        ASSERT_EQ(serial.Open(), 1) << platform::GetLastError();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(serial.WaitForChar('#', 200), 0);
        const auto nWaited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(nWaited, 200);
        EXPECT_LT(nWaited, 1200);
        serial.Close();
    }

    PlugReach m_reach;
    std::unique_ptr<platform::CCommPort> m_pPort;
    uint32_t m_nRate = 9600;
};

// What the identification found.
struct Identity {
    WakeUpAnswer eAnswer = WakeUpAnswer::Silent;
    InstrumentListing listing;
};

// The wake-up and one listing of the serial number and firmware version,
// as the system configuration page reads them; nothing else is sent.
Identity Identify(const std::string& strPort, uint32_t nRate, const LineFrame& frame) {
    CUpgradeApp app;
    app.m_strPortName = strPort;
    app.m_nBaudRate = static_cast<int32_t>(nRate);
    app.m_nParity = frame.nParity;
    app.m_nStopBits = frame.nStopBits;
    app.m_nCommTimeout = 2000;
    CSerial& serial = app.m_serial;
    serial.SetPortName(strPort);
    serial.SetBaudRate(nRate);
    serial.SetParity(frame.nParity);
    serial.SetStopBits(frame.nStopBits);
    serial.SetDataBits(8);
    Identity identity;
    if (serial.Open() != 1) {
        ADD_FAILURE() << "the port did not open: " << platform::GetLastError();
        return identity;
    }
    CSystemConfiguration configuration(app, [](const std::string&) {});
    identity.eAnswer = configuration.ReadIdentity(identity.listing);
    serial.Close();
    return identity;
}

void ExpectIdentified(const Identity& identity) {
    EXPECT_EQ(identity.eAnswer, WakeUpAnswer::Banner) << "no banner after the break";
    EXPECT_GE(identity.listing.nSerialNumber, 0) << "no serial number";
    EXPECT_TRUE(identity.listing.bVersionRead) << "no firmware version";
}

TEST(RealPortTest, ALoopbackPlugCarriesEveryRateFrameAndLine) {
    if (Env("SONDREL_TEST_PORT").empty() || Env("SONDREL_TEST_PORT_KIND") != "loopback") {
        GTEST_SKIP() << "no loopback plug named: set " << kVariables;
    }
    platform::RegisterRfc2217Scheme();
    CLoopbackCheck(Env("SONDREL_TEST_PORT"), PlugReach{}).Run();
}

TEST(RealPortTest, AnInstrumentIsIdentifiedAndLeftAsItWas) {
    if (Env("SONDREL_TEST_PORT").empty() || Env("SONDREL_TEST_PORT_KIND") != "instrument") {
        GTEST_SKIP() << "no instrument named: set " << kVariables;
    }
    std::string strLine = Env("SONDREL_TEST_PORT_LINE");
    if (strLine.empty()) {
        strLine = "9600,8N1";
    }
    const size_t nComma = strLine.find(',');
    const std::optional<LineFrame> frame = FrameNamed(nComma == std::string::npos ? "" : strLine.substr(nComma + 1));
    ASSERT_TRUE(frame) << "SONDREL_TEST_PORT_LINE is RATE,FRAME (9600,8N1): " << strLine;
    platform::RegisterRfc2217Scheme();
    platform::CPortMap::Instance().Bind(kPortName, Env("SONDREL_TEST_PORT"));
    const Identity identity = Identify(kPortName, static_cast<uint32_t>(std::stoul(strLine)), *frame);
    platform::CPortMap::Instance().Unbind(kPortName);
    ExpectIdentified(identity);
    std::printf("serial number %d, firmware %d.%02d\n", identity.listing.nSerialNumber, identity.listing.nFwMajor,
                identity.listing.nFwMinor);
}

// The far end of a pseudo-terminal sends back whatever it is sent, until
// the test ends it.
class CEchoingFarEnd {
public:
    explicit CEchoingFarEnd(int nMaster) : m_nMaster(nMaster) {
        EXPECT_EQ(::pipe2(m_arrStop, O_CLOEXEC), 0);
        m_thread = std::thread([this] { Echo(); });
    }
    ~CEchoingFarEnd() {
        (void)!::write(m_arrStop[1], "x", 1);
        m_thread.join();
        ::close(m_arrStop[0]);
        ::close(m_arrStop[1]);
    }
    CEchoingFarEnd(const CEchoingFarEnd&) = delete;
    CEchoingFarEnd& operator=(const CEchoingFarEnd&) = delete;

private:
    void Echo() {
        while (!test_support::WaitEitherReadable(m_nMaster, m_arrStop[0], -1)) {
            char arrBuffer[256];
            const ssize_t nGot = ::read(m_nMaster, arrBuffer, sizeof arrBuffer);
            if (nGot > 0) {
                (void)!::write(m_nMaster, arrBuffer, static_cast<size_t>(nGot));
            }
        }
    }

    int m_nMaster;
    int m_arrStop[2] = {-1, -1};
    std::thread m_thread;
};

TEST(RealPortCheckTest, TheLoopbackChecksPassOverAnEchoingPseudoTerminal) {
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    const CEchoingFarEnd farEnd(pty.MasterFd());
    CLoopbackCheck(pty.SlavePath(), PlugReach{false, false, false}).Run();
}

// A pseudo-terminal that sends nothing back fails the echo: the checks are
// not satisfied by a line that merely opens.
TEST(RealPortCheckTest, ASilentFarEndFailsTheEcho) {
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    platform::CPortMap::Instance().Bind(kPortName, pty.SlavePath());
    std::unique_ptr<platform::CCommPort> pPort = platform::OpenCommPort(kPortName);
    platform::CPortMap::Instance().Unbind(kPortName);
    ASSERT_NE(pPort, nullptr);
    uint32_t nWritten = 0;
    ASSERT_TRUE(pPort->WriteAll("x", 1, nWritten));
    EXPECT_FALSE(test_support::WaitReadable(pPort->WaitDescriptor(), 100)) << "an echo without a far end";
}

// The identification against the simulated instrument: it reads the
// identity, and the instrument took nothing but the wake-up and the listing.
TEST(RealPortCheckTest, TheIdentificationReadsTheSimulatedInstrumentAndChangesNothing) {
    CTestWorld world;
    const std::optional<SimProfile> profile = FindSimProfile("golden");
    ASSERT_TRUE(profile);
    CSimInstrument instrument(*profile, world.Clock());
    platform::CPortMap::Instance().BindFactory(kPortName, [&instrument] { return instrument.Open(); });
    const SimState before = instrument.Snapshot();

    const Identity identity = Identify(kPortName, 9600, kFrames[0]);

    ExpectIdentified(identity);
    EXPECT_EQ(identity.listing.nSerialNumber, profile->nSerialNumber);
    EXPECT_EQ(identity.listing.nFwMajor, profile->nFwMajor);
    EXPECT_EQ(identity.listing.nFwMinor, profile->nFwMinor);
    EXPECT_EQ(instrument.Snapshot(), before);
    const std::vector<std::string> vecReceived = instrument.Log().Texts(CSimLog::Kind::Received);
    EXPECT_FALSE(vecReceived.empty());
    for (const std::string& strReceived : vecReceived) {
        EXPECT_TRUE(strReceived == "<break>" || strReceived == "PS0")
            << strReceived << ": more than the wake-up and the listing";
    }
}

}  // namespace
