// The transform backup file: its form, the question about a file an
// incomplete upgrade left, and a matrix that cannot be read whole.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <vector>

#include "support/identify_fixture.h"
#include "sim/matrix.h"
#include "backup/capture_archive.h"

namespace identify_test {
namespace {

// The same message covers every failure at the matrix, including a unit that is still answering
// but whose rows cannot be used.
constexpr const char* kLostConnection = "Unable to download firmware\nLost connection to ADCP";
constexpr const char* kQuestion =
    "A temporary instrument transformation data file from an incomplete upgrade was found.\n\nUse this data?\n"
    "    Yes if an upgrade just failed.\n    No  for a file with old data.\n";
// Holds control bytes, a CRLF and no final newline, so any rewriting of the file as text would
// show in the comparison. The blank after \x02 also ends the escape, as a following hex digit
// would become part of it.
constexpr const char* kOldFile = "old matrix line one\n\x01\x02 and bytes\r\nno line end";

class MatrixFileTest : public IdentifyTest {
protected:
    void ConnectWithMatrix(const SimMatrix& matrix, const Overrides& vecOverrides = {}) {
        Connect("stalwart-16.30", vecOverrides);
        // Replaced after Connect() has set up the instrument and before the read, so that the
        // unit's answer to "PS3" carries the test's values.
        Instrument().State().matrix = matrix;
    }
    void ExpectQuestionOnce() {
        // A failed ASSERT leaves only this helper, keeping the lines below from indexing an empty
        // list; the calling test goes on with its own checks.
        ASSERT_EQ(User().Boxes().size(), 1u);
        // The test's leftover file comes without a record of whose it is.
        EXPECT_EQ(User().Boxes()[0].request.strText, std::string(kQuestion) + kUnknownOriginText);
        EXPECT_EQ(User().Boxes()[0].request.icon, platform::BoxIcon::Question);
        EXPECT_EQ(User().Boxes()[0].request.buttons, platform::BoxButtons::YesNo);
    }
};

// A line is four fields of eight characters, three blanks between them and the newline: 32 + 3 + 1
// = 36 bytes.
TEST_F(MatrixFileTest, WithoutAFileTheMatrixIsWrittenInFourLinesOf36Bytes) {
    ConnectWithMatrix(NominalMatrix());
    EXPECT_EQ(ReadConfiguration(), "");
    EXPECT_TRUE(User().Boxes().empty());
    EXPECT_EQ(ReadFile(XformFilePath()), kNominalMatrixFile);
}

TEST_F(MatrixFileTest, EachLineHoldsTheUnitsOwnValues) {
    Connect("stalwart-16.30");
    const SimMatrix matrix = Instrument().State().matrix;
    // Guards the test itself: if the profile held the nominal matrix, a writer with fixed values
    // could pass unnoticed.
    ASSERT_NE(matrix, NominalMatrix());
    EXPECT_EQ(ReadConfiguration(), "");

    std::istringstream file(ReadFile(XformFilePath()));
    std::string strLine;
    for (const auto& row : matrix) {
        ASSERT_TRUE(std::getline(file, strLine));
        // getline drops the newline, so it is added back before comparing with the 36 bytes in the
        // file.
        EXPECT_EQ(strLine.size() + 1, 36u) << strLine;
        std::istringstream values(strLine);
        std::array<int32_t, 4> read{};
        values >> read[0] >> read[1] >> read[2] >> read[3];
        EXPECT_EQ(read, row);
    }
    // Nothing may follow the fourth row.
    EXPECT_FALSE(std::getline(file, strLine));
}

TEST_F(MatrixFileTest, ANineDigitValueWidensItsField) {
    SimMatrix matrix = NominalMatrix();
    // Second row, third value. The field grows from eight to nine characters and the line from 36
    // to 37 bytes; no digit is cut off and the blank before it stays.
    matrix[1][2] = 123456789;
    ConnectWithMatrix(matrix);
    EXPECT_EQ(ReadConfiguration(), "");
    std::istringstream file(ReadFile(XformFilePath()));
    std::string strLine;
    // The first line is read only to be passed over; the changed value is on the second.
    std::getline(file, strLine);
    std::getline(file, strLine);
    EXPECT_EQ(strLine + "\n", "       0        0 123456789    23952\n");
    EXPECT_EQ(strLine.size() + 1, 37u);
}

TEST_F(MatrixFileTest, YesKeepsTheLeftoverFileByteForByteAndTheUnitIsNotAsked) {
    ConnectWithMatrix(NominalMatrix());
    WriteFile(XformFilePath(), kOldFile);
    // The answer has to be scripted before the read, because the question comes up while
    // ReadConfiguration() is running.
    User().AnswerBox("A temporary instrument transformation", platform::BoxAnswer::Yes);

    EXPECT_EQ(ReadConfiguration(), "");

    ExpectQuestionOnce();
    EXPECT_EQ(ReadFile(XformFilePath()), kOldFile);
    // The kept file takes the place of the unit's matrix, so no "PS3" goes out.
    EXPECT_FALSE(Received("PS3"));
}

TEST_F(MatrixFileTest, NoReplacesTheLeftoverFileWithTheUnitsMatrix) {
    ConnectWithMatrix(NominalMatrix());
    WriteFile(XformFilePath(), kOldFile);
    User().AnswerBox("A temporary instrument transformation", platform::BoxAnswer::No);

    EXPECT_EQ(ReadConfiguration(), "");

    ExpectQuestionOnce();
    EXPECT_EQ(ReadFile(XformFilePath()), kNominalMatrixFile);
    EXPECT_TRUE(Received("PS3"));
    // No earlier run archived a file without a record: the archive keeps it
    // before it goes, in case "No" was the wrong answer.
    const std::vector<ArchivedSet> vecSets = CCaptureArchive().List();
    ASSERT_EQ(vecSets.size(), 1u);
    EXPECT_TRUE(vecSets[0].bHasMatrix);
    EXPECT_EQ(ReadFile(vecSets[0].strFolder + "/halvard_xform.tmp"), kOldFile);
}

// The verdict on the unit comes before the question about the file, so a refusal must neither ask
// nor touch data that an earlier upgrade may still need.
TEST_F(MatrixFileTest, ARefusedUnitLeavesTheLeftoverFileAloneWithoutAQuestion) {
    Connect("golden");
    WriteFile(XformFilePath(), kOldFile);
    EXPECT_NE(ReadConfiguration(), "");
    EXPECT_TRUE(User().Boxes().empty());
    EXPECT_EQ(ReadFile(XformFilePath()), kOldFile);
}

TEST_F(MatrixFileTest, AUnitThatFallsSilentAtTheMatrixLeavesNoFileAndFailsTheRead) {
    // The override cuts the unit's power when "PS3" arrives, after the configuration has been read
    // and accepted.
    ConnectWithMatrix(NominalMatrix(), {{"power_at", "PS3"}});
    WriteFile(XformFilePath(), kOldFile);
    // Only "No" leads to the unit being asked; with "Yes" the silent matrix would never be met.
    User().AnswerBox("A temporary instrument transformation", platform::BoxAnswer::No);

    EXPECT_EQ(ReadConfiguration(), kLostConnection);

    EXPECT_TRUE(Received("PS3"));
    // The old file has gone and no partly written one stands in its place.
    EXPECT_FALSE(Exists(XformFilePath()));
    // The wait for the header line ends after its bound of line reads.
    EXPECT_LE(m_clock.NowMillis(), 30'000u + CSystemConfiguration::kMatrixHeaderLineLimit * 2 * 2000u);
}

TEST_F(MatrixFileTest, AFileThatCannotBeCreatedFailsTheRead) {
    ConnectWithMatrix(NominalMatrix());
    std::filesystem::create_directory(XformFilePath());  // not a file of ours: neither read nor replaced
    EXPECT_EQ(ReadConfiguration(), kLostConnection);
    EXPECT_TRUE(User().Boxes().empty());
    EXPECT_TRUE(std::filesystem::is_directory(XformFilePath()));
}

struct UnreadableMatrix {
    const char* pszName;
    // The unit's complete answer to "PS3", header and line ends included.
    std::string strAnswer;
};

void PrintTo(const UnreadableMatrix& c, std::ostream* pStream) { *pStream << c.pszName; }

// Puts line ends between the rows but none after the last, and no prompt, so the answer simply
// stops. Comparing i + 1 with the size avoids size() - 1, which would wrap round for an empty
// list.
std::string WithoutLineEnd(std::vector<std::string> vecRows) {
    std::string strAnswer = "\r\nInstrument Transformation Matrix (Down):    Q14:\r\n";
    for (size_t i = 0; i < vecRows.size(); ++i) {
        strAnswer += vecRows[i] + (i + 1 < vecRows.size() ? "\r\n" : "");
    }
    return strAnswer;
}

// Most rows spoil one part of an otherwise nominal answer, so the failure can be traced to that
// part. 99999999999 is made of valid digits but does not fit the 32-bit values of the matrix.
const UnreadableMatrix kUnreadable[] = {
    {"RowOfFortyCharacters", MatrixAnswer({kNominalRows[0], kNominalRows[1], std::string(40, '1'), kNominalRows[3]})},
    {"RowOfThreeValues", MatrixAnswer({kNominalRows[0], MatrixRowLine("1 2 3"), kNominalRows[2], kNominalRows[3]})},
    {"RowOfWords", MatrixAnswer({kNominalRows[0], kNominalRows[1], kNominalRows[2], MatrixRowLine("a b c d")})},
    {"ValueBeyondAnInteger",
     MatrixAnswer({kNominalRows[0], MatrixRowLine("1 2 3 99999999999"), kNominalRows[2], kNominalRows[3]})},
    {"ThreeRowsOnly", MatrixAnswer({kNominalRows[0], kNominalRows[1], kNominalRows[2]})},
    // The last value may be cut short by the silence: 16936 read as 169.
    {"LastRowCutBySilence",
     WithoutLineEnd({kNominalRows[0], kNominalRows[1], kNominalRows[2], MatrixRowLine(" 16936  16936 -16936 -169")})},
    {"NoHeaderLine",
     [] {
         std::string str;
         // Sixty ended lines and a prompt, none of them the header, so the unit is answering but
         // the matrix never begins.
         for (int i = 0; i < 60; ++i) str += "Beam " + std::to_string(i) + "\r\n";
         return str + ">";
     }()},
};

class UnreadableMatrixTest : public IdentifyTest, public ::testing::WithParamInterface<UnreadableMatrix> {};

TEST_P(UnreadableMatrixTest, WritesNoFileAndFailsTheRead) {
    ScriptedAnswers answers;
    answers.strBanner = kRunningBanner;
    // This serial number and version pass the eligibility rules, so the read gets as far as asking
    // for the matrix.
    answers.mapAnswers["PS0\n"] = ConfigurationAnswer({"    Instrument S/N:  2240", "    CPU Firmware:  16.30 [0]"});
    answers.mapAnswers["PS3\n"] = GetParam().strAnswer;
    ConnectScripted(answers);

    EXPECT_EQ(ReadConfiguration(), kLostConnection);
    // "PS3" is sent once: an unreadable answer fails the read without a second try.
    EXPECT_EQ(m_line.Written(), "PS0\nPS0\nPS3\n");
    // Holds even where the first three rows were good, so a matrix is saved whole or not at all.
    EXPECT_FALSE(Exists(XformFilePath()));
    EXPECT_FALSE(m_line.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Answers, UnreadableMatrixTest, ::testing::ValuesIn(kUnreadable),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
}  // namespace identify_test
