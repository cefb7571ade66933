/*
 * Drives a stopwatch with a virtual clock and checks elapsed time, remaining time and expiry to
 * the millisecond. The tests advance the clock by hand, so no real waiting takes place. They cover
 * the running states, the special limits, and changes to the time of day, which must not affect a
 * measurement.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "protocol/stopwatch.h"

namespace {

class StopwatchTest : public ::testing::Test {
protected:
    // Start just before a second boundary of the time of day.
    platform::CVirtualClock m_clock{0, {1'700'000'000, 900}};
    // CStopwatch is given no clock, so this scope is what ties it to m_clock. It is declared after
    // the clock and therefore ends before it.
    platform::CClockScope m_scope{m_clock};
};

TEST_F(StopwatchTest, CountsDownFromStartAcrossASecondBoundary) {
    CStopwatch stopwatch(1000, true);
    EXPECT_TRUE(stopwatch.IsStarted());
    m_clock.AdvanceMillis(250);  // 900 ms of one second to 150 ms of the next
    EXPECT_EQ(stopwatch.Elapsed(), 250);
    EXPECT_EQ(stopwatch.Remaining(), 750);
    m_clock.AdvanceMillis(749);
    EXPECT_EQ(stopwatch.Remaining(), 1);
    EXPECT_FALSE(stopwatch.Expired());
    m_clock.AdvanceMillis(1);
    EXPECT_EQ(stopwatch.Remaining(), 0);
    EXPECT_TRUE(stopwatch.Expired());
    m_clock.AdvanceMillis(5000);
    EXPECT_EQ(stopwatch.Elapsed(), 6000);
    // The remainder is not held at 0 but goes negative: 1000 - 6000 = -5000.
    EXPECT_EQ(stopwatch.Remaining(), -5000);
}

// A new limit keeps the running start, so 1500 - 80 leaves 1420. Start on a running stopwatch
// drops the 80 ms but keeps the new limit, so 1500 - 30 leaves 1470.
TEST_F(StopwatchTest, RestartAndNewLimitMeasureFromTheRestart) {
    CStopwatch stopwatch(100);
    stopwatch.Start();
    m_clock.AdvanceMillis(80);
    stopwatch.SetLimit(1500);
    EXPECT_EQ(stopwatch.Remaining(), 1420);
    stopwatch.Start();
    m_clock.AdvanceMillis(30);
    EXPECT_EQ(stopwatch.Elapsed(), 30);
    EXPECT_EQ(stopwatch.Remaining(), 1470);
}

// Without a start no time counts, however far the clock moves, and the remainder stays the whole
// limit.
TEST_F(StopwatchTest, NeverStartedWithALimitNeverExpires) {
    CStopwatch stopwatch(500);
    EXPECT_FALSE(stopwatch.IsStarted());
    m_clock.AdvanceMillis(10'000);
    EXPECT_EQ(stopwatch.Elapsed(), 0);
    EXPECT_EQ(stopwatch.Remaining(), 500);
    EXPECT_FALSE(stopwatch.Expired());
}

TEST_F(StopwatchTest, NoLimitLeavesTheLargestRemainder) {
    CStopwatch stopwatch(0, true);
    m_clock.AdvanceMillis(100'000);
    EXPECT_EQ(stopwatch.Elapsed(), 100'000);
    // The largest 32-bit signed value stands for no limit; it does not shrink by the 100 s that
    // passed.
    EXPECT_EQ(stopwatch.Remaining(), 2147483647);
    EXPECT_FALSE(stopwatch.Expired());
}

TEST_F(StopwatchTest, ClearStopsTheStopwatch) {
    CStopwatch stopwatch(100, true);
    m_clock.AdvanceMillis(200);
    ASSERT_TRUE(stopwatch.Expired());
    stopwatch.Clear();
    EXPECT_FALSE(stopwatch.IsStarted());
    EXPECT_EQ(stopwatch.Elapsed(), 0);
    EXPECT_FALSE(stopwatch.Expired());
}

// The time of day is set forward or back while a stopwatch runs: what it
// measures is the time that passed, so a wait is neither cut nor stalled.
TEST_F(StopwatchTest, SettingTheTimeOfDayChangesNothingItMeasures) {
    // An hour and a millisecond each way, then a step back that leaves the time of day only about
    // 1000 s above zero.
    for (const int64_t nStepMillis : {3'600'000LL, -3'600'000LL, 1LL, -1LL, -1'699'999'000'000LL}) {
        SCOPED_TRACE(nStepMillis);
        CStopwatch stopwatch(1000, true);
        m_clock.AdvanceMillis(400);
        const platform::TimeOfDay before = m_clock.GetTimeOfDay();
        m_clock.StepTimeOfDay(nStepMillis);
        // Makes sure that the step really moved the time of day; otherwise the checks below would
        // prove nothing.
        ASSERT_NE(m_clock.GetTimeOfDay().nSeconds * 1000LL + m_clock.GetTimeOfDay().nMilliseconds,
                  before.nSeconds * 1000LL + before.nMilliseconds);
        EXPECT_EQ(stopwatch.Elapsed(), 400);
        m_clock.AdvanceMillis(599);
        EXPECT_FALSE(stopwatch.Expired());
        m_clock.AdvanceMillis(1);
        EXPECT_TRUE(stopwatch.Expired());
        EXPECT_EQ(stopwatch.Elapsed(), 1000);
    }
}

// A stopwatch started at the clock's very first moment has started.
TEST(StopwatchStartTest, StartedAtTheClocksFirstMomentIsStarted) {
    // The clock is at its starting moment here, so a start time of zero must not be taken for "not
    // started".
    platform::CVirtualClock clock;
    platform::CClockScope scope(clock);
    CStopwatch stopwatch(100, true);
    EXPECT_TRUE(stopwatch.IsStarted());
    clock.AdvanceMillis(100);
    EXPECT_TRUE(stopwatch.Expired());
}

// Only 0 among the tested limits means no limit. With -1 the remainder is already below zero when
// no time has passed.
TEST_F(StopwatchTest, NegativeLimitIsExpiredAtOnce) {
    CStopwatch stopwatch(-1, true);
    EXPECT_TRUE(stopwatch.Expired());
}

}  // namespace
