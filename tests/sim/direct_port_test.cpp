// The direct serial port against the simulated instrument: the reads of the
// identification, the memory mode and the firmware download.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link_fixture.h"
#include "serial/serial.h"

// These tests work CSerial directly against an instrument on COM1, step by step as a host would:
// identification, memory mode and firmware download. Each helper leaves the instrument at a known
// prompt or rate for the next one, so their order matters: MoveTo precedes the break in
// EnterReception, and EnterMemoryMode precedes ReadMemoryBlock. Packet and Image build the
// download's bytes, and WaitForAck reads the answer to each packet. The results are then checked
// against snapshots of the instrument's state.
class SimDirectTest : public SimLinkTest {
protected:
    static constexpr uint32_t kTimeout = 2000;

    void OpenAt(uint32_t nBaud) {
        m_serial.Close();
        m_serial.SetPortName("COM1");
        m_serial.SetBaudRate(nBaud);
        ASSERT_EQ(m_serial.Open(), 1);
    }
    // Each string goes out only after the prompt for it has come: '>', ':', '>' and finally '%',
    // which marks the memory mode. An ASSERT that fails in here ends this helper, not the calling
    // test.
    void EnterMemoryMode(char chLetter) {
        m_serial.WriteString("\r");
        ASSERT_EQ(m_serial.WaitForChar('>', kTimeout), 1);
        m_serial.WriteString("ENGRON\r");
        ASSERT_EQ(m_serial.WaitForChar(':', kTimeout), 1);
        m_serial.WriteString("SEAFLOW!\r");
        ASSERT_EQ(m_serial.WaitForChar('>', kTimeout), 1);
        m_serial.WriteString(std::string("@") + chLetter + "\r");
        ASSERT_EQ(m_serial.WaitForChar('%', kTimeout), 1);
    }
    std::vector<uint8_t> ReadMemoryBlock(uint32_t nAddress) {
        m_serial.WriteString("G");
        EXPECT_EQ(m_serial.WaitForChar(':', kTimeout), 1);
        char szAddress[8];
        std::snprintf(szAddress, sizeof szAddress, "%04X\r", nAddress);
        m_serial.WriteString(szAddress);
        // Skips the rest of the line on which the address was sent, so that the first ReadLine
        // below gets the first row of the dump.
        EXPECT_EQ(m_serial.WaitForChar('\n', kTimeout), 1);
        std::vector<uint8_t> vecBlock;
        char szLine[80];
        m_serial.ReadLine(szLine, sizeof szLine);
        for (int nLine = 0; nLine < 16; ++nLine) {
            char* pField = std::strtok(szLine, " ");
            while (pField) {
                vecBlock.push_back(static_cast<uint8_t>(std::strtoul(pField, nullptr, 16)));
                pField = std::strtok(nullptr, " ");
            }
            // Reading comes after parsing, so the sixteenth pass also takes the line that follows
            // the last row.
            m_serial.ReadLine(szLine, sizeof szLine);
        }
        return vecBlock;
    }
    // A good answer to a packet is a bare line feed.
    std::string WaitForAck() {
        char szAnswer[32] = {};
        // The limit of 25 in a zeroed buffer of 32 keeps the text terminated. A timeout comes back
        // as ordinary text, so a caller comparing with a bare line feed sees it as a failure.
        if (m_serial.ReadUntil('\n', szAnswer, 25, 2 * kTimeout) < 0) {
            return "Response Timeout";
        }
        return szAnswer;
    }
    // As the capture leaves it: the firmware at the link rate, not kept.
    void MoveTo(uint32_t nLinkBaud) {
        OpenAt(9600);
        char szCommand[16];
        // The rate's code fills the first digit, so 57600 gives CB711. The prompt is still awaited
        // at 9600; the caller reopens the port at the new rate afterwards.
        std::snprintf(szCommand, sizeof szCommand, "CB%c11\n", CodeForBaud(nLinkBaud));
        m_serial.WriteString(szCommand);
        ASSERT_EQ(m_serial.WaitForChar('>', kTimeout), 1);
    }
    // The download's way into the boot code and its reception.
    void EnterReception(uint32_t nLinkBaud) {
        MoveTo(nLinkBaud);
        OpenAt(nLinkBaud);
        ASSERT_EQ(m_serial.SendBreak(300), 1);
        ASSERT_EQ(m_serial.WaitForChar('>', kTimeout), 1);
        m_serial.WriteString("@N\r");
        // The first @N goes out at the link rate. The second is sent at 9600, and its prompt shows
        // that the instrument now answers there.
        OpenAt(9600);
        m_serial.WriteString("@N\r");
        ASSERT_EQ(m_serial.WaitForChar('>', kTimeout), 1);
        m_serial.FlushInput();
        char szRate[8];
        std::snprintf(szRate, sizeof szRate, "B%c\r", CodeForBaud(nLinkBaud));
        // The rate is changed once more, for the reception: the command goes out at 9600 and the
        // port follows it to the link rate.
        m_serial.WriteString(szRate);
        m_serial.WaitForChar('>', kTimeout);
        OpenAt(nLinkBaud);
        m_serial.WriteString("$\r");
        m_serial.WaitForChar('\n', kTimeout);
        // Whatever is left in the input would otherwise be taken by WaitForAck as the answer to
        // the first packet.
        m_serial.FlushInput();
    }
    // The count covers the body and the checksum byte, so a body may hold at most 254 bytes. The
    // checksum is the complement of the count plus the body; the leading 0x7F and the type are not
    // summed. A nonzero nChecksumAdjust spoils it on purpose.
    static std::vector<uint8_t> Packet(uint8_t nType, std::vector<uint8_t> vecBody, uint8_t nChecksumAdjust = 0) {
        const uint8_t nCount = static_cast<uint8_t>(vecBody.size() + 1);
        uint8_t nSum = nCount;
        for (const uint8_t nByte : vecBody) nSum = static_cast<uint8_t>(nSum + nByte);
        std::vector<uint8_t> vecPacket;
        vecPacket.reserve(vecBody.size() + 4);
        vecPacket.push_back(0x7F);
        vecPacket.push_back(nType);
        vecPacket.push_back(nCount);
        for (const uint8_t nByte : vecBody) vecPacket.push_back(nByte);
        vecPacket.push_back(static_cast<uint8_t>(~nSum + nChecksumAdjust));
        return vecPacket;
    }
    // Gives nRecords + 2 packets: a header holding the version text, the data records and a
    // closing packet. Each record carries a three-byte address and 32 data bytes, so record 1
    // starts at 0x20020, sent as 02 00 20.
    std::vector<std::vector<uint8_t>> Image(int nRecords, uint32_t& nDataSum) {
        std::vector<std::vector<uint8_t>> vecPackets;
        const std::string strHeader = "STALWART 16.40";
        std::vector<uint8_t> vecHeader{0, 0};
        vecHeader.insert(vecHeader.end(), strHeader.begin(), strHeader.end());
        vecPackets.push_back(Packet(0, vecHeader));
        nDataSum = 0;
        for (int nRecord = 0; nRecord < nRecords; ++nRecord) {
            const uint32_t nAddress = 0x20000 + nRecord * 32;
            std::vector<uint8_t> vecBody{static_cast<uint8_t>(nAddress >> 16), static_cast<uint8_t>(nAddress >> 8),
                                         static_cast<uint8_t>(nAddress)};
            for (int i = 0; i < 32; ++i) {
                vecBody.push_back(static_cast<uint8_t>(nRecord + i * 3));
                // Adds the byte as sent, after truncation: record 200 with i = 31 gives 293, which
                // counts as 37. Addresses and the header stay out of the sum.
                nDataSum += static_cast<uint8_t>(nRecord + i * 3);
            }
            vecPackets.push_back(Packet(2, vecBody));
        }
        vecPackets.push_back(Packet(8, {0x02, 0x00, 0x00}));
        return vecPackets;
    }

