// The real clock's idle ends when what a loop waits for has come: input on
// the port's descriptor, a posted window message, a stop signal, a clock
// client's event, a window timer or the wait's own limit. Asserted on what
// the idle waits for and on real descriptors, never on elapsed time.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/idle_wake.h"
#include "platform/wake_lead.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/timers.h"
#include "support/pty_pair.h"
#include "support/real_idle_fixture.h"
#include "serial/serial.h"

namespace {

// Ten seconds, far longer than a wake should take. A wait that misses its wake reports false at
// this limit and does not hang the test.
constexpr uint64_t kLongMicros = 10'000'000;

class CPipe {
public:
    // Without blocking, a read that empties the pipe returns once nothing is left, where a
    // blocking one would wait for more.
    CPipe() { EXPECT_EQ(::pipe2(m_anFds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~CPipe() {
        ::close(m_anFds[0]);
        ::close(m_anFds[1]);
    }
    // A copy would hold the same descriptors and close them a second time.
    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;
    int ReadEnd() const { return m_anFds[0]; }
    void Write() { ASSERT_EQ(::write(m_anFds[1], "x", 1), 1); }
    // A limit of zero makes this a look without a wait, and with the drain flag off the byte stays
    // in the pipe for the next look.
    bool HasInput() const { return platform::WaitForIdleWakes({{ReadEnd(), false}}, 0); }

private:
    int m_anFds[2] = {-1, -1};
};

// Both parts must match: a descriptor listed with the wrong drain flag would lose its input or go
// on waking the idle.
bool Contains(const std::vector<platform::IdleWake>& vecWakes, int nFd, bool bDrain) {
    return std::any_of(vecWakes.begin(), vecWakes.end(),
                       [&](const platform::IdleWake& wake) { return wake.nFd == nFd && wake.bDrain == bDrain; });
}

// ---------------------------------------------------------------- descriptors

TEST(IdleWaitTest, InputWakesTheWaitAndStaysForThePortsReader) {
    CPipe port;
    port.Write();
    EXPECT_TRUE(platform::WaitForIdleWakes({{port.ReadEnd(), false}}, kLongMicros));
    EXPECT_TRUE(port.HasInput()) << "a port's input belongs to its reader";
}

TEST(IdleWaitTest, AWakeUpDescriptorIsEmptiedWhenItWoke) {
    CPipe wake;
    wake.Write();
    EXPECT_TRUE(platform::WaitForIdleWakes({{wake.ReadEnd(), true}}, kLongMicros));
    EXPECT_FALSE(wake.HasInput()) << "left readable, every later idle would return at once";
}

TEST(IdleWaitTest, NothingToReadEndsByTheLimit) {
    CPipe port;
    EXPECT_FALSE(platform::WaitForIdleWakes({{port.ReadEnd(), false}}, 1000));
}

TEST(IdleWaitTest, InputThatComesDuringTheWaitEndsIt) {
    CPipe port;
    std::thread writer([&port] {
        // The pause lets the main thread enter its wait first. Should the byte come sooner, the
        // wait finds it there and the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port.Write();
    });
    const bool bWoken = platform::WaitForIdleWakes({{port.ReadEnd(), false}}, kLongMicros);
    // Joined before the check, since the thread uses the pipe, which must outlive it.
    writer.join();
    EXPECT_TRUE(bWoken);
}

TEST(IdleWaitTest, ScopesAddTheirDescriptorForTheirLifetimeOnly) {
    CPipe first;
    CPipe second;
    {
        const platform::CIdleWakeScope outer(first.ReadEnd());
        {
            const platform::CIdleWakeScope inner(second.ReadEnd());
            // A scope may be given -1; the two real descriptors must still be listed beside it.
            const platform::CIdleWakeScope none(-1);
            EXPECT_TRUE(Contains(platform::IdleWakes(), first.ReadEnd(), false));
            EXPECT_TRUE(Contains(platform::IdleWakes(), second.ReadEnd(), false));
        }
        EXPECT_TRUE(Contains(platform::IdleWakes(), first.ReadEnd(), false));
        EXPECT_FALSE(Contains(platform::IdleWakes(), second.ReadEnd(), false));
    }
    EXPECT_FALSE(Contains(platform::IdleWakes(), first.ReadEnd(), false));
}

TEST(IdleWaitTest, AStopSignalWakesTheWait) {
    // The handler has to be in place before the raise, because SIGINT would otherwise end the test
    // process. Clearing drops a signal left from earlier.
    platform::CatchStopSignals();
    platform::ClearStopSignals();
    ASSERT_GE(platform::StopSignalWakeFd(), 0);
    ASSERT_TRUE(Contains(platform::IdleWakes(), platform::StopSignalWakeFd(), true));
    ::raise(SIGINT);
    EXPECT_TRUE(platform::WaitForIdleWakes(platform::IdleWakes(), kLongMicros));
    // The signal itself is still on record although the wait has emptied its descriptor, so a loop
    // can ask for it after waking.
    EXPECT_TRUE(platform::StopSignalled());
    EXPECT_FALSE(platform::WaitForIdleWakes(platform::IdleWakes(), 0)) << "the wake-up was not emptied";
    platform::ClearStopSignals();
}

TEST(IdleWaitTest, APostedMessageWakesTheWaitAndStaysQueued) {
    platform::ThreadQueue().Clear();
    // Shows that no wake-up is pending yet, so the one that follows must come from the posted
    // message.
    EXPECT_FALSE(platform::WaitForIdleWakes(platform::IdleWakes(), 0));
    platform::PostMessage(0, platform::WM_USER);
    EXPECT_TRUE(platform::WaitForIdleWakes(platform::IdleWakes(), kLongMicros));
    EXPECT_FALSE(platform::WaitForIdleWakes(platform::IdleWakes(), 0)) << "the wake-up was not emptied";
    // The wake-up is emptied apart from the queue: the wait takes the first and leaves the message
    // to whoever reads the queue.
    EXPECT_TRUE(platform::ThreadQueue().HasMessages());
    platform::ThreadQueue().Clear();
}

// ---------------------------------------------------------------- real clock

class CFixedEvent final : public platform::CClockClient {
public:
    uint64_t m_nAt = kNoEvent;
    uint64_t NextEventMicros() const override { return m_nAt; }
};

TEST_F(RealIdleTest, AnIdleWaitsUntilItsLimitAtMostAndOnTheScopesDescriptors) {
    CPipe port;
    const platform::CIdleWakeScope scope(port.ReadEnd());
    m_clock.IdleUntil(m_clock.NowMicros() + 30'000);
    ASSERT_EQ(m_vecIdles.size(), 1u);
    // Checked as an upper bound because some time passes between reading the clock and starting
    // the idle, which makes the wait a little shorter than 30 ms.
    EXPECT_LE(m_vecIdles[0].nMaxRealMicros, 30'000u);
    EXPECT_TRUE(Contains(m_vecIdles[0].vecWakes, port.ReadEnd(), false));
}

TEST_F(RealIdleTest, AWaitWithoutLimitStillLooksAgainNowAndThen) {
    m_clock.IdleUntil(platform::CClock::kUntilWoken);
    ASSERT_EQ(m_vecIdles.size(), 1u);
    EXPECT_LE(m_vecIdles[0].nMaxRealMicros, platform::CRealClock::kMaxIdleMicros);
}

TEST_F(RealIdleTest, AClientsEventAndAWindowTimerEndTheIdleFirst) {
    CFixedEvent event;
    m_clock.AddClient(&event);
    event.m_nAt = m_clock.NowMicros() + 3000;
    m_clock.IdleUntil(platform::CClock::kUntilWoken);
    // The client is taken away so that the second idle can be cut short only by the timer, set to
    // 20 ms, which is 20,000 microseconds.
    m_clock.RemoveClient(&event);

    platform::ThreadTimers().Set(1, 1, 20);
    m_clock.IdleUntil(platform::CClock::kUntilWoken);

    ASSERT_EQ(m_vecIdles.size(), 2u);
    EXPECT_LE(m_vecIdles[0].nMaxRealMicros, 3000u);
    EXPECT_LE(m_vecIdles[1].nMaxRealMicros, 20'000u);
}

// A client whose next byte for the host is not the one its reader awaits.
class CAwaitingClient final : public platform::CClockClient {
public:
    uint64_t m_nNextByte = kNoEvent;
    uint64_t m_nAwaited = kNoEvent;
    uint64_t NextEventMicros() const override { return m_nNextByte; }
    uint64_t AwaitedHostEventMicros() const override { return m_nAwaited; }
    uint64_t EarliestAnswerMicros() const override { return kNoEvent; }  // nothing it answers
};

TEST_F(RealIdleTest, AnIdleWaitsForTheAwaitedByteUnlessItComesAfterTheLimit) {
    CAwaitingClient client;
    m_clock.AddClient(&client);
    const uint64_t nNow = m_clock.NowMicros();
    // The next byte is due after 2 ms and the awaited one after 30, both inside the 500 ms limit,
    // so the idle should pass over the first and last about 30 ms.
    client.m_nNextByte = nNow + 2000;
    client.m_nAwaited = nNow + 30'000;
    m_clock.IdleUntil(nNow + 500'000);
    // Once the awaited byte is beyond the limit, the bytes before it are
    // taken as they come.
    const uint64_t nLater = m_clock.NowMicros();
    client.m_nNextByte = nLater + 2000;
    // Now the awaited byte, at 600 ms, lies beyond the limit of 500, so the idle goes by the next
    // byte at 2 ms again.
    client.m_nAwaited = nLater + 600'000;
    m_clock.IdleUntil(nLater + 500'000);
    m_clock.RemoveClient(&client);

    // One call may idle more than once, so the first record stands for the first call and the last
    // record for the second.
    ASSERT_GE(m_vecIdles.size(), 2u);
    const uint64_t nLead = platform::CWakeLead::kMaxLeadMicros;
    // The lower bound is what proves the point, since a wait for the 2 ms byte would pass the
    // upper one too. It leaves room for the lead and for 1 ms spent before the idle began.
    EXPECT_GT(m_vecIdles[0].nMaxRealMicros, 30'000u - nLead - 1000);
    EXPECT_LE(m_vecIdles[0].nMaxRealMicros, 30'000u);
    EXPECT_LE(m_vecIdles.back().nMaxRealMicros, 2000u);
}

class FastRealIdleTest : public RealIdleTest {
protected:
    FastRealIdleTest() : RealIdleTest(10.0) {}
};

TEST_F(FastRealIdleTest, ASpedUpClockIdlesForItsShareOfRealTime) {
    // Both the plain idle and one with a limit: a tenth of the clock's time.
    m_clock.Idle();
    m_clock.IdleUntil(m_clock.NowMicros() + 4000);
    ASSERT_EQ(m_vecIdles.size(), 2u);
    // At ten times the speed, the plain idle's millisecond takes 100 real microseconds and the
    // 4,000 of the limited one take 400.
    EXPECT_LE(m_vecIdles[0].nMaxRealMicros, 100u);
    EXPECT_LE(m_vecIdles[1].nMaxRealMicros, 400u);
}

TEST_F(RealIdleTest, TheDirectPortsReadWaitsOnThePortUntilTheByteComes) {
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    CSerial serial;
    serial.SetPortName(pty.SlavePath());
    serial.SetBaudRate(115200);
    ASSERT_EQ(serial.Open(), 1);
    // A message left in the queue could wake the idle before the byte arrives, so the queue is
    // emptied first.
    platform::ThreadQueue().Clear();
    // The byte arrives while the first idle has begun.
    m_fnDuringIdle = [&] {
        // The hook runs during an idle, and the count lets it send one byte, in the first. The
        // read has therefore found nothing and begun to wait by then.
        if (m_vecIdles.size() == 1) {
            pty.Send("#");
        }
    };
    EXPECT_EQ(serial.WaitForChar('#', 10'000), 1);
    ASSERT_FALSE(m_vecIdles.empty());
    EXPECT_EQ(PortWakes(m_vecIdles[0]), 1) << "the port's descriptor is what the read waits on";
    // A limit of zero would mean that the read polls the port in a loop and never rests.
    EXPECT_GT(m_vecIdles[0].nMaxRealMicros, 0u);
}

// ------------------------------------------------------------- virtual clock

TEST(VirtualIdleTest, ALimitedIdleStillStepsAtMostAMillisecond) {
    platform::CVirtualClock clock;
    // The limit is 10 seconds away, yet the clock moves 1 ms. The event at 1,250 then cuts the
    // second step to 250 microseconds.
    clock.IdleUntil(kLongMicros);
    EXPECT_EQ(clock.NowMicros(), 1000u);
    CFixedEvent event;
    clock.AddClient(&event);
    event.m_nAt = 1250;
    clock.IdleUntil(kLongMicros);
    EXPECT_EQ(clock.NowMicros(), 1250u);
    clock.RemoveClient(&event);
}

TEST(VirtualIdleTest, ALeapingClockGoesToTheLimitTheNextEventOrTheNextTimerInOneStep) {
    platform::CVirtualClock clock;
    // With leaping on, the distance no longer matters: one idle covers the whole 10 seconds when
    // nothing is due before them.
    clock.SetLeapsToLimits(true);
    clock.IdleUntil(kLongMicros);
    EXPECT_EQ(clock.NowMicros(), kLongMicros);

    CFixedEvent event;
    clock.AddClient(&event);
    event.m_nAt = kLongMicros + 2500;
    clock.IdleUntil(2 * kLongMicros);
    EXPECT_EQ(clock.NowMicros(), kLongMicros + 2500);
    // An event already due still moves time, so no loop stands still.
    clock.IdleUntil(2 * kLongMicros);
    EXPECT_EQ(clock.NowMicros(), kLongMicros + 2501);
    clock.RemoveClient(&event);

    platform::SetIdleDeadlineSource([] { return kLongMicros + 9000; });
    clock.IdleUntil(2 * kLongMicros);
    // The source is set for the whole program, not for this clock, so it is taken out right after
    // the idle and before the check. Left in place, it would reach into the idles of later tests.
    platform::SetIdleDeadlineSource(nullptr);
    EXPECT_EQ(clock.NowMicros(), kLongMicros + 9000);
}

TEST(VirtualIdleTest, ALeapingClockStillStepsAMillisecondWhenOnlySomethingFromOutsideEndsTheWait) {
    platform::CVirtualClock clock;
    clock.SetLeapsToLimits(true);
    // With no limit, client or timer there is no moment to leap to, so the clock falls back to
    // steps of a millisecond. A plain idle steps the same way even with leaping on.
    clock.IdleUntil(platform::CClock::kUntilWoken);
    EXPECT_EQ(clock.NowMicros(), 1000u);
    clock.Idle();
    EXPECT_EQ(clock.NowMicros(), 2000u);
}

}  // namespace
