/*
 * Scripts an instrument's reply on a virtual serial line and checks where a line-by-line search
 * for a mark stops: at the marked line, at the line limit, or when the callback returns false. The
 * table rows share one test body, which opens the port, schedules the bytes, searches, and then
 * reads one line more. That extra read shows that nothing behind the stopping point was consumed.
 * The last test leaves the callback out.
 */
#include "protocol/reply_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/scripted_line.h"
#include "serial/serial.h"
#include "support/test_world.h"

namespace {

struct MarkCase {
    const char* pszName;
    const char* pszArriving;  // the whole reply, 10 ms after the start
    const char* pszMark;
    int nLineLimit;
    // The callback stores a line before it compares the count, so the count is at least 1 and a 0
    // here can't match.
    size_t nStopAfter;  // the lines without the mark after which the reading is ended; 0: never
    bool bFound;
    const char* pszLine;  // the buffer at the end
    // The lines handed to the callback. The marked line is not among them, but the line that uses
    // up the limit is: a limit of 3 over a, b, c, d gives a, b, c.
    std::vector<std::string> vecSeen;
    const char* pszNextLine;  // what a read after it gets
};

void PrintTo(const MarkCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// clang-format off
const MarkCase kMarkCases[] = {
    {"TheMarkEndsTheReading", "PS0\r\n S/N: 7\r\n CPU Firmware:  16.30\r\nnext\r\n", "CPU Firmware", 10, 0,
        true, " CPU Firmware:  16.30", {"PS0", " S/N: 7"}, "next"},
    {"TheMarkAnywhereInTheLine", "one\r\nxx>yy\r\nthree\r\n", ">", 10, 0,
        true, "xx>yy", {"one"}, "three"},
    {"AMarkOnTheFirstLine", ">\r\nrest\r\n", ">", 10, 0,
        true, ">", {}, "rest"},
    // A prompt that no line end follows is read when the line falls silent.
    {"APromptWithoutLineEndCounts", "one\r\n>", ">", 10, 0,
        true, ">", {"one"}, ""},
    {"TheLimitEndsTheReadingAtItsLastLine", "a\r\nb\r\nc\r\nd\r\n>\r\n", ">", 3, 0,
        false, "c", {"a", "b", "c"}, "d"},
    {"SilenceCountsAsLinesUpToTheLimit", "", ">", 2, 0,
        false, "", {"", ""}, ""},
    {"TheCallerEndsTheReading", "a\r\nb\r\nc\r\n>\r\n", ">", 10, 2,
        false, "b", {"a", "b"}, "c"},
    {"NoLimitReadsNothing", "a\r\n>\r\n", ">", 0, 0,
        false, "untouched", {}, "a"},
};
// clang-format on

class ReplyLinesTest : public ::testing::TestWithParam<MarkCase> {
protected:
    ReplyLinesTest() {
        m_clock.SetLimitMicros(60'000'000);
        m_line.BindAs("COM3");
        m_serial.SetPortName("COM3");
    }

    CTestWorld m_world;
    // Members are built in the order of declaration, so m_world has to stay above this reference
    // and m_line, which both need its clock.
    platform::CVirtualClock& m_clock = m_world.Clock();
    platform::CScriptedLine m_line{m_clock};
    CSerial m_serial;
};

TEST_P(ReplyLinesTest, ReadsUpToTheMarkTheLimitOrTheCallersEnd) {
    const MarkCase& c = GetParam();
    ASSERT_EQ(m_serial.Open(), 1);
    m_line.ArriveInMillis(10, c.pszArriving);
    // The preset text shows whether the buffer was written at all: with a limit of 0 it must still
    // be there.
    char szLine[64] = "untouched";
    std::vector<std::string> vecSeen;
    const bool bFound =
        ReadLinesUntilMark(m_serial, szLine, sizeof szLine, c.pszMark, c.nLineLimit, [&](const char* pszOther) {
            vecSeen.emplace_back(pszOther);
            return vecSeen.size() != c.nStopAfter;
        });
    EXPECT_EQ(bFound, c.bFound);
    EXPECT_STREQ(szLine, c.pszLine);
    EXPECT_EQ(vecSeen, c.vecSeen);
    char szNext[64];
    m_serial.ReadLine(szNext, sizeof szNext);
    EXPECT_STREQ(szNext, c.pszNextLine);
    m_serial.Close();
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyLinesTest, ::testing::ValuesIn(kMarkCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST(ReplyLines, WithoutACallerTheLimitAloneEndsTheReading) {
    CTestWorld world;
    world.Clock().SetLimitMicros(60'000'000);
    platform::CScriptedLine line{world.Clock()};
    line.BindAs("COM3");
    CSerial serial;
    serial.SetPortName("COM3");
    ASSERT_EQ(serial.Open(), 1);
    line.ArriveInMillis(10, "a\r\nb\r\n>\r\n");
    char szLine[8] = {};
    EXPECT_TRUE(ReadLinesUntilMark(serial, szLine, sizeof szLine, ">", 3));
    line.ArriveInMillis(10, "a\r\nb\r\n>\r\n");
    // The first call took all three lines, the mark on the third being still within a limit of 3.
    // With a limit of 2 the same bytes end at b, one line before the mark.
    EXPECT_FALSE(ReadLinesUntilMark(serial, szLine, sizeof szLine, ">", 2));
    EXPECT_STREQ(szLine, "b");
    serial.Close();
}

}  // namespace