    CSerial m_serial;
};

TEST_F(SimDirectTest, IdentificationReadsSerialNumberAndVersion) {
    MakeInstrument("golden");
    OpenAt(9600);
    ASSERT_EQ(m_serial.SendBreak(300), 1);
    platform::Sleep(300);
    char szLine[80];
    bool bBanner = false;
    for (int i = 0; i < 20 && !bBanner; ++i) {
        m_serial.ReadLine(szLine, sizeof szLine);
        // A prompt before the banner would mean that the wake-up text ended without it.
        ASSERT_EQ(std::strchr(szLine, '>'), nullptr);
        bBanner = std::strstr(szLine, "Sonics") != nullptr;
    }
    ASSERT_TRUE(bBanner);
    m_serial.FlushInput();
    m_serial.WriteString("PS0\n");
    int nSerial = -1;
    for (int i = 0; i < 40; ++i) {
        m_serial.ReadLine(szLine, sizeof szLine);
        if (std::strchr(szLine, '>')) break;
        // 15 is the length of "Instrument S/N:", and atoi skips any blanks before the number.
        if (const char* p = std::strstr(szLine, "Instrument S/N:")) nSerial = std::atoi(p + 15);
    }
    EXPECT_EQ(nSerial, 2013);
    // The loop above has read the first answer up to its prompt, so the version needs the query
    // again.
    m_serial.WriteString("PS0\n");
    int nMajor = 0, nMinor = 0;
    for (int i = 0; i < 20; ++i) {
        m_serial.ReadLine(szLine, sizeof szLine);
        if (std::strstr(szLine, "CPU")) {
            // %d reads the minor number as decimal, so 16.05 gives 16 and 5.
            EXPECT_EQ(std::sscanf(szLine, " CPU Firmware:  %d.%d", &nMajor, &nMinor), 2);
            break;
        }
    }
    EXPECT_EQ(nMajor, 16);
    EXPECT_EQ(nMinor, 5);
}

