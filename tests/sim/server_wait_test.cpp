// How long the simulator program's loop waits between its turns: until a
// byte becomes readable for the client, to the microsecond on its clock, sped
// up or not, so an answer is not held back; the instrument's own events
// (characters reaching it) no more often than the real clock's catch-up; and
// not at once while nothing is due, also once the client has gone with an
// answer still on its way.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "sim/server/server_program.h"
#include "sim_fixture.h"

namespace {

struct WaitCase {
    const char* pszName;
    // First the wake-up message is brought to 500 us before its first
    // character reaches the host.
    bool bAnswerDueIn500us;
    const char* pszWritten;  // by the host at 9600 8N1, then
    double dSpeedFactor;
    uint64_t nWaitMicros;
};

void PrintTo(const WaitCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// One character at 9600 baud takes 10 bits of 104.17 us. A character on its
// way to the instrument is looked at once it has come, or at the catch-up
// (200 real us) when it comes sooner: ten times faster it comes after 105 us,
// and nothing it starts can reach the client before another character's
// time, 209 us in all.
const WaitCase kWaits[] = {
    {"NothingDue", false, "", 1.0, kSimServerMaxWaitMicros},
    {"ACharacterOnItsWay", false, "x", 1.0, 1042},
    {"ACharacterOnItsWayTenTimesFasterWaitsForTheCatchUp", false, "x", 10.0, 200},
    {"ACharacterOnItsWayAtHalfSpeed", false, "x", 0.5, 2084},
    {"ALongWayOffIsWaitedForInSteps", false, "x", 0.01, kSimServerMaxWaitMicros},
    {"AnAnswerDueIsWaitedForToTheMicrosecond", true, "", 1.0, 500},
    {"AnAnswerDueBeforeTheCatchUpIsNotHeldBack", true, "x", 10.0, 50},
};

class ServerWaitTest : public SimTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ServerWaitTest, WaitsUntilTheInstrumentsNextEvent) {
    MakeInstrument("golden");
    SetHost(9600);
    if (GetParam().bAnswerDueIn500us) {
        Break();
        const uint64_t nFirstByte = m_pInstrument->NextHostEventMicros();
        ASSERT_NE(nFirstByte, platform::CClockClient::kNoEvent) << "the break wakes the instrument";
        m_clock.AdvanceMicros(nFirstByte - m_clock.NowMicros() - 500);
    }
    Write(GetParam().pszWritten);
    EXPECT_EQ(SimServerWaitMicros(*m_pInstrument, m_clock, GetParam().dSpeedFactor), GetParam().nWaitMicros);
}

INSTANTIATE_TEST_SUITE_P(Server, ServerWaitTest, ::testing::ValuesIn(kWaits),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(SimTest, AfterTheClientLeftWithAnAnswerOnItsWayTheLoopWaitsAndThenRests) {
    MakeInstrument("golden");
    SetHost(9600);
    Break();  // the wake-up message goes out after the break
    m_pPort.reset();
    // The loop's turns for five seconds of the virtual clock, each waiting
    // what it decides.
    int nShortWaits = 0;
    uint64_t nWait = 0;
    while (m_clock.NowMicros() < 5'000'000) {
        m_pInstrument->Sync();
        nWait = SimServerWaitMicros(*m_pInstrument, m_clock, 1.0);
        ASSERT_GT(nWait, 0u) << "at " << m_clock.NowMicros() << " us: a due event left behind makes the loop spin";
        nShortWaits += nWait < kSimServerMaxWaitMicros ? 1 : 0;
        m_clock.AdvanceMicros(nWait);
    }
    EXPECT_EQ(nWait, kSimServerMaxWaitMicros) << "the loop never came to rest";
    EXPECT_GT(nShortWaits, 10) << "the message still goes out on the closed line, a character at a time";
}

}  // namespace
