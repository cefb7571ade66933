// The firmware download against the simulator: the boot-code entry, the
// packets and their answers, and the check of the whole file before the
// instrument is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports/exchange_deadline.h"
#include "protocol/instrument_commands.h"
#include "protocol/serial_settings.h"
#include "sim/exchange_log.h"
#include "sim/received_image.h"
#include "tools/sample_firmware.h"
#include "engine_line_fixture.h"
#include "engine_sim_fixture.h"
#include "upgrade/srecord_packet.h"

namespace engine_test {
namespace {

constexpr const char* kDownloadText =
    "Downloading firmware. DO NOT INTERUPT\n\nIf this does not complete\n     - Cycle the ADCP power\n"
    "     - Run Sondrel again\n     - If asked, use the data in temporary files\n";
// Expected when the first record is good but something after it is wrong or lacking; a bad first
// line gets a message of its own.
constexpr const char* kInvalidData = "Invalid data found in firmware file\n\nDownload aborted";

// The caller must pair the type with its address width: types 0, 1, 5 and 9 take 2 bytes here,
// types 2 and 8 take 3, types 3 and 7 take 4. The record comes back with its CR LF.
std::string Record(int nType, uint32_t nAddress, int nAddressBytes, const std::vector<uint8_t>& vecData) {
    return sample_firmware::Record(nType, nAddress, nAddressBytes, vecData.data(), vecData.size());
}
std::string Header(const std::string& strText) {
    return Record(0, 0, 2, std::vector<uint8_t>(strText.begin(), strText.end()));
}
// A type 2 record of n data bytes; the bytes differ from record to record.
std::string Data(int nRecord, size_t nBytes = 16) {
    std::vector<uint8_t> vecData(nBytes);
    for (size_t i = 0; i < nBytes; ++i) {
        // The cast keeps the low 8 bits. At the default size record 0 holds 0 to 15, record 1
        // holds 37 to 52 and record 2 holds 74 to 89, so a lost or swapped record shows in the
        // image.
        vecData[i] = static_cast<uint8_t>(nRecord * 37 + i);
    }
    // Addresses step by 16 whatever nBytes is, so records of the default size lie end to end. A
    // longer one must be the only data record of its file, or it would overlap the next.
    return Record(2, 0x010000 + static_cast<uint32_t>(nRecord * 16), 3, vecData);
}
const std::string kHeader = Header("STALWART CPU 16.40");
const std::string kEnd = Record(8, 0x010400, 3, {});
// The record with a checksum pair that does not match.
std::string WithWrongChecksum(std::string strRecord) {
    // A record ends with two checksum digits, CR and LF, so the third character from the end is
    // the last checksum digit. A 0 becomes 1 and anything else 0: a different value but still a
    // hex digit, so only the checksum is wrong, not the form.
    char& chLast = strRecord[strRecord.size() - 3];
    chLast = chLast == '0' ? '1' : '0';
    return strRecord;
}

int Hex(const std::string& strLine, size_t nPos) { return std::stoi(strLine.substr(nPos, 2), nullptr, 16); }

// What the boot code must have taken of the file: every record up to the
// first end record after the first line.
SimFirmwareImage ImageOf(const std::string& strFile) {
    SimFirmwareImage image;
    size_t nStart = 0;
    while (nStart < strFile.size()) {
        // Each line, the last one too, must end with a line feed, since the next start is taken
        // from its position.
        const size_t nEnd = strFile.find('\n', nStart);
        const std::string strLine = strFile.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        const auto nType = static_cast<uint8_t>(strLine[1] - '0');
        const int nCount = Hex(strLine, 2);
        std::vector<uint8_t> vecBytes;
        // The count includes the checksum, which is left out here, while the address bytes stay in
        // front of the data. A type 2 record of 16 data bytes has count 20 and gives 3 + 16 = 19
        // bytes.
        for (int i = 0; i < nCount - 1; ++i) {
            vecBytes.push_back(static_cast<uint8_t>(Hex(strLine, 4 + 2 * static_cast<size_t>(i))));
        }
        image.Add(nType, vecBytes);
        // Add has already counted this record, so the first one never ends the loop, even if it is
        // of an end type.
        if (image.nPackets > 1 && SimFirmwareImage::IsLastType(nType)) {
            break;
        }
    }
    return image;
}

std::string SmallFirmware() { return kHeader + Data(0) + Data(1) + Data(2) + kEnd; }

class FirmwareDownloadTest : public EngineSimTest {
protected:
    void Prepare(const std::string& strProfile, const Fields& vecOverrides = {}) {
        Connect(strProfile, vecOverrides);
        User().AnswerBox("", platform::BoxAnswer::Ok);
    }
    bool Download() { return Engine().DownloadFirmware(App().m_strFirmwarePath); }
    // How often the instrument took the command or packet.
    long Count(const std::string& strText) {
        // Received returns a new vector on each call, so one is kept here: begin and end must
        // belong to the same vector. Whole texts are compared, so a command inside a longer one
        // does not count.
        const std::vector<std::string> vecTexts = Received();
        return std::count(vecTexts.begin(), vecTexts.end(), strText);
    }
};

TEST_F(FirmwareDownloadTest, ThePackagesFirmwareArrivesWholeAndShowsItsProgress) {
    // A unit running 16.05: the version it ends with comes from the file's header.
    Prepare("stalwart-16.30", {{"baud", "115200"}, {"minor", "5"}});
    // The unit must start at another version than the file's 16.30, or the check after the
    // download would prove nothing.
    ASSERT_EQ(Instrument().Snapshot().installed, (SimVersion{16, 5}));
    const std::string strFile = ReadPackageFile("os.a0");

    ASSERT_TRUE(Download());
    EXPECT_FALSE(Exit().Exited());
    EXPECT_TRUE(User().Boxes().empty());

    const SimState state = Instrument().Snapshot();
    EXPECT_TRUE(state.image.bComplete);
    EXPECT_TRUE(state.image == ImageOf(strFile)) << "the received image differs from the file's records";
    EXPECT_EQ(state.installed, (SimVersion{16, 30}));
    EXPECT_EQ(state.eMode, SimMode::Firmware);
    // The boot code moved to the link rate with its own command.
    EXPECT_EQ(Count("B8"), 1);

    EXPECT_EQ(m_view.m_strStepText, kDownloadText);
    EXPECT_EQ(m_view.m_nLower, 0u);
    EXPECT_EQ(m_view.m_nUpper, strFile.size());
    ASSERT_FALSE(m_view.m_vecPositions.empty());
    EXPECT_EQ(m_view.m_vecPositions.back(), strFile.size());
    EXPECT_TRUE(std::is_sorted(m_view.m_vecPositions.begin(), m_view.m_vecPositions.end()));
    // One position per record after the first, then the end.
    EXPECT_EQ(m_view.m_vecPositions.size(), ImageOf(strFile).nPackets);
    EXPECT_EQ(m_view.m_vecBarShown, (std::vector<bool>{true, false}));
}

TEST_F(FirmwareDownloadTest, TheDownloadEndsAtTheFirstEndRecord) {
    Prepare("stalwart-16.30");
    // The second type 1 record starts where the first ends, at 0x1000 + 3. Type 5 is an end record
    // as well, so the type 9 line after it is never sent.
    const std::string strFile = kHeader + Record(1, 0x1000, 2, {1, 2, 3}) + Record(1, 0x1003, 2, {4, 5}) +
                                Record(5, 0x0002, 2, {}) + Record(9, 0x1000, 2, {});
    WritePackageFile("os.a0", strFile);

    ASSERT_TRUE(Download());
    const SimState state = Instrument().Snapshot();
    ASSERT_EQ(state.image.nPackets, 4u);
    EXPECT_EQ(state.image.nLastType, 5);
    // Eight bytes are asked for and five come back: only what the records wrote.
    EXPECT_EQ(state.image.FlashAt(0x1000, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(state.image.bComplete);
    EXPECT_EQ(Count("<packet S5>"), 1);
    EXPECT_EQ(Count("<packet S9>"), 0);
    EXPECT_EQ(m_view.m_vecPositions.back(), strFile.size());
}

// Which message the program ends with. The first line is judged by itself, the rest of the file
// after it.
enum class Fault { NotSRecords, InvalidData, CannotOpen };

struct FileCase {
    const char* pszName;
    std::string strFile;
    Fault fault;
};

class FirmwareFileFaultTest : public FirmwareDownloadTest, public ::testing::WithParamInterface<FileCase> {};

// The whole file has to pass before the unit is touched, because a download broken off half-way
// leaves it in its boot code without valid firmware, as the power loss test below shows.
TEST_P(FirmwareFileFaultTest, EndsBeforeTheInstrumentIsTouched) {
    const FileCase& row = GetParam();
    Prepare("stalwart-16.30");
    const std::string strPath = App().m_strFirmwarePath;
    if (row.fault == Fault::CannotOpen) {
        std::filesystem::remove(strPath);
    } else {
        WritePackageFile("os.a0", row.strFile);
    }
    // Taken once the file is in place and before the download, so that equality at the end means
    // the call changed nothing in the unit.
    const SimState before = Instrument().Snapshot();

    EXPECT_FALSE(Download());

    switch (row.fault) {
        case Fault::NotSRecords:
            ExpectFatalEnd(strPath + " does not appear to contain valid Motorola SRecords.");
            break;
        case Fault::InvalidData: ExpectFatalEnd(kInvalidData); break;
        case Fault::CannotOpen:
            // The firmware is looked for in the package folder, not beside the program.
            ExpectFatalEnd("There was an error opening " + strPath +
                           " (No such file or directory).  Please confirm that the firmware file os.a0 is in the "
                           "package folder " +
                           App().m_strPackageDir + ".");
            break;
    }
    EXPECT_EQ(Traffic().Total(), 0u);
    EXPECT_TRUE(Instrument().Log().Entries().empty()) << Instrument().Log().Transcript();
    EXPECT_EQ(Instrument().Snapshot(), before);
    EXPECT_TRUE(m_view.m_vecStepTexts.empty());
}

// A type 2 line with n data bytes has 14 + 2n characters: 2 for the type, 2 for the count, 6 for
// the address, 2 for the checksum, and CR LF. That makes 160 for 73 bytes and 166 for 76. In the
// record cut short the count promises 20 bytes, or 40 digits, but only 16 digits follow it.
INSTANTIATE_TEST_SUITE_P(
    Files, FirmwareFileFaultTest,
    ::testing::Values(
        FileCase{"Missing", "", Fault::CannotOpen}, FileCase{"Empty", "", Fault::NotSRecords},
        FileCase{"FirstLineNotS", "Firmware 16.40\r\n" + Data(0) + kEnd, Fault::NotSRecords},
        FileCase{"FirstRecordBadChecksum", WithWrongChecksum(kHeader) + Data(0) + kEnd, Fault::NotSRecords},
        FileCase{"MiddleRecordBadChecksum", kHeader + Data(0) + WithWrongChecksum(Data(1)) + Data(2) + kEnd,
                 Fault::InvalidData},
        FileCase{"MiddleRecordCutShort", kHeader + Data(0) + Data(1).substr(0, 20) + "\r\n" + kEnd, Fault::InvalidData},
        FileCase{"BlankLineBeforeTheEnd", kHeader + Data(0) + "\r\n" + kEnd, Fault::InvalidData},
        // 3 address and 122 data bytes: a packet of 129 bytes.
        FileCase{"PacketOverOneWrite", kHeader + Data(0, 122) + kEnd, Fault::InvalidData},
        // 76 data bytes: a packet of 83, but a line of 166 characters.
        FileCase{"LineLongerThanItsBuffer", kHeader + Data(0, 76) + kEnd, Fault::InvalidData},
        // 73 data bytes and CR LF: 160 characters, one more than the buffer holds.
        FileCase{"LineOneOverItsBuffer", kHeader + Data(0, 73) + kEnd, Fault::InvalidData},
        FileCase{"S3RecordsEndingWithS7",
                 kHeader + Record(3, 0x00010000, 4, {1, 2, 3, 4}) + Record(7, 0x00010000, 4, {}), Fault::InvalidData},
        // The first record is sent as an ordinary one, whatever its type.
        FileCase{"OnlyAnEndRecord", kEnd, Fault::InvalidData}),
    [](const ::testing::TestParamInfo<FileCase>& row) { return std::string(row.param.pszName); });

TEST_F(FirmwareDownloadTest, TheLongestLineThatFitsItsBufferIsSent) {
    // 73 data bytes and a line feed: 159 characters, 160 bytes with the NUL.
    Prepare("stalwart-16.30");
    std::string strRecord = Data(0, 73);
    // Takes out the CR and leaves the line feed, which brings the 160 characters of the
    // LineOneOverItsBuffer case down to 159. The count and the checksum do not cover the line end,
    // so the record stays valid.
    strRecord.erase(strRecord.size() - 2, 1);
    ASSERT_EQ(strRecord.size(), 159u);
    const std::string strFile = kHeader + strRecord + kEnd;
    WritePackageFile("os.a0", strFile);
    ASSERT_TRUE(Download());
    EXPECT_TRUE(Instrument().Snapshot().image == ImageOf(strFile));
}

struct EntryCase {
    const char* pszName;
    const char* pszPowerLossStep;
    const char* pszMessage;
};

class BootCodeEntryTest : public FirmwareDownloadTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(BootCodeEntryTest, ASilentInstrumentEndsTheProgram) {
    Prepare("stalwart-16.30", {{"power_at", GetParam().pszPowerLossStep}});
    // A good file, so the failure comes from the entry and not from the file check before it.
    WritePackageFile("os.a0", SmallFirmware());
    EXPECT_FALSE(Download());
    ExpectFatalEnd(GetParam().pszMessage);
    // This command starts the reception when the percent flag is off; without it no packet can
    // follow.
    EXPECT_EQ(Count("$"), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, BootCodeEntryTest,
                         ::testing::Values(EntryCase{"NoWakeup", "break", "Failed to wakeup."},
                                           EntryCase{"NoBootCode", "@N", "Failed to get into boot code."}),
                         [](const ::testing::TestParamInfo<EntryCase>& row) { return std::string(row.param.pszName); });

TEST_F(FirmwareDownloadTest, PowerLostDuringTheDownloadLeavesTheUnitInItsBootCode) {
    Prepare("stalwart-16.30", {{"power_after_packets", "2"}});
    WritePackageFile("os.a0", SmallFirmware());

    EXPECT_FALSE(Download());
    ExpectFatalEnd("Invalid response received from ADCP:\nResponse Timeout\n\nDownload aborted");

    // The power must be back before the state is read, so that the mode is the one the unit starts
    // up in: with its firmware invalid, the boot code.
    Instrument().PowerOn();
    const SimState state = Instrument().Snapshot();
    EXPECT_EQ(state.eMode, SimMode::BootCode);
    EXPECT_FALSE(state.bFirmwareValid);
    EXPECT_EQ(state.image.nPackets, 2u);
    EXPECT_FALSE(state.image.bComplete);
}

// An instrument that sends its banner a character every 900 ms never lets
// the wait for its prompt fall silent: the wait ends by its deadline (twice
// the communication time-out and an input queue at the line rate) and the
// download ends there with its message, before the boot code is asked for.
TEST_F(FirmwareDownloadTest, AnInstrumentThatTricklesItsBannerEndsTheDownloadAtItsWakeUp) {
    Prepare("stalwart-16.30");
    WritePackageFile("os.a0", SmallFirmware());
    Instrument().Faults().nTrickleMillis = 900;
    const uint64_t nStart = m_clock.NowMillis();
    EXPECT_FALSE(Download());
    ExpectFatalEnd("Failed to wakeup.");
    const auto nTimeout = static_cast<uint64_t>(App().m_nCommTimeout);
    EXPECT_LE(m_clock.NowMillis() - nStart,
              kBreakMillis + platform::ExchangeDeadlineMillis(2 * nTimeout, 4096, App().m_nBaudRate) + 1);
    EXPECT_EQ(Count("@N"), 0);
}

struct ReceiveCase {
    bool bUsePercentCommand;
    const char* pszCommand;
};

// The fixture's PrintTo template takes only rows with a pszName, which this one lacks.
void PrintTo(const ReceiveCase& row, std::ostream* pStream) { *pStream << row.pszCommand; }

class ReceiveCommandTest : public FirmwareDownloadTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveCommandTest, TheFlagChoosesTheCommandThatStartsTheReception) {
    Prepare("stalwart-16.30", {{"receive", GetParam().pszCommand}});
    App().m_bUsePercentCommand = GetParam().bUsePercentCommand;
    WritePackageFile("os.a0", SmallFirmware());
    ASSERT_TRUE(Download());
    EXPECT_TRUE(Instrument().Snapshot().image.bComplete);
    EXPECT_EQ(Count(GetParam().pszCommand), 1);
}

INSTANTIATE_TEST_SUITE_P(Flags, ReceiveCommandTest, ::testing::Values(ReceiveCase{true, "%"}, ReceiveCase{false, "$"}),
                         [](const ::testing::TestParamInfo<ReceiveCase>& row) {
                             // The commands themselves cannot serve as names, since a test name
                             // may not contain % or $.
                             return std::string(row.param.bUsePercentCommand ? "Percent" : "Dollar");
                         });

TEST_F(FirmwareDownloadTest, AUnitAtEvenParityIsDownloadedThroughItsBootCodeAtNoParity) {
    Prepare("even-19200");
    // If the unit did not start at even parity, the change to no parity checked below would go
    // untested.
    ASSERT_EQ(App().m_nParity, static_cast<int32_t>(kParityEven));
    WritePackageFile("os.a0", SmallFirmware());

    ASSERT_TRUE(Download());
    const SimState state = Instrument().Snapshot();
    EXPECT_TRUE(state.image.bComplete);
    EXPECT_EQ(state.installed, (SimVersion{16, 40}));
    EXPECT_EQ(Count("B5"), 1);
    // The instrument no longer talks even parity, and the application knows it.
    EXPECT_EQ(App().m_nBaudRate, 19200);
    EXPECT_EQ(App().m_nParity, static_cast<int32_t>(kParityNone));
    EXPECT_EQ(App().m_nStopBits, static_cast<int32_t>(kStopBitsOne));
}

// The answers to packets, from a scripted line.
class PacketAnswerTest : public EngineLineTest {};

TEST_F(PacketAnswerTest, OnlyABareLineFeedIsGood) {
    struct Case {
        std::string strArriving;
        uint64_t nAfterMillis;
        bool bGood;
        std::string strAnswer;
    };
    // The explicit lengths keep the NUL, which would otherwise end the literal. A NUL is passed
    // over: before a line feed the answer is still good, and alone it counts as no answer.
    const Case kCases[] = {
        {"\n", 5, true, "\n"},
        {std::string("\0\n", 2), 5, true, "\n"},
        {"ERR\n", 5, false, "ERR\n"},
        {"ERR 051:  CHECKSUM\r\n", 5, false, "ERR 051:  CHECKSUM\r\n"},
        {"", 0, false, "Response Timeout"},
        {std::string("\0", 1), 5, false, "Response Timeout"},
        // Each character may take up to twice the time-out.
        {"\n", 3999, true, "\n"},
        {"\n", 4001, false, "Response Timeout"},
        {std::string(30, 'x') + "\n", 5, false, std::string(25, 'x')},
    };
    OpenPort();
    for (const Case& row : kCases) {
        SCOPED_TRACE(VisibleText(row.strArriving) + " after " + std::to_string(row.nAfterMillis) + " ms");
        m_app.m_serial.FlushInput();  // what a case before left
        if (!row.strArriving.empty()) {
            m_line.ArriveInMillis(row.nAfterMillis, row.strArriving);
        }
        // Room for 25 characters and the NUL. Of the 30 x's only 25 are kept, and the answer is
        // bad although a line feed follows them.
        char szAnswer[26];
        EXPECT_EQ(m_engine.WaitForAck(szAnswer, sizeof szAnswer), row.bGood);
        EXPECT_EQ(std::string(szAnswer), row.strAnswer);
    }
}

// Characters every 900 ms, none of them the line feed: the wait for the
// answer ends by its deadline, twice its 4000 ms and the answer's buffer at
// the line rate, with what came as the answer.
TEST_F(PacketAnswerTest, ATrickledAnswerEndsByItsDeadlineWithWhatCame) {
    OpenPort();
    m_line.ArriveSpaced(900, 900, std::string(100, 'x'));
    const uint64_t nStart = m_clock.NowMillis();
    char szAnswer[26];
    EXPECT_FALSE(m_engine.WaitForAck(szAnswer, sizeof szAnswer));
    const uint64_t nDeadline = platform::ExchangeDeadlineMillis(2 * 4000, 26, 9600) + 1;
    EXPECT_EQ(m_clock.NowMillis() - nStart, nDeadline);
    EXPECT_EQ(std::string(szAnswer), std::string(nDeadline / 900, 'x'));
}

// The answer, and the box's quote of it: bytes that are no text are shown
// as escapes, not as glyphs ("\x45" is the E, split off the "\xe4").
using ErrorAnswer = std::pair<std::string, std::string>;

class ErrorAnswerTest : public PacketAnswerTest, public ::testing::WithParamInterface<ErrorAnswer> {};

INSTANTIATE_TEST_SUITE_P(Answers, ErrorAnswerTest,
                         ::testing::Values(ErrorAnswer{"ERR\n", "ERR\n"},
                                           ErrorAnswer{"\x8f\xe4\x45RR\x1b[2J\x7f\n", "\\x8f\\xe4ERR\\x1b[2J\\x7f\n"}));

TEST_P(ErrorAnswerTest, EndsTheDownloadWithItsText) {
    const std::string strFile = SmallFirmware();
    m_app.m_strFirmwarePath = m_strDir + "/os.a0";
    std::ofstream(m_app.m_strFirmwarePath, std::ios::binary) << strFile;
    uint8_t header[kPacketBufferSize];
    const size_t nHeader = BuildSRecordPacket(kHeader, header, sizeof header);
    ASSERT_EQ(nHeader, 24u);
    const std::string strHeaderPacket(reinterpret_cast<const char*>(header), nHeader);

    // A boot code that takes the commands and refuses the first packet.
    m_line.ArriveInMillis(400, "\r\nBOOT 1.16\r\n>");
    On("@N\r", {"\r\n>"});
    On("B4\r", {"\r\n>"});
    On("$\r", {"\r\n"});
    On(strHeaderPacket, {GetParam().first});

    EXPECT_FALSE(m_engine.DownloadFirmware(m_app.m_strFirmwarePath));
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    EXPECT_EQ(m_user.Boxes()[0].request.strText,
              "Invalid response received from ADCP:\n" + GetParam().second + "\n\nDownload aborted");
    EXPECT_EQ(m_exit.Codes(), std::vector<uint32_t>{0});
    // Only the first packet went out, at the boot code's no parity, and
    // nothing after it.
    ASSERT_FALSE(m_line.Writes().empty());
    EXPECT_EQ(m_line.Writes().back().strBytes, strHeaderPacket);
    EXPECT_EQ(m_line.Writes().back().state.nParity, platform::NOPARITY);
    const std::vector<std::string> vecWrites = Writes();
    EXPECT_EQ(std::count(vecWrites.begin(), vecWrites.end(), strHeaderPacket), 1);
}

}  // namespace
}  // namespace engine_test