TEST_F(SimDirectTest, BootCodeProbeAnswersX) {
    MakeInstrument("boot-code");
    OpenAt(9600);
    ASSERT_EQ(m_serial.SendBreak(300), 1);
    char szLine[80];
    bool bPrompt = false;
    for (int i = 0; i < 10 && !bPrompt; ++i) {
        m_serial.ReadLine(szLine, sizeof szLine);
        EXPECT_EQ(std::strstr(szLine, "Sonics"), nullptr);
        bPrompt = std::strchr(szLine, '>') != nullptr;
    }
    ASSERT_TRUE(bPrompt);
    m_serial.FlushInput();
    // The zero byte belongs to the probe, so the length is given; a C string would end before it.
    m_serial.WriteBytes("\r\0", 2);
    EXPECT_EQ(m_serial.WaitForChar('X', kTimeout), 1);
}

TEST_F(SimDirectTest, MemoryModeBlockReadReturnsTheNvram) {
    MakeInstrument("corvane-9.10");
    OpenAt(9600);
    EnterMemoryMode('F');
    const SimState state = Instrument().Snapshot();
    // The last address is not on a block boundary: its 256 bytes run from 0x10C9 to 0x11C8, across
    // the start of the block at 0x1100.
    for (const uint32_t nAddress : {0x0000u, 0x1000u, 0x0100u, 0x1100u, 0x10C9u}) {
        EXPECT_EQ(ReadMemoryBlock(nAddress), state.nvram.Read(nAddress, 256)) << nAddress;
    }
    m_serial.WriteString("X");
    EXPECT_EQ(m_serial.WaitForChar('>', kTimeout), 1);
}

TEST_F(SimDirectTest, WriteWithAWrongSumIsRefused) {
    MakeInstrument("stalwart-16.30");
    OpenAt(9600);
    EnterMemoryMode('E');
    m_serial.WriteString("Y");
    m_serial.WaitForChar('%', kTimeout);
    // Taken after "Y", so that a change made by that command is not blamed on the refused write.
    const SimState before = Instrument().Snapshot();
    // The wrong sum goes first, then the right one with the same data, which shows that the sum
    // alone caused the refusal.
    for (const uint16_t nAdjust : {uint16_t{1}, uint16_t{0}}) {
        m_serial.WriteString("W");
        ASSERT_EQ(m_serial.WaitForChar('\n', kTimeout), 1);
        m_serial.FlushInput();
        const uint8_t nId = 13;  // Temperature Offset, 121 bytes
        m_serial.WriteBytes(&nId, 1);
        ASSERT_EQ(m_serial.WaitForChar(0x06, kTimeout), 1);
        uint16_t nSum = nAdjust;
        for (int i = 0; i < 121; ++i) {
            const uint8_t nByte = static_cast<uint8_t>(0x30 + i % 40);
            ASSERT_EQ(m_serial.WriteBytes(&nByte, 1), 1);
            nSum = static_cast<uint16_t>(nSum + nByte);
        }
        // The sum goes out high byte first. These 121 bytes add up to 8148, or 0x1FD4, so the good
        // pass sends 1F D4 and the bad one 1F D5.
        const uint8_t sum[2] = {static_cast<uint8_t>(nSum >> 8), static_cast<uint8_t>(nSum)};
        m_serial.WriteBytes(&sum[0], 1);
        m_serial.WriteBytes(&sum[1], 1);
        const int nAck = m_serial.WaitForChar(0x06, kTimeout);
        if (nAdjust != 0) {
            EXPECT_EQ(nAck, 0);
            EXPECT_EQ(Instrument().Snapshot(), before);
            m_serial.WriteString("\r\r\r\r");
        } else {
            EXPECT_EQ(nAck, 1);
            EXPECT_NE(Instrument().Snapshot().nvram, before.nvram);
            m_serial.WriteString("\r");
        }
        EXPECT_EQ(m_serial.WaitForChar('%', kTimeout), 1);
        m_serial.FlushInput();
    }
}

