// How long the simulator program's loop waits between its turns: until the
// instrument's next event to the microsecond on its clock, sped up or not,
// so an answer is not held back to the next whole millisecond; and not at
// once while nothing is due, also once the client has gone with an answer
// still on its way.
#include <gtest/gtest.h>

#include <string>

#include "sim/server/server_program.h"
#include "sim/sim_fixture.h"

namespace {

struct WaitCase {
    const char* pszName;
    const char* pszWritten;  // by the host at 9600 8N1, at time 0
    double dSpeedFactor;
    uint64_t nWaitMicros;
};

void PrintTo(const WaitCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// One character at 9600 baud takes 10 bits of 104.17 us.
const WaitCase kWaits[] = {
    {"NothingDue", "", 1.0, kSimServerMaxWaitMicros},
    {"ACharacterOnItsWay", "x", 1.0, 1042},
    {"ACharacterOnItsWayTenTimesFaster", "x", 10.0, 105},
    {"ACharacterOnItsWayAtHalfSpeed", "x", 0.5, 2084},
    {"ALongWayOffIsWaitedForInSteps", "x", 0.01, kSimServerMaxWaitMicros},
};

class ServerWaitTest : public SimTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ServerWaitTest, WaitsUntilTheInstrumentsNextEvent) {
    MakeInstrument("golden");
    SetHost(9600);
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
