// The stop signals as the program's loops see them: which count, which pair
// into one stop, and that a closed pipe no longer ends the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/stop_signals.h"

namespace {

using platform::StopSignal;

// One signal and its time in milliseconds. Times are supplied by the table, so gaps of seconds are
// tested without waiting.
struct Arrival {
    StopSignal eSignal;
    int64_t nMillis;
};

// pszName also becomes part of the generated test's name, so it must be unique and made of
// letters, digits or underscores.
struct PairingCase {
    const char* pszName;
    std::vector<Arrival> vecArrivals;
    int nStops;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of its raw bytes.
void PrintTo(const PairingCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// The limit is inclusive: from 100 to 2100 is a gap of 2000 and still one stop, while 2001 makes
// two. A pair needs one hangup and one terminate, in either order, with no interrupt between them.
const PairingCase kPairings[] = {
    {"ALogoutsHangupAndTerminateAreOne", {{StopSignal::Hangup, 0}, {StopSignal::Terminate, 1999}}, 1},
    {"TerminateThenHangupAreOne", {{StopSignal::Terminate, 100}, {StopSignal::Hangup, 2100}}, 1},
    {"APairMoreThanTwoSecondsApartIsTwo", {{StopSignal::Hangup, 0}, {StopSignal::Terminate, 2001}}, 2},
    {"TwoHangupsAreTwo", {{StopSignal::Hangup, 0}, {StopSignal::Hangup, 10}}, 2},
    {"CtrlCPairsWithNothing", {{StopSignal::Interrupt, 0}, {StopSignal::Terminate, 10}, {StopSignal::Hangup, 3000}}, 3},
    {"HangupAfterCtrlCIsItsOwn", {{StopSignal::Hangup, 0}, {StopSignal::Interrupt, 5}, {StopSignal::Terminate, 10}}, 3},
    // The pair is used up: a third signal is a second stop.
    {"APairTakesOneSignalOnly",
     {{StopSignal::Hangup, 0}, {StopSignal::Terminate, 5}, {StopSignal::Hangup, 10}, {StopSignal::Terminate, 15}},
     2},
};

class StopPairingTest : public ::testing::TestWithParam<PairingCase> {};

TEST_P(StopPairingTest, CountsTheStops) {
    // The pairing state carries what came before from one call to the next, so each row needs a
    // fresh one and its arrivals must be passed in order of time.
    platform::StopPairing pairing;
    int nStops = 0;
    for (const Arrival& arrival : GetParam().vecArrivals) {
        nStops += platform::CountsAsNewStop(pairing, arrival.eSignal, arrival.nMillis) ? 1 : 0;
    }
    EXPECT_EQ(nStops, GetParam().nStops);
}

INSTANTIATE_TEST_SUITE_P(StopSignals, StopPairingTest, ::testing::ValuesIn(kPairings),
                         [](const auto& row) { return std::string(row.param.pszName); });

class StopSignalsTest : public ::testing::Test {
protected:
    // Signal handling and the stop count belong to the whole process, so the count is cleared
    // before each test as well as after it.
    void SetUp() override {
        platform::CatchStopSignals();
        platform::ClearStopSignals();
    }
    void TearDown() override {
        platform::ClearStopSignals();
        // Clearing the count is not relied on to remove a pending wake-up, so that is drained
        // separately and cannot reach a later test.
        platform::DrainStopSignalWake();
    }
};

// Each raised at once, as a logout or a closed terminal sends them.
TEST_F(StopSignalsTest, AHangupIsAStopAndALogoutsPairIsOne) {
    ::raise(SIGHUP);
    // A signal raised by a thread for itself is handled before raise returns, so the count can be
    // read at once without waiting.
    EXPECT_EQ(platform::StopSignalCount(), 1);
    EXPECT_STREQ(platform::LastStopSignalName(), "SIGHUP");
    ::raise(SIGTERM);
    EXPECT_EQ(platform::StopSignalCount(), 1);
    ::raise(SIGTERM);
    // The first SIGTERM used up the hangup's pair, so this one is a stop of its own although it
    // follows immediately.
    EXPECT_EQ(platform::StopSignalCount(), 2);
    EXPECT_STREQ(platform::LastStopSignalName(), "SIGTERM");
    ::raise(SIGINT);
    EXPECT_EQ(platform::StopSignalCount(), 3);
    EXPECT_STREQ(platform::LastStopSignalName(), "SIGINT");
    platform::RequestStop();
    EXPECT_STREQ(platform::LastStopSignalName(), "") << "the window's own stop is no signal";
}

TEST_F(StopSignalsTest, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
    int anPipe[2];
    ASSERT_EQ(::pipe(anPipe), 0);
    ::close(anPipe[0]);
    errno = 0;
    // By default SIGPIPE would end the test process at this write. Getting past it with -1 and
    // EPIPE shows that the signal no longer does so; errno is zeroed beforehand so that an older
    // value cannot pass for the result.
    EXPECT_EQ(::write(anPipe[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(anPipe[1]);
    EXPECT_EQ(platform::StopSignalCount(), 0) << "a broken pipe is no stop";
}

}  // namespace