TEST_F(SimDirectTest, PacketWithABadChecksumIsAnsweredWithAnErrorLine) {
    MakeInstrument("stalwart-16.30");
    EnterReception(57600);
    const auto vecGood = Packet(2, {0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44});
    // The count is 8 and the body adds 0xAA, which makes 0xB2; its complement is 0x4D.
    ASSERT_EQ(vecGood.back(), 0x4D);
    m_serial.WriteBytes(vecGood.data(), vecGood.size());
    EXPECT_EQ(WaitForAck(), "\n");
    // The count 5 and the body make 0x26, whose complement is 0xD9; the adjustment of 3 sends 0xDC
    // instead.
    const auto vecBad = Packet(2, {0x00, 0x00, 0x20, 0x01}, 3);
    m_serial.WriteBytes(vecBad.data(), vecBad.size());
    EXPECT_EQ(WaitForAck().rfind("ERR", 0), 0u);
}

TEST_F(SimDirectTest, FullImageIsReceivedPacketByPacket) {
    MakeInstrument("stalwart-16.30");
    uint32_t nDataSum = 0;
    const auto vecPackets = Image(2500, nDataSum);
    const uint64_t nStart = m_clock.NowMillis();
    EnterReception(9600);
    // Written before the previous answer is read, as the download overlaps them.
    for (size_t i = 0; i < vecPackets.size(); ++i) {
        ASSERT_EQ(m_serial.WriteBytes(vecPackets[i].data(), vecPackets[i].size()),
                  static_cast<int>(vecPackets[i].size()));
        ASSERT_EQ(WaitForAck(), "\n") << "packet " << i;
    }
    EXPECT_EQ(m_serial.WaitForChar('>', kTimeout), 1);
    const SimState state = Instrument().Snapshot();
    EXPECT_TRUE(state.image.bComplete);
    // The header and the closing packet count too, so 2500 records make 2502 packets.
    EXPECT_EQ(state.image.nPackets, vecPackets.size());
    EXPECT_EQ(state.image.nChecksum, nDataSum);
    // The new version is the one in the header's text; the instrument started at 16.30.
    EXPECT_EQ(state.installed, (SimVersion{16, 40}));
    // Minutes of instrument time.
    EXPECT_GT(m_clock.NowMillis() - nStart, 90'000u);
}

TEST_F(SimDirectTest, PowerLossAfterPacketsLeavesBootCodeWithAPartialImage) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    profile.faults.nPowerLossAfterPackets = 40;
    MakeInstrument(profile);
    uint32_t nDataSum = 0;
    const auto vecPackets = Image(100, nDataSum);
    EnterReception(115200);
    size_t nAcked = 0;
    for (const auto& vecPacket : vecPackets) {
        m_serial.WriteBytes(vecPacket.data(), vecPacket.size());
        const std::string strAck = WaitForAck();
        if (strAck != "\n") {
            EXPECT_EQ(strAck, "Response Timeout");
            break;
        }
        ++nAcked;
    }
    // The header is one of the 40, so 39 data records arrived before the power went.
    EXPECT_EQ(nAcked, 40u);
    Instrument().PowerOn();
    OpenAt(9600);
    ASSERT_EQ(m_serial.SendBreak(300), 1);
    EXPECT_EQ(m_serial.WaitForChar('*', kTimeout), 1);
    const SimState state = Instrument().Snapshot();
    EXPECT_EQ(state.eMode, SimMode::BootCode);
    EXPECT_EQ(state.image.nPackets, 40u);
    EXPECT_FALSE(state.image.bComplete);
    // An incomplete image leaves the installed version as it was.
    EXPECT_EQ(state.installed, (SimVersion{16, 30}));
}
