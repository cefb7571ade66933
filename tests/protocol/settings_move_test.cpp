/*
 * Runs a change of serial settings against a scripted instrument and checks the bytes sent, the
 * rate each write went out at, the verdict, and the state the port is left in. A move goes through
 * up to three steps in order: the settings command at the old rate, reopening the port at the
 * target settings, and the keep command CK. The form and the flags of SettingsMove leave steps out
 * or change how the command's answer counts. The responder chooses its reply by the bytes written,
 * so a row scripts the two answers separately.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "channel_fixture.h"
#include "protocol/settings_move.h"

namespace {

using platform::CScriptedLine;

// What the line carried: each write with the rate it went out at.
struct Sent {
    // Compared together with the rate, because the right bytes at the wrong rate would not reach a
    // real instrument.
    std::string strBytes;
    uint32_t nBaudRate;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& sent, std::ostream* pOut) { *pOut << '"' << sent.strBytes << "\"@" << sent.nBaudRate; }

constexpr const char* kGood = "\r\n>";
constexpr const char* kError = "\r\nERR 010: bad\r\n>";
// An empty reply makes the responder schedule nothing, so the channel meets silence, which gives
// command code 1.
constexpr const char* kSilent = "";

struct MoveCase {
    const char* pszName;
    uint32_t nFromRate;  // the instrument talks at it, the channel is open at it
    SettingsMove move;
    const char* pszCommandReply;
    const char* pszKeepReply;
    std::vector<Sent> vecSent;
    // The verdict on the settings command alone. A refused keep leaves it at 0 and shows only in
    // bMoved; a move that sends no command has 0 as well.
    int nCommandCode;
    bool bMoved;
    // Counts the callback's calls, one for each command sent, and silence counts too: a silent
    // command that ends the move gives 1.
    int nAnswersSeen;
    uint32_t nEndRate;  // the channel's rate at the end
    int nReopens;
};

void PrintTo(const MoveCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// Parity and stop bits are the same in every target, so the full command for 19200 is CB521: 5 for
// the rate, 2 for even, 1 for one stop bit.
SettingsMove Move(uint32_t nRate, SettingsCommandForm eForm = SettingsCommandForm::Full) {
    SettingsMove move;
    move.target = {"COM1", nRate, kParityEven, kStopBitsOne};
    move.eForm = eForm;
    return move;
}

// Takes the move by value and returns the changed copy, so a table row can set one flag by its
// member pointer within an expression.
SettingsMove With(SettingsMove move, bool SettingsMove::*pFlag, bool bValue) {
    move.*pFlag = bValue;
    return move;
}

// 300 baud has no code of its own, so with the skip set no settings command goes out. With
// reopening off as well, the keep is all that remains.
SettingsMove Uncoded() {
    SettingsMove move = With(Move(300), &SettingsMove::bSkipUncodedRate, true);
    move.bReopen = false;
    return move;
}

// clang-format off
const MoveCase kMoveCases[] = {
    // name, from, move, command's reply, keep's reply,
    //   sent, command's code, moved, answers seen, end rate, reopens
    {"FullFormKeptAtTheNewRate", 9600, Move(19200), kGood, kGood,
        {{"CB521\r", 9600}, {"CK\n", 19200}}, 0, true, 2, 19200, 1},
    {"BaudOnlyForm", 9600, Move(19200, SettingsCommandForm::BaudOnly), kGood, kGood,
        {{"B5\r", 9600}, {"CK\n", 19200}}, 0, true, 2, 19200, 1},
    {"NoCommandOnlyTheKeep", 9600, Move(9600, SettingsCommandForm::None), kSilent, kGood,
        {{"CK\n", 9600}}, 0, true, 1, 9600, 1},
    {"ARefusedCommandEndsTheMoveWhereItWas", 9600, Move(19200), kError, kGood,
        {{"CB521\r", 9600}}, 4, false, 1, 9600, 0},
    {"ASilentCommandEndsTheMove", 9600, Move(19200), kSilent, kGood,
        {{"CB521\r", 9600}}, 1, false, 1, 9600, 0},
    {"AnUndecidingCommandAnswerLeavesItToTheKeep", 9600,
        With(Move(19200), &SettingsMove::bCommandAnswerDecides, false), kError, kGood,
        {{"CB521\r", 9600}, {"CK\n", 19200}}, 4, true, 2, 19200, 1},
    {"AnUndecidingCommandAnswerAndNoKeepAnswer", 9600,
        With(Move(19200), &SettingsMove::bCommandAnswerDecides, false), kGood, kSilent,
        {{"CB521\r", 9600}, {"CK\n", 19200}}, 0, false, 2, 19200, 1},
    {"ARefusedKeep", 9600, Move(19200), kGood, kError,
        {{"CB521\r", 9600}, {"CK\n", 19200}}, 0, false, 2, 19200, 1},
    {"NoKeepForTheBootCode", 9600, With(Move(19200), &SettingsMove::bKeep, false), kGood, kError,
        {{"CB521\r", 9600}}, 0, true, 1, 19200, 1},
    {"WithoutReopenTheKeepGoesAtTheOldRate", 19200, With(Move(19200), &SettingsMove::bReopen, false), kGood, kGood,
        {{"CB521\r", 19200}, {"CK\n", 19200}}, 0, true, 2, 19200, 0},
    {"AnUncodedRateSkippedGetsOnlyTheKeep", 300, Uncoded(), kGood, kGood,
        {{"CK\n", 300}}, 0, true, 1, 300, 0},
    {"ACodedRateIsNotSkipped", 9600, With(Move(19200), &SettingsMove::bSkipUncodedRate, true), kGood, kGood,
        {{"CB521\r", 9600}, {"CK\n", 19200}}, 0, true, 2, 19200, 1},
    // Without the skip the default code goes out: 9600's.
    {"AnUncodedRateNotSkippedGoesOutAs9600", 9600, Move(300), kGood, kGood,
        {{"CB421\r", 9600}, {"CK\n", 300}}, 0, true, 2, 300, 1},
};
// clang-format on

class SettingsMoveTest : public ChannelFixture, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(SettingsMoveTest, SendsWhatTheMoveAsksForAndJudgesTheAnswers) {
    const MoveCase& c = GetParam();
    // The channel is reopened at the row's own rate, so that the first command goes out at the
    // rate the instrument is meant to talk at.
    m_channel.Close();
    m_channel.Open({kPortName, c.nFromRate, kParityEven, kStopBitsOne});
    m_line.SetResponder([&c](CScriptedLine& far, const CScriptedLine::WriteRecord& write) {
        const std::string strReply = write.strBytes == "CK\n" ? c.pszKeepReply : c.pszCommandReply;
        if (!strReply.empty()) {
            // The reply lands 20 ms of virtual time after the write it answers.
            far.ArriveAt(write.nAtMicros + 20000, strReply);
        }
    });
    // Taken after the test's own reopening, so the difference at the end counts only what the move
    // did.
    const int nOpensBefore = m_line.OpenCount();
    int nAnswersSeen = 0;
    const SettingsMoveResult result = MoveInstrumentSettings(m_channel, c.move, [&] { ++nAnswersSeen; });

    std::vector<Sent> vecSent;
    for (const CScriptedLine::WriteRecord& write : m_line.Writes()) {
        vecSent.push_back({write.strBytes, write.state.nBaudRate});
    }
    EXPECT_EQ(vecSent, c.vecSent);
    EXPECT_EQ(result.nCommandCode, c.nCommandCode);
    EXPECT_EQ(result.bMoved, c.bMoved);
    EXPECT_EQ(nAnswersSeen, c.nAnswersSeen);
    EXPECT_TRUE(m_line.IsOpen());
    // A move ended by its command must leave the port open at the old rate; one that fails at the
    // keep has already changed over and stays at the new rate.
    EXPECT_EQ(m_line.State().nBaudRate, c.nEndRate);
    EXPECT_EQ(m_line.State().nParity, kParityEven);
    EXPECT_EQ(m_line.OpenCount() - nOpensBefore, c.nReopens);
}

INSTANTIATE_TEST_SUITE_P(Moves, SettingsMoveTest, ::testing::ValuesIn(kMoveCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

// The None form gives empty text, not a default command. Odd parity is 3 and two stop bits are 2,
// hence CB832 for 115200.
TEST(SettingsCommandText, GivesEachFormAndNothingForNone) {
    const SerialSettings settings{"COM1", 115200, kParityOdd, kStopBitsTwo};
    EXPECT_EQ(SettingsCommandText(SettingsCommandForm::Full, settings), "CB832\r");
    EXPECT_EQ(SettingsCommandText(SettingsCommandForm::BaudOnly, settings), "B8\r");
    EXPECT_EQ(SettingsCommandText(SettingsCommandForm::None, settings), "");
}

}  // namespace
