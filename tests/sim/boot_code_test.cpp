// The boot code: its prompt and probe, its rate commands, packet reception
// with its checksum, and what a received image does to the unit.
#include "memory_client.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// Builds one packet: the marker 0x7F, the type, a count, the address and data, and a checksum. The
// count covers the address, the data and the checksum byte, but not the three bytes before them.
// The checksum is the ones' complement of count plus address and data; the type is left out of it.
// For a body of 00 00 00 11 22 33 44 the count is 8, the sum 0xB2 and the checksum 0x4D. A body
// over 254 bytes would wrap the one-byte count. A non-zero nChecksumAdjust spoils the checksum on
// purpose.
std::string Packet(uint8_t nType, const std::vector<uint8_t>& vecAddressAndData, int nChecksumAdjust = 0) {
    const uint8_t nCount = static_cast<uint8_t>(vecAddressAndData.size() + 1);
    std::string strPacket{static_cast<char>(0x7F), static_cast<char>(nType), static_cast<char>(nCount)};
    uint8_t nSum = nCount;
    for (const uint8_t nByte : vecAddressAndData) {
        strPacket += static_cast<char>(nByte);
        nSum = static_cast<uint8_t>(nSum + nByte);
    }
    // The complement is taken as an int and is negative, so the inner cast brings it back to its
    // low byte: for 0xB2 it is -179, which becomes 0x4D.
    strPacket += static_cast<char>(static_cast<uint8_t>(~nSum + nChecksumAdjust));
    return strPacket;
}

struct Image {
    std::vector<std::string> vecPackets;
    // The sum of the data bytes alone, without counts, addresses or header text, to be compared
    // with the checksum the unit keeps over a received image.
    uint32_t nDataSum = 0;
};

// A header naming the version, data records of 32 bytes, and the end record.
Image MakeImage(int nDataRecords, const std::string& strHeader = "STALWART 16.31") {
    Image image;
    // The header is packet type 0: two zero address bytes, then the text as plain characters. The
    // unit takes the installed version from this text, so a test that passes another header must
    // expect another version.
    image.vecPackets.push_back(Packet(0, [&] {
        std::vector<uint8_t> vec{0, 0};
        vec.insert(vec.end(), strHeader.begin(), strHeader.end());
        return vec;
    }()));
    for (int nRecord = 0; nRecord < nDataRecords; ++nRecord) {
        // Records follow each other without gaps from 0x010000, and the address goes out as three
        // bytes, high byte first. Record 9 lies at 0x010120 and is sent as 01 01 20.
        const uint32_t nAddress = 0x010000 + nRecord * 32;
        std::vector<uint8_t> vec{static_cast<uint8_t>(nAddress >> 16), static_cast<uint8_t>(nAddress >> 8),
                                 static_cast<uint8_t>(nAddress)};
        for (int i = 0; i < 32; ++i) {
            // The pattern depends on the record and on the place in it, so neighbouring records
            // differ. It wraps at a byte: record 1, offset 20 gives 7 + 260 = 267, stored as 11.
            // The wrapped value is the one added to nDataSum.
            const uint8_t nByte = static_cast<uint8_t>(nRecord * 7 + i * 13);
            vec.push_back(nByte);
            image.nDataSum += nByte;
        }
        image.vecPackets.push_back(Packet(2, vec));
    }
    // The end record, type 8, holds an address and no data. It is answered like the other packets,
    // so an image of n data records takes n + 2 answers.
    image.vecPackets.push_back(Packet(8, {0x01, 0x00, 0x00}));
    return image;
}

}  // namespace

