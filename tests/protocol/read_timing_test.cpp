/*
 * Checks when CCommandChannel::Read returns and what it has collected by then, to the millisecond.
 * A test schedules bytes on the scripted line, notes the time, reads, and compares the elapsed
 * time and the count. A read waits up to a first time-out for the first byte, then up to an
 * inter-character time-out for each further one, or for 100 ms of quiet after a closing prompt.
 * Two clocks defined here disturb a read: one changes the time of day under it, the other wakes it
 * late.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "channel_fixture.h"
#include "platform/stop_signals.h"

namespace {

// One scheduled answer and the outcome expected of the read, with all times counted from the start
// of that read.
struct ReadCase {
    const char* pszName;
    int nType;
    const char* pszBytes;  // arriving one every nGapMillis, the first at nFirstMillis
    uint64_t nFirstMillis;
    uint64_t nGapMillis;
    uint64_t nReturnMillis;
    // Also the length of the prefix of pszBytes that the response must hold, so a cut answer needs
    // no text of its own.
    int nCount;
};

// The channel blocks on its port, so every arrival is seen as it comes and
// the times are exact.
const ReadCase kReadCases[] = {
    {"PromptThenQuietEndsAfter100", CCommandChannel::kReadCommand, "ab>", 880, 10, 1000, 3},
    {"PromptQuietIsTheSameForWakeup", CCommandChannel::kReadWakeup, "ab>", 880, 10, 1000, 3},
    {"NoPromptCommandEndsAfterInter100", CCommandChannel::kReadCommand, "abc", 880, 10, 1000, 3},
    {"NoPromptKeepEndsAfterInter1500", CCommandChannel::kReadKeep, "abc", 880, 10, 2400, 3},
    {"PromptInsideIsNotTheEnd", CCommandChannel::kReadKeep, "a>b", 880, 10, 2400, 3},
    {"SilentWakeupCostsFirst3000", CCommandChannel::kReadWakeup, "", 0, 0, 3000, 0},
    {"SilentCommandCostsFirst1000", CCommandChannel::kReadCommand, "", 0, 0, 1000, 0},
    {"UnknownTypeUsesCommandPair", 7, "", 0, 0, 1000, 0},
    {"NegativeTypeUsesCommandPair", -1, "abc", 880, 10, 1000, 3},
    {"FirstCharacterAfterFirstTimeoutIsMissed", CCommandChannel::kReadCommand, "a", 1050, 0, 1000, 0},
    {"GapsBelowInterKeepTheAnswerGoing", CCommandChannel::kReadCommand, "abcde", 100, 80, 520, 5},
    {"GapAboveInterEndsTheAnswer", CCommandChannel::kReadCommand, "ab", 100, 150, 200, 1},
};

// Lets googletest print a failing row by its name.
void PrintTo(const ReadCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// ChannelFixture is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReadTimingTest : public ChannelFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTimingTest, ReturnsAtTheExactVirtualTime) {
    const ReadCase& c = GetParam();
    // For "abcde" from 100 with gaps of 80, the last byte comes at 420 and the quiet of 100 ends
    // the read at 520. For "ab" with a gap of 150, the read gives up at 200, before "b" comes at
    // 250, and returns 1.
    m_line.ArriveSpaced(c.nFirstMillis, c.nGapMillis, c.pszBytes);
    const uint64_t nStart = m_clock.NowMillis();
    EXPECT_EQ(m_channel.Read(c.nType, false), c.nCount);
    EXPECT_EQ(m_clock.NowMillis() - nStart, c.nReturnMillis);
    EXPECT_EQ(m_channel.GetResponseCount(), c.nCount);
    std::string strResponse;
    m_channel.GetResponse(strResponse);
    EXPECT_EQ(strResponse, std::string(c.pszBytes).substr(0, c.nCount));
}

// The row names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Reads, ReadTimingTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(ChannelFixture, SilentWakeupAfterBreakIsAnEmptyAnswer) {
    EXPECT_TRUE(m_channel.SendBreak());
    ASSERT_EQ(m_line.Breaks().size(), 1u);
    EXPECT_EQ(m_line.Breaks()[0].nLengthMicros, 300'000u);
    // Taken after the break, so that the 3000 ms below cover the read alone.
    const uint64_t nStart = m_clock.NowMillis();
    EXPECT_EQ(m_channel.Read(CCommandChannel::kReadWakeup, false), 0);
    EXPECT_EQ(m_clock.NowMillis() - nStart, 3000u);
    // Validate gives 1 when nothing came at all.
    EXPECT_EQ(m_channel.Validate(false), 1);
}

TEST_F(ChannelFixture, CharactersOffAnyPollingGridAreSeenAsTheyCome) {
    // ArriveAt takes microseconds, unlike ArriveInMillis. The 52 ms between the two bytes stay
    // below the inter-character limit of 100, and 953 plus 100 gives the 1053 expected below.
    m_line.ArriveAt(901'000, "a");
    m_line.ArriveAt(953'000, "b");
    m_channel.Read(CCommandChannel::kReadCommand, false);
    // No 50 ms or 5 ms grid: the quiet after "b" ends the read.
    EXPECT_EQ(m_clock.NowMillis(), 1053u);
    EXPECT_EQ(m_channel.GetResponseCount(), 2);
}

TEST_F(ChannelFixture, StopAtPromptReturnsAtThePromptAndLeavesTheRest) {
    m_line.ArriveSpaced(880, 10, "ab>cd");
    m_channel.Read(CCommandChannel::kReadCommand, true);
    // The prompt is the third byte, at 880 + 2 * 10. With the stop flag set, the read returns
    // there without the 100 ms of quiet, and "cd" is not part of the response.
    EXPECT_EQ(m_clock.NowMillis(), 900u);
    EXPECT_EQ(m_channel.GetResponseCount(), 3);
    EXPECT_EQ(m_channel.Validate(true), 0);
}

TEST_F(ChannelFixture, ReadStartsAFreshResponse) {
    // Leaves a complete answer in the channel, which the next read must drop; otherwise the
    // response would be "old>new>".
    Answer("old>");
    m_line.ArriveInMillis(0, "new>");
    m_channel.Read(CCommandChannel::kReadCommand, false);
    std::string strResponse;
    m_channel.GetResponse(strResponse);
    EXPECT_EQ(strResponse, "new>");
}

TEST_F(ChannelFixture, LongAnswerStopsAtTheFullBuffer) {
    const std::string strAnswer(1500, 'a');
    m_line.ArriveSpaced(0, 1, strAnswer);
    // At one byte per millisecond no silence ends this read; the limit of 1023 characters does.
    EXPECT_EQ(m_channel.Read(CCommandChannel::kReadCommand, false), 1023);
    EXPECT_EQ(m_channel.Validate(true), 5);
    // The unread 477 bytes may have arrived or still be on their way, so both counts are added.
    EXPECT_EQ(m_line.PendingInput() + m_line.FutureInput(), 1500u - 1023u);
}

TEST_F(ChannelFixture, ReplacedTimeoutPairsGovernTheirReads) {
    m_channel.SetCommandTimeouts(200, 30);
    m_channel.SetKeepTimeouts(2000, 2100);
    m_channel.SetWakeupTimeouts(400, 60);
    int32_t nFirst = 0;
    int32_t nInter = 0;
    m_channel.GetKeepTimeouts(nFirst, nInter);
    EXPECT_EQ(nFirst, 2000);
    EXPECT_EQ(nInter, 2100);
    m_channel.GetCommandTimeouts(nFirst, nInter);
    EXPECT_EQ(nFirst, 200);
    EXPECT_EQ(nInter, 30);

    uint64_t nStart = m_clock.NowMillis();
    m_channel.Read(CCommandChannel::kReadCommand, false);
    EXPECT_EQ(m_clock.NowMillis() - nStart, 200u);

    nStart = m_clock.NowMillis();
    m_line.ArriveInMillis(100, "a");
    m_channel.Read(CCommandChannel::kReadWakeup, false);
    // The byte at 100 starts the inter-character limit of 60, which ends the read at 160, long
    // before the first time-out of 400.
    EXPECT_EQ(m_clock.NowMillis() - nStart, 160u);

    nStart = m_clock.NowMillis();
    m_channel.Read(CCommandChannel::kReadKeep, false);
    // Nothing arrives, so the first time-out alone counts, even though the inter-character one is
    // longer here.
    EXPECT_EQ(m_clock.NowMillis() - nStart, 2000u);
}

// The virtual clock, with its time of day set by the step once the moment
// has passed, as a person or a time service would set it mid-read.
class CSteppedTimeOfDay final : public platform::CClock {
public:
    // nAtMillis is a moment on the wrapped clock, not a delay from now, and nStepMillis may be
    // negative.
    CSteppedTimeOfDay(platform::CVirtualClock& clock, uint64_t nAtMillis, int64_t nStepMillis)
        : m_clock(clock), m_nAtMillis(nAtMillis), m_nStepMillis(nStepMillis) {}
    uint64_t NowMicros() const override { return m_clock.NowMicros(); }
    uint32_t GetTickCount() const override { return m_clock.GetTickCount(); }
    platform::TimeOfDay GetTimeOfDay() const override { return m_clock.GetTimeOfDay(); }
    void Sleep(uint32_t nMilliseconds) override {
        // The scripted line is built on the wrapped clock, so the wait has to happen there for its
        // bytes to arrive.
        m_clock.Sleep(nMilliseconds);
        StepWhenDue();
    }
    void Idle() override {
        m_clock.Idle();
        StepWhenDue();
    }
    bool Stepped() const { return m_bStepped; }

private:
    // Called after each wait, since that is when virtual time moves. A wait may jump past the
    // moment, hence the >=, and the flag keeps later waits from stepping again.
    void StepWhenDue() {
        if (!m_bStepped && m_clock.NowMillis() >= m_nAtMillis) {
            m_clock.StepTimeOfDay(m_nStepMillis);
            m_bStepped = true;
        }
    }

    platform::CVirtualClock& m_clock;
    uint64_t m_nAtMillis;
    int64_t m_nStepMillis;
    bool m_bStepped = false;
};

TEST_F(ChannelFixture, ATimeOfDaySetDuringAReadNeitherCutsNorStallsIt) {
    // An hour forward, an hour back and half a second back. A read timed by the time of day would
    // end early on the first and run too long on the other two.
    for (const int64_t nStepMillis : {3'600'000LL, -3'600'000LL, -500LL}) {
        SCOPED_TRACE(nStepMillis);
        // The step falls 200 ms into a silent read of 1000 ms.
        CSteppedTimeOfDay clock(m_clock, m_clock.NowMillis() + 200, nStepMillis);
        platform::CClockScope scope(clock);
        const uint64_t nStart = m_clock.NowMillis();
        EXPECT_EQ(m_channel.Read(CCommandChannel::kReadCommand, false), 0);
        // Without this check the test would also pass if the step had never taken place.
        EXPECT_TRUE(clock.Stepped());
        EXPECT_EQ(m_clock.NowMillis() - nStart, 1000u);
    }
}

// The channel is never opened, so these are the values it has from construction.
TEST(CommandChannelDefaults, TimeoutPairs) {
    CCommandChannel channel;
    int32_t nFirst = 0;
    int32_t nInter = 0;
    channel.GetCommandTimeouts(nFirst, nInter);
    EXPECT_EQ(std::pair(nFirst, nInter), std::pair(1000, 100));
    channel.GetKeepTimeouts(nFirst, nInter);
    EXPECT_EQ(std::pair(nFirst, nInter), std::pair(1000, 1500));
    channel.GetWakeupTimeouts(nFirst, nInter);
    EXPECT_EQ(std::pair(nFirst, nInter), std::pair(3000, 2000));
    EXPECT_STREQ(channel.GetPrompt(), ">");
    EXPECT_EQ(channel.GetResponseCount(), 0);
}

}  // namespace

namespace {

// The channel's reads pump no messages; a stop of the run reaches them all
// the same, with what had come so far.
TEST_F(ChannelFixture, AStopOfTheRunEndsAReadWithWhatHadCome) {
    struct Case {
        const char* pszName;
        int nType;
        const char* pszBytes;
        uint64_t nStopMillis;
        int nCount;
    };
    // The second read is stopped at 440, when the bytes of 100, 200, 300 and 400 have come. "efgh"
    // is then still due on the line, so a row added after this one would receive it too.
    const Case kCases[] = {
        {"SilentWakeup", CCommandChannel::kReadWakeup, "", 700, 0},
        {"AnswerUnderWay", CCommandChannel::kReadKeep, "abcdefgh", 440, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const uint64_t nStart = m_clock.NowMillis();
        m_line.ArriveSpaced(100, 100, c.pszBytes);
        platform::SetWaitStopper([&] { return m_clock.NowMillis() - nStart >= c.nStopMillis; });
        EXPECT_EQ(m_channel.Read(c.nType, false), c.nCount);
        // The stopper refers to locals of this pass through the loop, so it is removed before they
        // go out of scope.
        platform::SetWaitStopper({});
        EXPECT_EQ(m_clock.NowMillis() - nStart, c.nStopMillis);
    }
}

// A clock of the test's own whose one wait, the one that reaches a given
// moment, ends late: the process did not run for a while.
class CStallingClock final : public platform::CClock {
public:
    // Both values are in microseconds: the moment whose crossing stalls, and how much longer that
    // wait then takes.
    CStallingClock(uint64_t nStallAtMicros, uint64_t nStallMicros)
        : m_nStallAtMicros(nStallAtMicros), m_nStallMicros(nStallMicros) {}
    uint64_t NowMicros() const override { return m_nNowMicros; }
    uint32_t GetTickCount() const override { return static_cast<uint32_t>(m_nNowMicros / 1000); }
    platform::TimeOfDay GetTimeOfDay() const override {
        return {static_cast<uint32_t>(1'700'000'000 + m_nNowMicros / 1'000'000),
                static_cast<uint16_t>(m_nNowMicros / 1000 % 1000)};
    }
    void Sleep(uint32_t nMilliseconds) override { MoveTo(m_nNowMicros + uint64_t{nMilliseconds} * 1000); }
    // Moves to the next client event but by no more than 1 ms, and by at least 1 microsecond, so a
    // waiting loop always gets on. From 5000 with an event at 5400 it goes to 5400; with an event
    // already past, to 5001.
    void Idle() override { MoveTo(std::min(m_nNowMicros + 1000, std::max(NextClientEventMicros(), m_nNowMicros + 1))); }

private:
    // Only the move that crosses the stall moment is lengthened, and as time never goes back that
    // happens once. A move from 129000 to 130000 with a stall of 3000000 ends at 3130000.
    void MoveTo(uint64_t nMicros) {
        if (m_nNowMicros < m_nStallAtMicros && nMicros >= m_nStallAtMicros) {
            nMicros += m_nStallMicros;
        }
        m_nNowMicros = nMicros;
    }

    uint64_t m_nNowMicros = 0;
    uint64_t m_nStallAtMicros;
    uint64_t m_nStallMicros;
};

// One arrival time for the answer, with the count and the moment of return expected when the
// process stalls during the read.
struct LateWakeCase {
    const char* pszName;
    uint64_t nArriveMillis;  // of "ab>"
    int nCount;
    uint64_t nReturnMillis;
};

void PrintTo(const LateWakeCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// The wait that reaches 130 ms ends 3 s late, far past the first time-out
// (1000 ms). An answer that came meanwhile came in time: it is read, and the
// quiet after its prompt ends the read as always. One that had not come is
// not waited for.
const LateWakeCase kLateWakeCases[] = {
    {"ReadTakesTheAnswer", 500, 3, 3130 + 100},
    {"ReadDoesNotWaitForALaterAnswer", 5000, 0, 3130},
};

// Sets up the port as ChannelFixture does, but on the stalling clock, since that fixture owns a
// CVirtualClock.
class ChannelLateWakeTest : public ::testing::TestWithParam<LateWakeCase> {
protected:
    void SetUp() override {
        m_line.BindAs("COM1");
        m_channel.Open({"COM1", 9600, kParityNone, kStopBitsOne});
    }
    void TearDown() override {
        m_channel.Close();
        platform::CPortMap::Instance().Unbind("COM1");
    }

    // Declared first because the scope and the line are both built from it.
    CStallingClock m_clock{130'000, 3'000'000};
    platform::CClockScope m_scope{m_clock};
    platform::CScriptedLine m_line{m_clock};
    CCommandChannel m_channel;
};

TEST_P(ChannelLateWakeTest, WhatCameWhileTheProcessStoodStillIsReadAndTheLimitStillHolds) {
    const LateWakeCase& c = GetParam();
    m_line.ArriveInMillis(c.nArriveMillis, "ab>");
    EXPECT_EQ(m_channel.Read(CCommandChannel::kReadCommand, false), c.nCount);
    // This clock starts at 0 with each test, so the reading is compared directly, with no start
    // time taken off.
    EXPECT_EQ(m_clock.NowMicros() / 1000, c.nReturnMillis);
}

INSTANTIATE_TEST_SUITE_P(Reads, ChannelLateWakeTest, ::testing::ValuesIn(kLateWakeCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
