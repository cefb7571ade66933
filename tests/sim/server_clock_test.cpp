// The clock of the simulator program's instrument: during the turn that
// hands a client's bytes over it stands where the loop last read it, moved
// on to each piece's arrival, never back; and the bytes that waited for the
// turn are on the line from the moment they arrived.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/ports/net/tcp_socket.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "sim/server/server_clock.h"
#include "sim/server/sim_bridge.h"
#include "support/arrival_stamps.h"

namespace {

struct HoldCase {
    const char* pszName;
    double dSpeedFactor;
    bool bHeld;
    uint64_t nAgeRealNanos;  // of the piece handed over, 10 ms after the last reading
    uint64_t nNowMicros;     // the clock's reading then
};

void PrintTo(const HoldCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// The last reading was at 1 s; the base clock stands at 1.01 s.
const HoldCase kHolds[] = {
    {"NotHeldItReadsTheBaseClock", 1.0, false, 4'000'000, 1'010'000},
    {"HeldItMovesOnToTheArrival", 1.0, true, 4'000'000, 1'006'000},
    {"AnArrivalOfTheTurnItselfIsNow", 1.0, true, 0, 1'010'000},
    {"AnArrivalBeforeTheLastReadingDoesNotTakeItBack", 1.0, true, 30'000'000, 1'000'000},
    {"TheAgeIsRealTimeOnASpedUpClock", 10.0, true, 400'000, 1'006'000},
    {"ThePartOfAMicrosecondDoesNotMakeItEarlier", 1.0, true, 4'000'900, 1'006'000},
};

class SimServerClockHoldTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(SimServerClockHoldTest, StandsAtTheArrivalOfWhatTheTurnHandsOver) {
    platform::CVirtualClock base;
    CSimServerClock clock(base, GetParam().dSpeedFactor);
    base.AdvanceMicros(1'000'000);
    ASSERT_EQ(clock.NowMicros(), 1'000'000u);
    base.AdvanceMicros(10'000);
    if (GetParam().bHeld) {
        clock.Hold();
    }
    EXPECT_EQ(clock.NowMicros(), GetParam().bHeld ? 1'000'000u : 1'010'000u) << "before the piece";
    clock.HoldAtAge(GetParam().nAgeRealNanos);
    EXPECT_EQ(clock.NowMicros(), GetParam().nNowMicros);
    clock.Release();
    EXPECT_EQ(clock.NowMicros(), 1'010'000u) << "after the turn";
}

INSTANTIATE_TEST_SUITE_P(Server, SimServerClockHoldTest, ::testing::ValuesIn(kHolds),
                         [](const auto& row) { return std::string(row.param.pszName); });

// The loop's turn comes late by the same time on both clocks: the bytes then
// waited at least that long in the socket, so a dated turn puts them on the
// line where the loop last read the clock. Ten characters at 9600 8N1 take
// 1.04 ms each.
struct LateTurnCase {
    const char* pszName;
    bool bDated;
    uint32_t nLateMillis;
    uint32_t nStillForLine;
};

void PrintTo(const LateTurnCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const LateTurnCase kLateTurns[] = {
    {"UndatedTheyStartWithTheTurn", false, 50, 10},
    {"DatedFourHaveReachedTheInstrumentAfter5ms", true, 5, 6},
    {"DatedAllHaveReachedTheInstrumentAfter50ms", true, 50, 0},
};

class SimServerLateTurnTest : public ::testing::TestWithParam<LateTurnCase> {};

TEST_P(SimServerLateTurnTest, PutsWhatWaitedForTheTurnOnTheLineSinceItArrived) {
    arrival_stamps::CStampedArrivals stamps;
    ASSERT_TRUE(stamps.WaitUntilStamped());
    platform::CVirtualClock base;
    platform::CClockScope scope(base);
    CSimServerClock clock(base, 1.0);
    CSimInstrument instrument(*FindSimProfile("golden"), clock);
    CSimBridge bridge(instrument, GetParam().bDated ? &clock : nullptr);
    ASSERT_TRUE(bridge.Listen("127.0.0.1", 0));
    platform::CTcpSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", bridge.Port(), 1000));
    bridge.Service();
    ASSERT_TRUE(bridge.HasClient());
    ASSERT_EQ(bridge.Held().nForLine, 0u);

    // The loop reads the clock for its wait, and the client sends meanwhile.
    clock.NowMicros();
    const std::string strBytes = "0123456789";
    ASSERT_EQ(client.SendSome(strBytes.data(), strBytes.size()), static_cast<ssize_t>(strBytes.size()));
    bridge.WaitForActivity(5'000'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().nLateMillis));
    base.AdvanceMillis(GetParam().nLateMillis);
    bridge.Service();
    EXPECT_EQ(bridge.Held().nForLine, GetParam().nStillForLine);
}

INSTANTIATE_TEST_SUITE_P(Server, SimServerLateTurnTest, ::testing::ValuesIn(kLateTurns),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
