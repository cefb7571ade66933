/*
 * Exercises a command channel against a scripted line: opening and closing, sending text, polling,
 * recognising the prompt and copying out the response. Most tests use the fixture, which has
 * already opened the channel on COM1; those that need another state close it first. Bytes are
 * queued on the line, Poll or Read moves them into the response buffer, and the copying calls
 * leave that buffer as it is.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "channel_fixture.h"
#include "platform/last_error.h"
#include "protocol/instrument_commands.h"

namespace {

using platform::CScriptedLine;

TEST_F(ChannelFixture, OpenAppliesTheSettingsWithEightDataBitsAndQueuesOf1024) {
    m_channel.Close();
    m_channel.Open({kPortName, 19200, kParityEven, kStopBitsTwo});
    EXPECT_TRUE(m_line.IsOpen());
    EXPECT_EQ(m_line.State().nBaudRate, 19200u);
    EXPECT_EQ(m_line.State().nParity, kParityEven);
    EXPECT_EQ(m_line.State().nStopBits, kStopBitsTwo);
    EXPECT_EQ(m_line.State().nByteSize, 8);
    EXPECT_EQ(m_line.InQueueSize(), 1024u);
    EXPECT_EQ(m_line.OutQueueSize(), 1024u);
    m_channel.Close();
    EXPECT_FALSE(m_line.IsOpen());
}

TEST(CommandChannelPortName, IsCutTo25Characters) {
    platform::CVirtualClock clock;
    platform::CClockScope scope(clock);
    CScriptedLine line(clock);
    const std::string strName = "PORT_NAME_OF_25_CHARACTER";
    ASSERT_EQ(strName.size(), 25u);
    line.BindAs(strName);
    {
        CCommandChannel channel;
        // Only the first 25 characters are bound, so the line opens only if the channel cuts the
        // longer name.
        channel.Open({strName + "S_AND_MORE", 9600, kParityNone, kStopBitsOne});
        EXPECT_TRUE(line.IsOpen());
        channel.Close();
    }
    platform::CPortMap::Instance().Unbind(strName);
}

TEST_F(ChannelFixture, DestroyingTheChannelClosesItsPort) {
    {
        CCommandChannel channel;
        // The fixture's channel uses the same port and is closed first, so the port's state here
        // depends on the local channel alone.
        m_channel.Close();
        channel.Open({kPortName, 9600, kParityNone, kStopBitsOne});
        EXPECT_TRUE(m_line.IsOpen());
    }
    EXPECT_FALSE(m_line.IsOpen());
}

TEST_F(ChannelFixture, PortThatDidNotOpenGivesAnEmptyAnswer) {
    m_channel.Close();
    m_line.Fail(CScriptedLine::Operation::Open, platform::ERROR_FILE_NOT_FOUND);
    m_channel.Open({kPortName, 9600, kParityNone, kStopBitsOne});
    EXPECT_FALSE(m_line.IsOpen());
    m_line.ArriveInMillis(10, "Halvard Sonics\r\n>");
    EXPECT_FALSE(m_channel.SendBreak());
    // SendString reports success even though the port is not open, while SendBreak reports
    // failure. The empty Writes and Breaks below show that neither reached the line.
    EXPECT_TRUE(m_channel.SendString(kCmdQuerySettings));
    EXPECT_EQ(m_channel.Read(CCommandChannel::kReadWakeup, false), 0);
    EXPECT_EQ(m_channel.Validate(false), 1);
    EXPECT_TRUE(m_line.Writes().empty());
    EXPECT_TRUE(m_line.Breaks().empty());
}

TEST_F(ChannelFixture, SendTextLimitIs1023Bytes) {
    const std::string strLongest(1023, 'x');
    EXPECT_TRUE(m_channel.SendText(strLongest.c_str(), 1023));
    EXPECT_EQ(m_line.Written(), strLongest);
    m_line.ClearWrites();

    // At 9600 8N1 a byte takes 10 bits, so 1023 bytes need about 1066 ms and 2000 ms is enough.
    m_clock.AdvanceMillis(2000);  // the output queue has drained
    const std::string strTooLong(1024, 'y');
    EXPECT_FALSE(m_channel.SendText(strTooLong.c_str(), 1024));
    // Length 0 stands for the text's own length, here 1024, so this is refused for the same reason
    // as the call before.
    EXPECT_FALSE(m_channel.SendText(strTooLong.c_str(), 0));
    EXPECT_FALSE(m_channel.SendText(strTooLong.c_str(), -1));
    EXPECT_FALSE(m_channel.SendString(strTooLong));
    EXPECT_TRUE(m_line.Writes().empty());

    EXPECT_TRUE(m_channel.SendString(strLongest));
    EXPECT_EQ(m_line.Written(), strLongest);
}

TEST_F(ChannelFixture, SendTextLengthZeroMeansTheTextsOwnLength) {
    EXPECT_TRUE(m_channel.SendText(kCmdKeepSettings));
    EXPECT_TRUE(m_channel.SendText("PS0\nPS3\n", 4));
    // The boot-code probe carries a NUL, so only an explicit length sends it whole.
    EXPECT_TRUE(m_channel.SendText(kCmdBootProbe.data(), static_cast<int>(kCmdBootProbe.size())));
    // The 9 bytes are "CK\n", the first 4 of the second text and the two-byte probe. The length is
    // given so that the expected string keeps its final NUL.
    EXPECT_EQ(m_line.Written(), std::string("CK\nPS0\n\r\0", 9));
}

TEST_F(ChannelFixture, PollTakesOnlyWhatHasArrived) {
    // Poll returns 1 when nothing came, 3 when bytes came without a prompt, 0 when it stopped at a
    // prompt and 5 when the buffer is full.
    EXPECT_EQ(m_channel.Poll(), 1);
    m_line.ArriveInMillis(0, "ab");
    EXPECT_EQ(m_channel.Poll(), 3);
    EXPECT_EQ(m_channel.Poll(), 1);
    m_line.ArriveInMillis(0, ">x>y");
    EXPECT_EQ(m_channel.Poll(), 0);  // stops at the first prompt
    EXPECT_EQ(m_channel.GetResponseCount(), 3);
    // What was left is "x>y": this poll takes "x>" and the next one takes "y".
    EXPECT_EQ(m_channel.Poll(), 0);
    EXPECT_EQ(m_channel.Poll(), 3);
    std::string strResponse;
    m_channel.GetResponse(strResponse);
    EXPECT_EQ(strResponse, "ab>x>y");
    EXPECT_EQ(m_clock.NowMillis(), 0u);

    m_channel.ResetResponse();
    EXPECT_EQ(m_channel.GetResponseCount(), 0);
    EXPECT_EQ(m_channel.Poll(), 1);
}

TEST_F(ChannelFixture, PollStopsAtTheFullBuffer) {
    m_line.ArriveInMillis(0, std::string(1000, 'a'));
    EXPECT_EQ(m_channel.Poll(), 3);
    m_line.ArriveInMillis(0, std::string(30, 'b'));
    // The buffer takes 1023 characters: 1000 are there, 23 of the 30 fit and 7 stay on the line,
    // where a further poll leaves them.
    EXPECT_EQ(m_channel.Poll(), 5);
    EXPECT_EQ(m_channel.GetResponseCount(), 1023);
    EXPECT_EQ(m_line.PendingInput(), 7u);
    EXPECT_EQ(m_channel.Poll(), 5);
    EXPECT_EQ(m_line.PendingInput(), 7u);
}

struct PromptCase {
    const char* pszPrompt;
    const char* pszResponse;
    bool bAtEnd;
};

// GoogleTest finds this by argument type and uses it to describe a failing row instead of dumping
// the struct's bytes.
void PrintTo(const PromptCase& c, std::ostream* pOut) {
    *pOut << '"' << c.pszPrompt << "\" at the end of \"" << c.pszResponse << '"';
}

class PromptAtEndTest : public ChannelFixture, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptAtEndTest, ComparesTheTailWithThePrompt) {
    m_channel.SetPrompt(GetParam().pszPrompt);
    EXPECT_STREQ(m_channel.GetPrompt(), GetParam().pszPrompt);
    Answer(GetParam().pszResponse);
    EXPECT_EQ(m_channel.PromptAtEnd(), GetParam().bAtEnd);
}

// "K>" is shorter than its prompt, so the comparison must not start before the response. An empty
// prompt is expected not to match.
INSTANTIATE_TEST_SUITE_P(Prompts, PromptAtEndTest,
                         ::testing::Values(PromptCase{">", "abc>", true}, PromptCase{">", ">", true},
                                           PromptCase{">", "a>b", false}, PromptCase{">", "", false},
                                           PromptCase{"OK>", "xxOK>", true}, PromptCase{"OK>", "K>", false},
                                           PromptCase{"OK>", "OK>x", false}, PromptCase{"", "abc", false}));

TEST_F(ChannelFixture, PromptFromASingleCharacterServesReadsAndPolls) {
    m_channel.SetPrompt('%');
    EXPECT_STREQ(m_channel.GetPrompt(), "%");
    // The new prompt replaces the default, so ">" is read as ordinary text and the poll goes on to
    // "%".
    m_line.ArriveInMillis(0, "ab>%");
    EXPECT_EQ(m_channel.Poll(), 0);
    EXPECT_EQ(m_channel.GetResponseCount(), 4);
}

TEST_F(ChannelFixture, CopiesOfTheResponseUpToThePrompt) {
    Answer("ab>cd>");
    char szOut[CCommandChannel::kResponseBufferSize];
    EXPECT_EQ(m_channel.CopyResponseToPrompt(szOut, sizeof szOut), 3);
    EXPECT_STREQ(szOut, "ab>");
    std::string strOut = "stale";
    EXPECT_EQ(m_channel.GetResponseToPrompt(strOut), 3);
    EXPECT_EQ(strOut, "ab>");
    EXPECT_EQ(m_channel.CopyResponse(szOut, sizeof szOut), 6);
    EXPECT_STREQ(szOut, "ab>cd>");

    // A small buffer is filled, never overrun.
    char szSmall[4] = {'.', '.', '.', '#'};
    // Size 3 holds two characters and the terminator; the '#' behind them must survive.
    EXPECT_EQ(m_channel.CopyResponseToPrompt(szSmall, 3), 2);
    EXPECT_STREQ(szSmall, "ab");
    EXPECT_EQ(szSmall[3], '#');
    EXPECT_EQ(m_channel.CopyResponse(szSmall, 3), 2);
    EXPECT_EQ(szSmall[3], '#');

    Answer("no prompt");
    // Without a prompt nothing is copied, rather than the whole response, and the caller's old
    // content is still cleared.
    EXPECT_EQ(m_channel.CopyResponseToPrompt(szOut, sizeof szOut), 0);
    EXPECT_STREQ(szOut, "");
    EXPECT_EQ(m_channel.GetResponseToPrompt(strOut), 0);
    EXPECT_EQ(strOut, "");

    Answer("");
    EXPECT_EQ(m_channel.GetResponse(strOut), 0);
    EXPECT_EQ(strOut, "");
    EXPECT_EQ(m_channel.CopyResponse(szOut, sizeof szOut), 0);
    EXPECT_STREQ(szOut, "");
}

TEST_F(ChannelFixture, FullResponseFitsTheCallersBuffer) {
    const std::string strAnswer = std::string(1022, 'a') + ">";
    Answer(strAnswer);
    ASSERT_EQ(m_channel.GetResponseCount(), 1023);
    // The extra element holds a guard: 1023 characters and their terminator must fit into
    // kResponseBufferSize without touching it.
    char szOut[CCommandChannel::kResponseBufferSize + 1];
    szOut[CCommandChannel::kResponseBufferSize] = '#';
    EXPECT_EQ(m_channel.CopyResponseToPrompt(szOut, CCommandChannel::kResponseBufferSize), 1023);
    EXPECT_EQ(std::string(szOut), strAnswer);
    EXPECT_EQ(szOut[CCommandChannel::kResponseBufferSize], '#');
    EXPECT_EQ(m_channel.CopyResponse(szOut, CCommandChannel::kResponseBufferSize), 1023);
    EXPECT_EQ(szOut[CCommandChannel::kResponseBufferSize], '#');
}

}  // namespace
