// The window's idle: while the program waits on the real clock, Qt's own
// dispatcher waits on the same descriptors, runs the window's events and
// leaves the port's input to its reader.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/idle_wake.h"
#include "qt_fixture.h"

namespace qt_test {
namespace {

constexpr uint64_t kLongMicros = 10'000'000;

class QtIdleTest : public QtTest {
protected:
    QtIdleTest() {
        EXPECT_EQ(::pipe2(m_anPort, O_NONBLOCK | O_CLOEXEC), 0);
        m_presenter.HookClock(m_real);
    }
    ~QtIdleTest() override {
        m_presenter.UnhookClock();
        ::close(m_anPort[0]);
        ::close(m_anPort[1]);
    }

    void Arrive() { ASSERT_EQ(::write(m_anPort[1], "x", 1), 1); }
    bool PortHasInput() const { return platform::WaitForIdleWakes({{m_anPort[0], false}}, 0); }
    // Idles as a waiting read does, until the condition holds; a bounded
    // number of idles, so a wait that never ends fails instead of hanging.
    bool IdleUntil(const std::function<bool()>& fnDone, uint64_t nMicros = kLongMicros) {
        for (int nIdles = 0; nIdles < 200; ++nIdles) {
            if (fnDone()) {
                return true;
            }
            m_real.IdleUntil(m_real.NowMicros() + nMicros);
        }
        return fnDone();
    }

    platform::CRealClock m_real;
    platform::CClockScope m_realScope{m_real};
    int m_anPort[2] = {-1, -1};
};

TEST_F(QtIdleTest, TheWindowsEventsRunAndThePortsInputEndsTheIdle) {
    const platform::CIdleWakeScope port(m_anPort[0]);
    bool bRan = false;
    Then([&] {
        bRan = true;
        Arrive();
    });
    EXPECT_TRUE(IdleUntil([&] { return bRan && PortHasInput(); }));
    EXPECT_TRUE(PortHasInput()) << "the idle took the port's input";
}

TEST_F(QtIdleTest, AMessagePostedFromTheWindowEndsTheIdleAndItsWakeUpIsEmptied) {
    Then([] { platform::PostMessage(0, platform::WM_USER); });
    EXPECT_TRUE(IdleUntil([] { return platform::ThreadQueue().HasMessages(); }));
    EXPECT_FALSE(platform::WaitForIdleWakes(platform::IdleWakes(), 0)) << "left readable, every idle would spin";
}

TEST_F(QtIdleTest, AnIdleShorterThanQtsTimersStillRunsTheWindowsEvents) {
    bool bRan = false;
    Then([&] { bRan = true; });
    EXPECT_TRUE(IdleUntil([&] { return bRan; }, 500));
}

// A fast line's waits are a few milliseconds each: Qt is not asked at
// every one of them, yet it still runs, and at least as often as its
// interval allows however slow the machine.
TEST_F(QtIdleTest, ShortWaitsOfTheProgramsOwnGiveQtATurnAtMostEveryInterval) {
    int nTurns = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&nTurns] { ++nTurns; });
    turns.start(0);
    const auto start = std::chrono::steady_clock::now();
    for (int nIdle = 0; nIdle < 200; ++nIdle) {
        m_real.IdleUntil(m_real.NowMicros() + 200);
    }
    const auto nElapsedMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    turns.stop();
    EXPECT_GE(nTurns, 1);
    EXPECT_LE(nTurns, nElapsedMicros / platform::CQtPresenter::kOwnWaitTurnEveryMicros + 1)
        << "turns in " << nElapsedMicros << " us";
}

}  // namespace
}  // namespace qt_test
