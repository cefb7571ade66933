// The command channel against the simulated instrument: the exchanges the
// connection page, the detection and the settings return are built from.
#include "link_fixture.h"

#include <cstdint>
#include <string>

#include "protocol/command_channel.h"

namespace {

// These tests drive the command channel over COM1 at chosen baud rate, parity and stop bits, and
// judge each exchange by the code Validate returns, 0 being the accepted answer. Wake reopens the
// port and sends a break, while Exchange sends a command on the port as it stands. Response
// fetches the text received. MakeInstrument has to come first, because it binds the port that Wake
// opens.
SerialSettings Settings(uint32_t nBaud, uint32_t nParity = kParityNone, uint32_t nStop = kStopBitsOne) {
    return {"COM1", nBaud, nParity, nStop};
}

}  // namespace

class SimChannelTest : public SimLinkTest {
protected:
    // Closing first lets a test call this repeatedly with other settings. The bytes are judged as
    // a wake-up (false), whereas Exchange judges them as a command's answer (true).
    int Wake(const SerialSettings& settings) {
        m_channel.Close();
        m_channel.Open(settings);
        m_channel.SendBreak();
        m_channel.Read(CCommandChannel::kReadWakeup, false);
        return m_channel.Validate(false);
    }
    int Exchange(const std::string& strCommand, int nType = CCommandChannel::kReadCommand) {
        m_channel.SendString(strCommand);
        m_channel.Read(nType, false);
        return m_channel.Validate(true);
    }
    std::string Response() {
        std::string str;
        m_channel.GetResponse(str);
        return str;
    }

    CCommandChannel m_channel;
};

TEST_F(SimChannelTest, BreakGivesTheBanner) {
    MakeInstrument("stalwart-16.30");
    EXPECT_EQ(Wake(Settings(9600)), 0) << Response();
    EXPECT_NE(Response().find("Halvard Sonics"), std::string::npos);
}

TEST_F(SimChannelTest, BootCodeWakesWithoutTheBanner) {
    MakeInstrument("boot-code");
    EXPECT_EQ(Wake(Settings(9600)), 6);
    const std::string strReply = Response();
    EXPECT_EQ(strReply.substr(strReply.size() - 4), "*\r\n>");
}

TEST_F(SimChannelTest, WrongSettingsGiveGarbage) {
    MakeInstrument("stalwart-16.30");
    for (const SerialSettings& settings : {Settings(115200), Settings(19200), Settings(2400),
                                           Settings(9600, kParityEven), Settings(9600, kParityNone, kStopBitsTwo)}) {
        const int nWake = Wake(settings);
        EXPECT_TRUE(nWake == 3 || nWake == 1) << settings.nBaudRate << " " << nWake;
        // Wrong settings may deliver no bytes at all. Only received bytes are judged a second
        // time, as a command's answer, without another read.
        if (m_channel.GetResponseCount() > 0) {
            const int nAsCommand = m_channel.Validate(true);
            EXPECT_TRUE(nAsCommand == 2 || nAsCommand == 3) << settings.nBaudRate << " " << nAsCommand;
        }
        m_channel.ResetResponse();
        EXPECT_NE(Exchange("CB?\n"), 0);
    }
    EXPECT_EQ(Wake(Settings(9600)), 0);
}

TEST_F(SimChannelTest, SettingsCommandThenKeepMovesAndKeepsTheSettings) {
    MakeInstrument("stalwart-16.30");
    ASSERT_EQ(Wake(Settings(9600)), 0);
    // The digits are rate, parity and stop bits: 822 is 115200, even, two. The answer still
    // arrives at 9600, so the port is reopened only afterwards.
    EXPECT_EQ(Exchange("CB822\r"), 0) << Response();
    m_channel.Close();
    m_channel.Open(Settings(115200, kParityEven, kStopBitsTwo));
    EXPECT_EQ(Exchange("CK\n", CCommandChannel::kReadKeep), 0) << Response();
    m_channel.Close();
    const SimLineSettings moved{115200, 8, platform::EVENPARITY, platform::TWOSTOPBITS};
    EXPECT_EQ(Instrument().Snapshot().kept, moved);

    Instrument().PowerOff();
    Instrument().PowerOn();
    EXPECT_EQ(Wake(Settings(9600)), 3);
    EXPECT_EQ(Wake(Settings(115200, kParityEven, kStopBitsTwo)), 0);
}

TEST_F(SimChannelTest, FoundAtItsSettingsByTheDetectionQuery) {
    MakeInstrument("even-19200");
    EXPECT_NE(Wake(Settings(9600)), 0);
    m_channel.Close();
    // Only the parity differs from the instrument's settings here, and that alone must make the
    // query fail.
    m_channel.Open(Settings(19200, kParityNone));
    EXPECT_NE(Exchange("CB?\n"), 0);
    m_channel.Close();
    m_channel.Open(Settings(19200, kParityEven));
    EXPECT_EQ(Exchange("CB?\n"), 0) << Response();
    EXPECT_NE(Response().find("CB = 521"), std::string::npos);
}