class SimBootTest : public SimMemoryTest {
protected:
    // From running firmware at the link rate into boot code, then to the
    // link rate and ready for packets, as the download does it.
    void EnterReception(uint32_t nLinkBaud, char chStart = '$') {
        // No answer is read here: once the command works, the unit is in boot code and talks at
        // 9600, while the host is still at the firmware's rate. The second "@N" below, sent at
        // 9600, gets the prompt that shows boot code is listening.
        Write("@N\r");
        SetHost(9600);
        EXPECT_EQ(Command("@N\r"), "\r\n>");
        char szRate[8];
        std::snprintf(szRate, sizeof szRate, "B%c\r", CodeForBaud(nLinkBaud));
        // The prompt that accepts the new rate is still read at 9600, so the host may change its
        // own rate only after it.
        EXPECT_EQ(Command(szRate), "\r\n>");
        ReadFor(5);
        SetHost(nLinkBaud);
        // The start command is answered with an empty line and no prompt, hence the wait for a
        // line feed. Reading it here also keeps it from being taken for the answer to the first
        // packet.
        EXPECT_EQ(Command(std::string(1, chStart) + "\r", "\n"), "\r\n");
    }
    std::string SendPacket(const std::string& strPacket) {
        Write(strPacket);
        // Both kinds of answer end in a line feed, the bare one for a good packet and the "ERR"
        // line for a bad one, so one wait serves both. A unit without power yields an empty
        // string.
        return ReadUntil("\n", 200);
    }
};

TEST_F(SimBootTest, BootCodeAnswersWithItsPromptAndProbe) {
    MakeInstrument("stalwart-16.30");
    // Leaving the firmware brings no answer, so the mode in the snapshot is what shows that the
    // command was taken.
    EXPECT_EQ(Command("@N\r", "\n"), "");
    EXPECT_EQ(Instrument().Snapshot().eMode, SimMode::BootCode);
    SetHost(9600);
    const std::string strWake = Wake();
    EXPECT_EQ(strWake.substr(strWake.size() - 4), "*\r\n>");
    EXPECT_EQ(strWake.find("Sonics"), std::string::npos);
    // The probe is a carriage return and a NUL. The length is passed because the string would
    // otherwise end before the NUL. A carriage return alone brings just the prompt, as the next
    // check shows.
    EXPECT_NE(Command(std::string("\r\0", 2), "X").find('X'), std::string::npos);
    EXPECT_EQ(Command("\r"), "\r\n>");
    EXPECT_NE(Command("PS0\r").find("ERR"), std::string::npos);
}

TEST_F(SimBootTest, UnitFoundInBootCodeTalksAt9600) {
    MakeInstrument("boot-code");
    const std::string strWake = Wake();
    EXPECT_EQ(strWake.substr(strWake.size() - 4), "*\r\n>");
    // No firmware to return to until an image has come.
    EXPECT_NE(Command("J020100\r").find("ERR"), std::string::npos);
}

