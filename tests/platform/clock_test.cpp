/*
 * Drives the virtual clock, the real clock and the estimate of how late waits end. The virtual
 * clock moves as a test sleeps, idles or advances it, so its results are checked as exact numbers,
 * while the real clock is held to a lower bound. Waits given as pairs of meant and ended times are
 * learned one after another, and the lead that results shortens the block before the next due
 * moment.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/wake_lead.h"

namespace {

class CFixedEvent : public platform::CClockClient {
public:
    uint64_t m_nAt = kNoEvent;
    uint64_t NextEventMicros() const override { return m_nAt; }
};

TEST(VirtualClockTest, SleepAndIdleAdvanceTimeAndTheTickCountWraps) {
    // The count starts 16 below the wrap. Ten ms of sleep, one of idling and ten more make 21, so
    // it ends at 5, and the unsigned difference still gives the 21 that have passed.
    platform::CVirtualClock clock(0xFFFFFFF0u);
    clock.Sleep(10);
    EXPECT_EQ(clock.GetTickCount(), 0xFFFFFFFAu);
    clock.Idle();  // no client: one millisecond
    EXPECT_EQ(clock.NowMicros(), 11'000u);
    clock.Sleep(10);
    EXPECT_EQ(clock.GetTickCount(), 5u);
    EXPECT_EQ(static_cast<uint32_t>(clock.GetTickCount() - 0xFFFFFFF0u), 21u);
}

TEST(VirtualClockTest, IdleStopsAtTheNextClientEventAndNeverStandsStill) {
    platform::CVirtualClock clock;
    CFixedEvent event;
    clock.AddClient(&event);
    event.m_nAt = 250;
    clock.Idle();
    EXPECT_EQ(clock.NowMicros(), 250u);
    clock.Idle();  // the event is due but not consumed: time still moves
    EXPECT_EQ(clock.NowMicros(), 251u);
    // An event almost 50 ms away does not stretch the step: this idle moves one millisecond, from
    // 251 to 1,251.
    event.m_nAt = 50'000;
    clock.Idle();
    EXPECT_EQ(clock.NowMicros(), 1'251u);
    clock.RemoveClient(&event);
}

TEST(VirtualClockTest, TimeOfDayCarriesMillisecondsIntoSeconds) {
    platform::CVirtualClock clock(0, {100, 900});
    // 900 ms and 250 ms make 1,150, so one second carries over and 150 ms remain.
    clock.AdvanceMillis(250);
    const platform::TimeOfDay now = clock.GetTimeOfDay();
    EXPECT_EQ(now.nSeconds, 101u);
    EXPECT_EQ(now.nMilliseconds, 150u);
}

TEST(VirtualClockTest, ScopeMakesTheClockCurrentAndPutsThePreviousBack) {
    platform::CVirtualClock outer;
    platform::CVirtualClock inner;
    platform::CClockScope outerScope(outer);
    {
        platform::CClockScope innerScope(inner);
        // The free function acts on whichever clock is current, here the inner one.
        platform::Sleep(5);
    }
    platform::Sleep(7);
    EXPECT_EQ(inner.NowMillis(), 5u);
    EXPECT_EQ(outer.NowMillis(), 7u);
}

TEST(VirtualClockDeathTest, AWaitPastTheLimitAbortsWithAMessage) {
    EXPECT_DEATH(
        {
            platform::CVirtualClock clock;
            clock.SetLimitMicros(5'000'000);
            for (;;) {
                // No client is registered, so a pass adds one millisecond and the 5-second limit
                // is reached after about 5,000 passes.
                clock.Idle();
            }
        },
        "never comes");
}

TEST(RealClockTest, SpeedFactorScalesTheTickCount) {
    platform::CRealClock fast(1000.0);
    const uint32_t nStart = fast.GetTickCount();
    fast.Sleep(2000);  // two real milliseconds
    EXPECT_GE(static_cast<uint32_t>(fast.GetTickCount() - nStart), 2000u);
}

// The lead before a due byte: the mean lateness of the waits seen, early
// ends left out, capped so the awake rest stays short.
struct LeadCase {
    const char* pszName;
    std::vector<std::pair<uint64_t, uint64_t>> vecWaits;  // meant, ended
    uint64_t nLead;
};

class WakeLeadTest : public ::testing::TestWithParam<LeadCase> {};

TEST_P(WakeLeadTest, LearnsTheLatenessOfTheWaitsItSees) {
    platform::CWakeLead lead;
    for (const auto& [nMeant, nEnded] : GetParam().vecWaits) {
        lead.Learn(nMeant, nEnded);
    }
    EXPECT_EQ(lead.LeadMicros(), GetParam().nLead);
    EXPECT_EQ(lead.BlockMicros(10'000), 10'000 - GetParam().nLead);
    EXPECT_EQ(lead.BlockMicros(GetParam().nLead), 0u) << "a moment within the lead is waited for awake";
}

std::vector<std::pair<uint64_t, uint64_t>> Repeated(uint64_t nLate, int nTimes) {
    std::vector<std::pair<uint64_t, uint64_t>> vecWaits;
    for (int i = 0; i < nTimes; ++i) {
        vecWaits.emplace_back(1000 * i, 1000 * i + nLate);
    }
    return vecWaits;
}

// The rows with one late wait show a sixteenth of the lateness learned at once: 160 gives 10, and
// 50,000, counted as 1,000, gives 62 after rounding down. Only after many equal waits does the
// lead reach the lateness itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, WakeLeadTest,
    ::testing::Values(LeadCase{"NothingSeen", {}, 0}, LeadCase{"OneLateWake", {{1000, 1160}}, 10},
                      LeadCase{"ASteadyLateness", Repeated(80, 300), 80}, LeadCase{"OnTimeWakes", Repeated(0, 50), 0},
                      LeadCase{"WokenEarlyBySomethingElse", {{5000, 3000}, {6000, 4000}}, 0},
                      LeadCase{"ALatenessBeyondTheCap", Repeated(400, 300), platform::CWakeLead::kMaxLeadMicros},
                      LeadCase{"ABusyMachineCountsAsAMillisecond", {{1000, 51'000}}, 62}),
    [](const ::testing::TestParamInfo<LeadCase>& row) { return std::string(row.param.pszName); });

}  // namespace
