#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_line_fixture.h"

namespace engine_test {
namespace {

using namespace std::string_literals;

// The last line gets its line end too, so a caller can append a tail or prompt directly. An empty
// list gives an empty string.
std::string JoinLines(const std::vector<std::string>& vecLines) {
    std::string strText;
    for (const std::string& strLine : vecLines) {
        strText += strLine + "\r\n";
    }
    return strText;
}

// ---- the hardware list

struct HardwareCase {
    const char* pszName;
    std::vector<std::string> vecLines;
    bool bCompatible;
    // True when input must still be pending after the verdict, which shows that the engine stopped
    // reading at the deciding line.
    bool bLinesLeftUnread;
};

class HardwareListTest : public EngineLineTest, public ::testing::WithParamInterface<HardwareCase> {};

TEST_P(HardwareListTest, TheLineThatEndsTheListDecides) {
    const HardwareCase& row = GetParam();
    On("\r", {"\r\n>"});
    On("&M15\r", {JoinLines(row.vecLines)});
    OpenPort();

    EXPECT_EQ(m_engine.CheckNvramHardware(), row.bCompatible);

    EXPECT_EQ(Writes(), (std::vector<std::string>{"\r", "&M15\r"}));
    EXPECT_EQ(m_line.PendingInput() > 0, row.bLinesLeftUnread);
}

// Eleven lines that decide nothing, so the first line added through With is the twelfth.
const std::vector<std::string> kElevenPlainLines = {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11"};

// Takes the first list by value, so the shared constant stays unchanged from one case to the next.
std::vector<std::string> With(std::vector<std::string> vecLines, const std::vector<std::string>& vecMore) {
    vecLines.insert(vecLines.end(), vecMore.begin(), vecMore.end());
    return vecLines;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lists, HardwareListTest, ::testing::Values(
    HardwareCase{"ThirdLineHoldsBoth", {"Memory Map 15", "Flash: 1024 KB", "NVRAM: EEPROM part 28C256", "RAM: 512 KB", "EEPROM"}, true, true},
    HardwareCase{"EndWithoutEeprom", {"Memory Map 15", "NVRAM: Battery RAM part BQ4011", "EEPROM"}, false, true},
    HardwareCase{"TwelfthLineDecidesYes", With(kElevenPlainLines, {"EEPROM fitted", "the part list ends"}), true, true},
    HardwareCase{"TwelfthLineDecidesNo", With(kElevenPlainLines, {"L12", "EEPROM part"}), false, true}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

// ---- the memory-mode entry

struct EntryCase {
    const char* pszName;
    int32_t nBaudRate;
    const char* pszSettings;  // what each attempt writes
    // Used up one per attempt, with the last one repeating. A queue holding one empty string
    // therefore means silence on every attempt, while three empty strings and a prompt mean
    // success on the fourth.
    std::deque<std::string> queSettingsAnswers;
    // Counts the settings writes only, not the single line feed that goes out before them.
    int nAttempts;
    bool bEntered;
    // The framing the port and the application hold afterwards.
    uint8_t nParityAfter;
};

class MemoryModeEntryTest : public EngineLineTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MemoryModeEntryTest, TellsTheLinkRateAndFollowsIt) {
    const EntryCase& row = GetParam();
    AnswerMemoryModeEntry(row.pszSettings, 'F');
    // Has to follow AnswerMemoryModeEntry, which sets a prompt for the same text. In
    // RateWithoutCode the settings text is itself the double line feed written later in the entry,
    // so this one answer serves both writes.
    On(row.pszSettings, row.queSettingsAnswers);
    // The link the user connected with: even parity.
    m_app.m_nBaudRate = row.nBaudRate;
    m_app.m_nParity = platform::EVENPARITY;
    // The port and the application each hold the link settings, so both are set here before the
    // port opens, and both are checked afterwards.
    m_app.m_serial.SetBaudRate(static_cast<uint32_t>(row.nBaudRate));
    m_app.m_serial.SetParity(platform::EVENPARITY);
    OpenPort();

    EXPECT_EQ(m_engine.EnterMemoryMode('F'), row.bEntered);

    std::vector<std::string> vecExpected = {"\n"};
    // With the prompt on the fourth attempt this gives one line feed, four settings writes and the
    // four entry writes, nine in all. After five silent attempts the list ends with the settings
    // writes, so nothing of the entry may follow.
    vecExpected.insert(vecExpected.end(), static_cast<size_t>(row.nAttempts), row.pszSettings);
    if (row.bEntered) {
        vecExpected.insert(vecExpected.end(), {"\n\n", "ENGRON\r", "SEAFLOW!\r", "@F\r"});
    }
    EXPECT_EQ(Writes(), vecExpected);
    // Write 1 is the first settings command. It must still go out with even parity, because the
    // instrument has not yet been told of another framing.
    EXPECT_EQ(m_line.Writes()[1].state.nParity, platform::EVENPARITY);
    // The rate stays the one the user connected with; of the link settings only the parity may
    // change.
    EXPECT_EQ(m_line.State().nBaudRate, static_cast<uint32_t>(row.nBaudRate));
    EXPECT_EQ(m_line.State().nParity, row.nParityAfter);
    EXPECT_EQ(m_line.State().nStopBits, platform::ONESTOPBIT);
    EXPECT_EQ(m_app.m_nParity, row.nParityAfter);
    // On success the last write is the mode letter, sent in the new framing. On failure it is the
    // fifth settings command, still in the old one.
    EXPECT_EQ(m_line.Writes().back().state.nParity,
              row.bEntered ? row.nParityAfter : static_cast<int>(platform::EVENPARITY));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rates, MemoryModeEntryTest, ::testing::Values(
    EntryCase{"PromptOnTheFourthAttempt", 57600, "CB711\n", {"", "", "", "\r\n>"}, 4, true, platform::NOPARITY},
    EntryCase{"NoPromptInFiveAttempts", 57600, "CB711\n", {""}, 5, false, platform::EVENPARITY},
    EntryCase{"At19200", 19200, "CB511\n", {"\r\n>"}, 1, true, platform::NOPARITY},
    // No settings command for a rate without a code: the unit keeps its framing.
    EntryCase{"RateWithoutCode", 300, "\n\n", {"\r\n>"}, 1, true, platform::EVENPARITY}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

// ---- memory lines

std::string GoodLine(int nRow) {
    // Row 5 gives "50 51 ... 5F": 16 two-digit fields and 15 spaces, 47 characters. The mask keeps
    // values below 0x80, so rows 8 to 15 repeat rows 0 to 7 and no byte has its top bit set unless
    // a test puts one in. It also keeps each field to two digits, which fit szField with their
    // terminator.
    std::string strLine;
    for (int i = 0; i < 16; ++i) {
        char szField[4];
        std::snprintf(szField, sizeof szField, "%02X", (nRow * 16 + i) & 0x7F);
        strLine += (i ? " " : "") + std::string(szField);
    }
    return strLine;
}

// The leading line end puts the first memory line on a line of its own, after the address that was
// just sent.
std::string Dump(std::vector<std::string> vecLines, const std::string& strTail = "SUM 0000\r\n%") {
    return "\r\n" + JoinLines(vecLines) + strTail;
}

std::vector<std::string> GoodLines() {
    std::vector<std::string> vecLines;
    for (int nRow = 0; nRow < 16; ++nRow) {
        vecLines.push_back(GoodLine(nRow));
    }
    return vecLines;
}

// nRow must be 0 to 15, since the index is not checked.
std::vector<std::string> GoodLinesWith(int nRow, const std::string& strLine) {
    std::vector<std::string> vecLines = GoodLines();
    vecLines[static_cast<size_t>(nRow)] = strLine;
    return vecLines;
}

struct MemoryLineCase {
    const char* pszName;
    std::string strAnswer;
    bool bTaken;
};

class MemoryLineTest : public EngineLineTest, public ::testing::WithParamInterface<MemoryLineCase> {};

// A single bad line anywhere must refuse the whole block: the table damages row 0, 5 or 9 and
// leaves the other fifteen good. Extra text after sixteen good fields does no harm, as row 3 of
// the second case shows.
TEST_P(MemoryLineTest, TakesOnlyWholeLinesOfSixteenFields) {
    // The address goes out only after the colon, as four hex digits and a carriage return.
    On("G", {":"});
    On("1191\r", {GetParam().strAnswer});
    OpenPort();

    EXPECT_EQ(m_engine.ReadMemoryBlock(0x1191), GetParam().bTaken);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"G", "1191\r"}));
}

// Fifteen fields take 15 * 2 + 14 = 44 characters, so the cut drops the last space and "5F".
std::string FifteenFields() { return GoodLine(5).substr(0, 44); }
// Sixteen valid hex fields, but 16 * 11 = 176 characters. The line is complete as sent, so its
// refusal comes from the length and not from a missing field.
std::string WideFields() {
    std::string strLine;
    for (int i = 0; i < 16; ++i) {
        strLine += "0000000000 ";
    }
    return strLine;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Answers, MemoryLineTest, ::testing::Values(
    MemoryLineCase{"WholeBlock", Dump(GoodLines()), true},
    MemoryLineCase{"MoreThanFitsIsCutAndTheNextLineStillReads", Dump(GoodLinesWith(3, GoodLine(3) + std::string(60, ' ') + "7E 7E")), true},
    MemoryLineCase{"FifteenFields", Dump(GoodLinesWith(5, FifteenFields())), false},
    MemoryLineCase{"FieldThatIsNotHex", Dump(GoodLinesWith(9, "0G" + GoodLine(9).substr(2))), false},
    MemoryLineCase{"FieldsLostToTheCut", Dump(GoodLinesWith(0, WideFields())), false},
    MemoryLineCase{"LineCutShortBySilence", "\r\n" + JoinLines({GoodLine(0), GoodLine(1)}) + "00 01 02", false},
    MemoryLineCase{"Silence", "", false},
    MemoryLineCase{"RefusedAddress", "\r\nERR BAD ADDRESS\r\n%", false}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

// An item read again from its tag must start with that tag; when it does not,
// what the first byte claims is kept to the block that was read.
TEST_F(EngineLineTest, ItemLongerThanItsBlockIsCutToTheBlock) {
    On("G", {":"});
    // The byte 0x81 at offset 0x10 is the only one in the block with its top bit set, so the scan
    // finds its item there and the item is read again from address 0010. That second read begins
    // with F0 instead.
    On("0000\r", {Dump(GoodLinesWith(1, "81" + GoodLine(1).substr(2)))});
    On("0010\r", {Dump(GoodLinesWith(0, "F0" + GoodLine(0).substr(2)))});
    OpenPort();
    ASSERT_TRUE(m_app.m_calFile.Open(m_app.m_strCalFilePath, platform::FileOpenMode::CreateExclusive));

    // The order matters: the scan works on the block just read, and the capture writes what the
    // scan found into the file opened above.
    ASSERT_TRUE(m_engine.ReadMemoryBlock(0x0000));
    m_engine.ScanParameterBlock();
    ASSERT_TRUE(m_engine.CaptureBlockItems(0x0000));
    // Closed first so that the bytes are on disk before the stream below reads them.
    m_app.m_calFile.Close();

    std::ifstream file(m_app.m_strCalFilePath, std::ios::binary);
    const std::string strFile(std::istreambuf_iterator<char>(file), {});
    // Three bytes surround the data: the id, the length and a closing zero, as in kFeatureRecord.
    // The length byte 0xDD is 221, so it has to agree with the data actually stored.
    ASSERT_EQ(strFile.size(), 3u + 221u);
    EXPECT_EQ(strFile.substr(0, 2), "\x01\xDD"s);
}

// ---- one item written

struct ItemWriteCase {
    const char* pszName;
    uint8_t nId;
    std::vector<uint8_t> vecData;
    bool bDataAcknowledged;
    // The sum covers the data without the id: for item 2 with FF FF 02 it is 0x200, sent as 02 00,
    // where counting the id would give 0x202.
    std::string strSum;  // high byte, then low byte
};

class ItemWriteTest : public EngineLineTest, public ::testing::WithParamInterface<ItemWriteCase> {};

TEST_P(ItemWriteTest, SendsIdDataAndSum) {
    const ItemWriteCase& row = GetParam();
    // The two extra writes are the high and low byte of the sum.
    const size_t nDataWrites = row.vecData.size() + 2;
    // Answers go by the position of the write, because text alone is ambiguous here: in the first
    // case the id and the last data byte are both 0x02. Write 1 is the W, write 2 the id, and
    // write 2 + nDataWrites the low byte of the sum, the only later place for an acknowledgement.
    m_line.SetResponder([&, nWrites = size_t{0}](platform::CScriptedLine& line,
                                                 const platform::CScriptedLine::WriteRecord& record) mutable {
        ++nWrites;
        if (record.strBytes == "W" && nWrites == 1) {
            line.ArriveInMillis(2, "\r\n");
        } else if (nWrites == 2 || (nWrites == 2 + nDataWrites && row.bDataAcknowledged)) {
            line.ArriveInMillis(2, "\x06");
        } else if (record.strBytes == "\r\r\r\r") {
            line.ArriveInMillis(2, "\r\n%\r\n%\r\n%\r\n%");
        }
    });
    m_view.SetStepText("Restoring Calibration Information to Stalwart\n");
    OpenPort();
    const NvramItem& item = *m_engine.Items().FindById(row.nId);

    EXPECT_EQ(m_engine.WriteNvramItem(item, row.vecData.data(), static_cast<int>(row.vecData.size())),
              row.bDataAcknowledged);

    // The s suffix makes this a string; adding a char to a plain literal would move a pointer
    // instead.
    std::string strExpected = "W"s + static_cast<char>(row.nId);
    strExpected.append(row.vecData.begin(), row.vecData.end());
    strExpected += row.strSum;
    // Without the acknowledgement the engine sends four carriage returns in one write to get back
    // to the prompt. DataRefused thus makes 2 + 4 + 1 = 7 writes.
    if (!row.bDataAcknowledged) {
        strExpected += "\r\r\r\r";
    }
    EXPECT_EQ(m_line.Written(), strExpected);
    // One byte at a time.
    EXPECT_EQ(m_line.Writes().size(), 2 + nDataWrites + (row.bDataAcknowledged ? 0 : 1));
    // A refused item must leave the step text as it was, with no line claiming a restore.
    EXPECT_EQ(m_view.GetStepText(),
              "Restoring Calibration Information to Stalwart\n" +
                  (row.bDataAcknowledged ? "    " + std::string(item.name) + " restored to NVRAM.\n" : ""s));
}

std::vector<uint8_t> ExpertModeBytes() {
    std::vector<uint8_t> vecData(115);
    for (size_t i = 0; i < vecData.size(); ++i) {
        vecData[i] = static_cast<uint8_t>(0x80 + i);
    }
    return vecData;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Items, ItemWriteTest, ::testing::Values(
    ItemWriteCase{"SumCarriesIntoTheHighByte", 2, {0xFF, 0xFF, 0x02}, true, "\x02\x00"s},
    // 115 bytes from 0x80 on: 115 * 0x80 + 114 * 115 / 2 = 21275 = 0x531B.
    ItemWriteCase{"ExpertMode", 16, ExpertModeBytes(), true, "\x53\x1B"s},
    ItemWriteCase{"DataRefused", 10, {0x01, 0x02}, false, "\x00\x03"s}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

TEST_F(EngineLineTest, ItemRefusedAtItsIdSendsNoData) {
    // Only the W is answered. The id byte 0x02 has no entry and meets silence, so the engine must
    // give up before the first data byte.
    On("W", {"\r\n"});
    On("\r\r\r\r", {"\r\n%"});
    OpenPort();
    const uint8_t abData[] = {1, 2, 3};

    EXPECT_FALSE(m_engine.WriteNvramItem(*m_engine.Items().FindById(2), abData, 3));

    EXPECT_EQ(m_line.Written(), "W\x02\r\r\r\r"s);
}

// ---- setup recovery

constexpr const char* kFeatureHex = "0102030405060708090A0B0C0D0E0F10";

// The id line comes first, then the line that states the size or an error, then the data as hex
// pairs without spaces, and last the memory-mode prompt.
std::string ItemAnswer(const std::string& strId, const std::string& strSecond, const std::string& strData) {
    return strId + "\r\n" + strSecond + "\r\n" + strData + "\r\n%";
}

struct RecoveryCase {
    const char* pszName;
    std::string strFeatureAnswer;
    std::string strSerialAnswer;
    bool bRecovered;
    std::string strFile;
    // Shows how far the recovery got: when the feature data is refused, the serial number must not
    // be asked for at all.
    const char* pszLastWrite;
};

class RecoveryTest : public EngineLineTest, public ::testing::WithParamInterface<RecoveryCase> {};

// The two items are not equal: a missing serial number still counts as recovered, with the feature
// record alone in the file, while missing feature data fails. A serial number that is present but
// has the wrong size fails too, and then the feature data already received must not stay behind in
// a file.
TEST_P(RecoveryTest, KeepsFeatureDataAndSerialNumber) {
    const RecoveryCase& row = GetParam();
    // CB411 is the settings command for the 9600 baud set by the fixture.
    AnswerMemoryModeEntry("CB411\n", 'E');
    On("R", {":"});
    On("F\r", {row.strFeatureAnswer});
    On("11\r", {row.strSerialAnswer});

    EXPECT_EQ(m_engine.RecoverSetup(), row.bRecovered);

    EXPECT_EQ(Writes().back(), row.pszLastWrite);
    if (row.bRecovered) {
        EXPECT_FALSE(m_exit.Exited());
        std::ifstream file(m_app.m_strCalFilePath, std::ios::binary);
        // The test does not close the calibration file before reading it, so RecoverSetup must
        // have put its bytes on disk by the time it returns.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), row.strFile);
    } else {
        // The exit is recorded and does not end the test process, so the checks after it still
        // run.
        EXPECT_EQ(m_exit.Codes(), std::vector<uint32_t>{0});
        // Stops the test here if there is no box, since the next lines index the first one.
        ASSERT_EQ(m_user.Boxes().size(), 1u);
        EXPECT_EQ(m_user.Boxes()[0].request.strText,
                  "An error has occured while trying to recover the Stalwart's NVRAM.\nPlease run program again, "
                  "after exit.");
        EXPECT_EQ(m_user.Boxes()[0].request.icon, platform::BoxIcon::Error);
        EXPECT_FALSE(std::filesystem::exists(m_app.m_strCalFilePath));
    }
}

// Id 0x0F, length 0x10, sixteen data bytes and a closing zero, 19 bytes in all. Without the s
// suffix the string would end before that zero.
const std::string kFeatureRecord = "\x0F\x10\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x00"s;
const std::string kFeatureAnswer = ItemAnswer("F", "ITEM 16 BYTES", kFeatureHex);
// The pairs are the ASCII codes of "001234", which is how the six bytes appear in the expected
// file.
const std::string kSerialAnswer = ItemAnswer("11", "ITEM 6 BYTES", "303031323334");

// clang-format off
INSTANTIATE_TEST_SUITE_P(Answers, RecoveryTest, ::testing::Values(
    RecoveryCase{"BothItems", kFeatureAnswer, kSerialAnswer, true, kFeatureRecord + "\x11\x06" "001234" + '\0', "11\r"},
    RecoveryCase{"NoSerialNumberItem", kFeatureAnswer, "11\r\nERROR: NO SUCH ITEM\r\n%", true, kFeatureRecord, "11\r"},
    RecoveryCase{"FeatureDataMissing", "F\r\nERROR: NO SUCH ITEM\r\n%", kSerialAnswer, false, "", "F\r"},
    RecoveryCase{"FeatureDataOfFifteenBytes", ItemAnswer("F", "ITEM 15 BYTES", std::string(kFeatureHex).substr(0, 30)), kSerialAnswer, false, "", "F\r"},
    RecoveryCase{"PairsApartReadAsOneByte", ItemAnswer("F", "ITEM 16 BYTES", "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"), kSerialAnswer, false, "", "F\r"},
    RecoveryCase{"SerialNumberOfFiveBytes", kFeatureAnswer, ItemAnswer("11", "ITEM 5 BYTES", "3031323334"), false, "", "11\r"}),
    [](const auto& row) { return std::string(row.param.pszName); });
// clang-format on

TEST_F(EngineLineTest, RecoveryThatCannotEnterTheMemoryModeEndsWithTheSetupMessage) {
    AnswerMemoryModeEntry("CB411\n", 'E');
    // Replaces the prompt set one line above with silence, so the entry fails at its settings
    // command.
    On("CB411\n", {""});

    EXPECT_FALSE(m_engine.RecoverSetup());

    EXPECT_EQ(Writes().back(), "CB411\n");
    EXPECT_EQ(m_exit.Codes(), std::vector<uint32_t>{0});
    ASSERT_EQ(m_user.Boxes().size(), 1u);
    // The text differs from the one for failed items, so the user can tell a failed setup from a
    // failed recovery.
    EXPECT_EQ(m_user.Boxes()[0].request.strText,
              "An error has occured while trying to setup the Stalwart.\nPlease run program again, after exit.");
    EXPECT_FALSE(std::filesystem::exists(m_app.m_strCalFilePath));
}

}  // namespace
}  // namespace engine_test