TEST_F(SimBootTest, PacketsAreCheckedAndAnswered) {
    MakeInstrument("stalwart-16.30");
    EnterReception(115200);
    EXPECT_EQ(Instrument().Snapshot().eMode, SimMode::Receiving);
    // The layout example: S20800000011223344 4D.
    EXPECT_EQ(SendPacket("\x7F\x02\x08\x00\x00\x00\x11\x22\x33\x44\x4D"s), "\n");
    // The same layout with its checksum one too high. Searching for "ERR" backwards from position
    // 0 can match only at the very start, so this is a test for a prefix.
    const std::string strBad = SendPacket(Packet(2, {0, 0, 0x10, 1, 2, 3}, 1));
    EXPECT_EQ(strBad.rfind("ERR", 0), 0u) << VisibleText(strBad);
    EXPECT_EQ(strBad.substr(strBad.size() - 2), "\r\n");
    const SimState state = Instrument().Snapshot();
    // The refused packet leaves no trace: it is not counted, and its bytes 1, 2 and 3 are not in
    // the checksum, which stays at 0xAA. FlashAt is asked for 8 bytes and gives the 4 that were
    // written.
    ASSERT_EQ(state.image.nPackets, 1u);
    EXPECT_EQ(state.image.FlashAt(0x000000, 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(state.image.nChecksum, 0x11u + 0x22 + 0x33 + 0x44);
    // One good packet is enough to make the old firmware invalid; it takes a complete image to
    // make the unit valid again.
    EXPECT_FALSE(state.bFirmwareValid);
}

TEST_F(SimBootTest, ReceptionStartsOnlyWithTheUnitsCommand) {
    MakeInstrument("stalwart-8.06");  // expects "%"
    Write("@N\r");
    // The wrong start character is refused but does not end boot code, so the right one still
    // works straight after it.
    EXPECT_NE(Command("$\r").find("ERR"), std::string::npos);
    EXPECT_EQ(Command("%\r", "\n"), "\r\n");
    EXPECT_EQ(Instrument().Snapshot().eMode, SimMode::Receiving);
}

TEST_F(SimBootTest, FullImageIsInstalledAndResetsTheUnit) {
    MakeInstrument("stalwart-16.30");
    const SimState before = Instrument().Snapshot();
    const Image image = MakeImage(300);
    EnterReception(115200);
    for (size_t i = 0; i < image.vecPackets.size(); ++i) {
        // Each packet waits for the answer to the one before it. The assertion stops at the first
        // failure, since later answers would no longer belong to their packets.
        ASSERT_EQ(SendPacket(image.vecPackets[i]), "\n") << "packet " << i;
    }
    // After the line feed for the end record the unit sends a prompt, still at the link rate.
    // Reading it first makes sure that the image is installed before the snapshot is taken.
    EXPECT_EQ(ReadUntil(">"), "\r\n>");
    const SimState after = Instrument().Snapshot();
    EXPECT_TRUE(after.image.bComplete);
    EXPECT_EQ(after.image.nPackets, image.vecPackets.size());
    EXPECT_EQ(after.image.nChecksum, image.nDataSum);
    EXPECT_EQ(after.installed, (SimVersion{16, 31}));
    EXPECT_TRUE(after.bFirmwareValid);
    EXPECT_EQ(after.eMode, SimMode::Firmware);
    // The calibration and the matrix are gone; the new firmware talks at 9600.
    EXPECT_NE(after.nvram, before.nvram);
    EXPECT_EQ(after.nvram.Layout(), before.nvram.Layout());
    EXPECT_EQ(after.matrix, NominalMatrix());
    EXPECT_EQ(after.settings, SimLineSettings{});
    SetHost(9600);
    const std::string strWake = Wake();
    EXPECT_NE(strWake.find("Version 16.31"), std::string::npos);
    // Minutes of line time, no wall time to speak of.
    EXPECT_GT(m_clock.NowMillis(), 1000u);
}

TEST_F(SimBootTest, PowerLossAfterPacketsLeavesAPartialImage) {
    SimProfile profile = *FindSimProfile("stalwart-16.30");
    // The header counts as a packet, so the power goes after the header and four data records have
    // been answered. The sixth packet gets nothing back.
    profile.faults.nPowerLossAfterPackets = 5;
    MakeInstrument(profile);
    const Image image = MakeImage(20);
    EnterReception(38400);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(SendPacket(image.vecPackets[i]), "\n");
    }
    EXPECT_EQ(SendPacket(image.vecPackets[5]), "");
    EXPECT_EQ(Instrument().Snapshot().eMode, SimMode::PoweredOff);
    Instrument().PowerOn();
    const SimState state = Instrument().Snapshot();
    EXPECT_EQ(state.eMode, SimMode::BootCode);
    // The rate set for the download does not outlive the power loss: the unit comes up at its
    // default settings, though the packets went over at 38400. The count of packets received does
    // outlive it.
    EXPECT_EQ(state.settings, SimLineSettings{});
    EXPECT_EQ(state.image.nPackets, 5u);
    EXPECT_FALSE(state.image.bComplete);
    EXPECT_FALSE(state.bFirmwareValid);
    SetHost(9600);
    // No break is sent here, because boot code sends its banner by itself at power-on. The host
    // has to be at 9600 to read it.
    EXPECT_EQ(ReadUntil(">").substr(ReadFor(0).size()), CSimBootCode::WakeupBanner());
}

TEST_F(SimBootTest, RestartFromBootCodeRunsTheFirmwareAtItsKeptSettings) {
    MakeInstrument("stalwart-16.30");
    // The digits stand for rate, parity and stop bits: 38400, none, one. "CK" then has to be sent
    // at the new rate to keep them, which is why the host moves in between.
    Command("CB611\r");
    ReadFor(5);
    SetHost(38400);
    Command("CK\r");
    Write("@N\r");
    SetHost(9600);
    EXPECT_EQ(Command("@N\r"), "\r\n>");
    // The prompt comes from boot code at 9600, but the banner that follows comes from the firmware
    // at its kept 38400. The host must change its rate between the two reads.
    EXPECT_EQ(Command("J020100\r"), "\r\n>");
    SetHost(38400);
    EXPECT_NE(ReadUntil(">").find("Halvard Sonics"), std::string::npos);
}

// Capture, download and restore leave the NVRAM as it was, byte for byte,
// and the matrix comes back through "&V".
TEST_F(SimBootTest, CaptureDownloadRestoreKeepsTheNvram) {
    MakeInstrument("stalwart-8.30");
    const SimState before = Instrument().Snapshot();
    EnterMemoryMode('F');
    const Records records = Capture();
    EXPECT_EQ(Command("X"), "\r\n>");
    ASSERT_EQ(records.size(), 12u);

    const Image image = MakeImage(50, "S 8.31");
    EnterReception(57600);
    for (const std::string& strPacket : image.vecPackets) {
        ASSERT_EQ(SendPacket(strPacket), "\n");
    }
    ReadUntil(">");
    // Shows that the download really changed the NVRAM; without this the comparison after the
    // restore could pass with nothing restored.
    EXPECT_NE(Instrument().Snapshot().nvram, before.nvram);

    SetHost(9600);
    Wake();
    EnterMemoryMode('E');
    Restore(records);
    EXPECT_EQ(Command("X"), "\r\n>");
    const SimState restored = Instrument().Snapshot();
    EXPECT_EQ(restored.nvram, before.nvram) << DescribeDifference(restored, before);

    // The matrix is entered row by row: a colon asks for each of the four rows, a question mark
    // follows the last, and "yes" confirms. So the text to wait for changes on row 3.
    Command("&V\n", ":");
    for (int nRow = 0; nRow < 4; ++nRow) {
        char szLine[64];
        const auto& row = before.matrix[nRow];
        std::snprintf(szLine, sizeof szLine, "%8d %8d %8d %8d\n", row[0], row[1], row[2], row[3]);
        Command(szLine, nRow < 3 ? ":" : "?");
    }
    Command("yes\n");
    const SimState after = Instrument().Snapshot();
    EXPECT_EQ(after.matrix, before.matrix);
    EXPECT_EQ(after.installed, (SimVersion{8, 31}));
}

// The family that keeps Feature Data and the serial number as records gets
// them back by id after the download wiped them.
TEST_F(SimBootTest, RecordItemsComeBackByIdAfterTheDownload) {
    MakeInstrument("stalwart-16.05");
    const SimState before = Instrument().Snapshot();
    EnterMemoryMode('E');
    Records records;
    for (const auto& [pszId, nId] : {std::pair{"F\r", kItemFeatureData}, std::pair{"11\r", kItemSerialNumber}}) {
        Command("R", ":");
        const std::string strAnswer = Command(pszId, "%");
        // The answer has two lines before the data, so the data starts after the second line feed.
        // The loop below takes two hex digits at a time and stops at the first thing that is not a
        // pair, such as a line end.
        const size_t nData = strAnswer.find('\n', strAnswer.find('\n') + 1) + 1;
        std::vector<uint8_t>& vecData = records[nId];
        for (size_t i = nData;
             i + 1 < strAnswer.size() && std::isxdigit(strAnswer[i]) && std::isxdigit(strAnswer[i + 1]); i += 2) {
            vecData.push_back(static_cast<uint8_t>(std::stoi(strAnswer.substr(i, 2), nullptr, 16)));
        }
    }
    EXPECT_EQ(records[kItemFeatureData].size(), 16u);
    EXPECT_EQ(records[kItemSerialNumber].size(), 6u);

    Wake();
    const Image image = MakeImage(10, "STALWART 16.30");
    // At a link rate of 9600 the host needs no change after the download, because the new firmware
    // also starts at 9600.
    EnterReception(9600);
    for (const std::string& strPacket : image.vecPackets) {
        ASSERT_EQ(SendPacket(strPacket), "\n");
    }
    ReadUntil(">");
    EXPECT_NE(Instrument().Snapshot().nvram.Records(), before.nvram.Records());
    Wake();
    EnterMemoryMode('E');
    Restore(records);
    EXPECT_EQ(Instrument().Snapshot().nvram.Records(), before.nvram.Records());
}

// What the real clock wakes for while packets are on their way: the
// earliest the answer to the byte that ends a packet can be read, not each
// byte before it.
struct ReactionCase {
    const char* pszName;
    std::string strBytes;
    // Which of the bytes' arrivals the boot code may answer first; -1: none,
    // the time-out of the packet begun by the first byte.
    int nAnsweredByte;
    double dNoiseRate = 0;
    uint32_t nHostBaud = 115200;
    uint32_t nAnswerDelayMillis = 3;  // the unit's, for a bad packet
    uint32_t nSlowMillis = 0;         // a slow unit's extra delay
};

class SimReactionTest : public SimBootTest, public ::testing::WithParamInterface<ReactionCase> {};

TEST_P(SimReactionTest, TheEarliestAnswerIsThePacketDelayAfterTheByteThatEndsAPacket) {
    const ReactionCase& test = GetParam();
    std::optional<SimProfile> profile = FindSimProfile("stalwart-16.30");
    ASSERT_TRUE(profile);
    // The answer delay belongs to the profile and must be set before the instrument is made. Noise
    // and the extra delay are set after EnterReception, so that they cannot disturb the way into
    // reception.
    profile->nAnswerDelayMillis = test.nAnswerDelayMillis;
    MakeInstrument(*profile);
    EnterReception(115200);
    Instrument().Faults().dNoiseRate = test.dNoiseRate;
    Instrument().Faults().nExtraDelayMillis = test.nSlowMillis;
    SetHost(test.nHostBaud);
    const uint64_t nWrittenNanos = m_clock.NowMicros() * 1000;
    Write(test.strBytes);

    // Bytes travel to the unit at the host's rate, but the answer comes back at the unit's own, so
    // the two frame times differ when the host is at another rate.
    const uint64_t nFrame = SimLineSettings{test.nHostBaud, 8, platform::NOPARITY, platform::ONESTOPBIT}.FrameNanos();
    const uint64_t nAnswerFrame = SimLineSettings{115200, 8, platform::NOPARITY, platform::ONESTOPBIT}.FrameNanos();
    // Until the packet is checked it may turn out good or bad, so the shorter of the two answer
    // delays sets the bound. A whole packet of 11 bytes gives 11 frames, that delay, any slowness,
    // and one frame for the answer's first byte. With -1 the bound is the time-out, counted from
    // the arrival of the first byte.
    const uint64_t nExpected =
        test.nAnsweredByte >= 0
            ? nWrittenNanos + nFrame * (test.nAnsweredByte + 1) +
                  (std::min(CSimBootCode::kPacketMillis, test.nAnswerDelayMillis) + test.nSlowMillis) * 1'000'000ull +
                  nAnswerFrame
            : nWrittenNanos + nFrame + uint64_t{CSimBootCode::kPacketTimeoutMillis} * 1'000'000;
    // Nanoseconds are rounded up to whole microseconds, so that waking then is not too early:
    // 86,805 ns becomes 87 us.
    EXPECT_EQ(Instrument().EarliestAnswerMicros(), (nExpected + 999) / 1000);
    EXPECT_EQ(Instrument().NextEventMicros(), (nWrittenNanos + nFrame + 999) / 1000) << "each byte is still an event";
}

const std::string kPacket = "\x7F\x02\x08\x00\x00\x00\x11\x22\x33\x44\x4D"s;

// The index is that of the byte that may be answered: 10 for the 11-byte packet, 12 behind two
// stray bytes, 3 when the count is 1 and only the checksum follows. A count of zero is expected to
// end at the same place. With noise or a different host rate the bytes may arrive changed, so the
// first one already counts.
INSTANTIATE_TEST_SUITE_P(Cases, SimReactionTest,
                         ::testing::Values(ReactionCase{"WholePacket", kPacket, 10},
                                           ReactionCase{"NoiseBeforeThePacket", "\x01\x02"s + kPacket, 12},
                                           ReactionCase{"TwoPackets", kPacket + kPacket, 10},
                                           ReactionCase{"ShortestPacket", "\x7F\x09\x01\xFE"s, 3},
                                           ReactionCase{"CountByteOfZero", "\x7F\x02\x00\xFF"s, 3},
                                           ReactionCase{"HalfAPacket", kPacket.substr(0, 6), -1},
                                           ReactionCase{"NoPacketStarts", "\x01\x02\x03"s, -1},
                                           ReactionCase{"NoisyLine", kPacket, 0, 0.5},
                                           ReactionCase{"HostAtAnotherRate", kPacket, 0, 0, 57600},
                                           ReactionCase{"AUnitThatRefusesAtOnce", kPacket, 10, 0, 115200, 0},
                                           ReactionCase{"ASlowUnit", kPacket, 10, 0, 115200, 3, 20}),
                         [](const ::testing::TestParamInfo<ReactionCase>& row) {
                             return std::string(row.param.pszName);
                         });

TEST_F(SimBootTest, OutsidePacketReceptionTheNextByteMayBeAnsweredAtOnce) {
    MakeInstrument("stalwart-16.30");
    const uint64_t nWrittenNanos = m_clock.NowMicros() * 1000;
    Write("PS0\r");
    // Running firmware has no packet to wait for, so the bound is the arrival of the first of the
    // four bytes, with no delay added.
    const uint64_t nFrame = Instrument().Profile().settings.FrameNanos();
    EXPECT_EQ(Instrument().EarliestAnswerMicros(), (nWrittenNanos + nFrame + 999) / 1000);
}

// A host that idles only to the earliest answer and to its bytes, as the
// real clock does, reads each answer when its first byte has arrived and
// never before; a good packet's answer takes one wake-up.
TEST_F(SimBootTest, AHostWakingOnlyForAnswersReadsEachAtItsWireTime) {
    MakeInstrument("stalwart-16.30");
    EnterReception(115200);
    const uint64_t nFrame = SimLineSettings{115200, 8, platform::NOPARITY, platform::ONESTOPBIT}.FrameNanos();
    struct Exchange {
        std::string strPacket;
        std::string strAnswer;
        uint64_t nDelayMillis;
        int nWakes;
    };
    const std::vector<Exchange> vecExchanges = {
        {kPacket, "\n", CSimBootCode::kPacketMillis, 1},
        // The packet delay first, in case; then each byte of the refusal.
        {Packet(2, {0, 0, 0x10, 1, 2, 3}, 1), "ERR 051:  CHECKSUM\r\n", Instrument().Profile().nAnswerDelayMillis,
         1 + 20},
        {"\x05"s + kPacket, "\n", CSimBootCode::kPacketMillis, 1},
        {kPacket, "\n", CSimBootCode::kPacketMillis, 1},
    };
    for (const Exchange& exchange : vecExchanges) {
        const uint64_t nWrittenNanos = m_clock.NowMicros() * 1000;
        Write(exchange.strPacket);
        // The whole packet must arrive, then comes the delay, then one frame for the answer's
        // first byte. The stray byte in the third exchange adds one frame.
        const uint64_t nFirstByte =
            nWrittenNanos + nFrame * exchange.strPacket.size() + exchange.nDelayMillis * 1'000'000 + nFrame;
        std::string strRead;
        int nWakes = 0;
        while (strRead.size() < exchange.strAnswer.size() && nWakes < 100) {
            const uint64_t nNext = std::min(Instrument().EarliestAnswerMicros(), Instrument().NextHostEventMicros());
            ASSERT_NE(nNext, platform::CClockClient::kNoEvent);
            // The inner minimum keeps the unsigned subtraction from wrapping when the event is
            // already due: next 500 and now 700 gives 0, next 900 gives 200.
            m_clock.AdvanceMicros(nNext - std::min(nNext, m_clock.NowMicros()));
            ++nWakes;
            char buffer[64];
            uint32_t nRead = 0;
            ASSERT_TRUE(Port().ReadAvailable(buffer, sizeof buffer, nRead));
            if (nRead > 0 && strRead.empty()) {
                EXPECT_EQ(m_clock.NowMicros(), (nFirstByte + 999) / 1000) << VisibleText(exchange.strAnswer);
            }
            strRead.append(buffer, nRead);
        }
        EXPECT_EQ(strRead, exchange.strAnswer);
        // The exact count matters: an extra wake-up would mean that the host was roused for a byte
        // that could not bring an answer.
        EXPECT_EQ(nWakes, exchange.nWakes) << VisibleText(exchange.strAnswer);
    }
}
