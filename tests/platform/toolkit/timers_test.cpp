/*
 * Shows dialogs on the fixture's virtual clock and checks the exact milliseconds at which timer
 * ticks reach them. Most cases fill in a self-ending dialog, run DoModal and compare the recorded
 * list of ids and times; OnShowWindow starts the timers and OnTimer records the ticks. Two cases
 * run no modal loop: they advance the clock by hand and take messages with PeekMessage. A timer
 * from SetTimer keeps an unscripted modal loop going, while one from SetRefreshTimer does not.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolkit/messages.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

// Starts its timers when shown and ends itself after a number of ticks.
class CTickingDialog : public platform::CDialog {
public:
    CTickingDialog() : CDialog(kTestDialog) {}

    std::vector<std::pair<uint32_t, uint64_t>> m_vecTimers;  // id, period
    // Compared for equality after a tick has been added, so 0 would never match and the dialog
    // would not end itself.
    size_t m_nEndAfter = 5;
    uint32_t m_nBlockMillis = 0;                             // work inside each tick
    bool m_bRefresh = false;                                 // refresh timers instead of awaited ones
    std::vector<std::pair<uintptr_t, uint64_t>> m_vecTicks;  // id, ms

protected:
    // Timers start only here, so a test has to fill in the list and the refresh flag before it
    // calls DoModal.
    void OnShowWindow(bool) override {
        for (const auto& [nId, nPeriod] : m_vecTimers) {
            if (m_bRefresh) {
                SetRefreshTimer(nId, static_cast<uint32_t>(nPeriod));
            } else {
                SetTimer(nId, static_cast<uint32_t>(nPeriod));
            }
        }
    }
    void OnTimer(uintptr_t nIdEvent) override {
        // Recorded before the sleep, so the list holds the moment each tick began, not when its
        // work was done.
        m_vecTicks.emplace_back(nIdEvent, platform::Clock().NowMicros() / 1000);
        platform::Sleep(m_nBlockMillis);
        if (m_vecTicks.size() == m_nEndAfter) {
            EndDialog(platform::kIdOk);
        }
    }
};

using Ticks = std::vector<std::pair<uintptr_t, uint64_t>>;

TEST_F(ToolkitTest, ATimerTicksAtItsPeriodOnVirtualTimeAndKeepsAnUnscriptedLoopAlive) {
    CTickingDialog dialog;
    dialog.m_vecTimers = {{1001, 100}};
    // No script is set for this dialog, so the timer alone keeps the loop alive until the fifth
    // tick ends it.
    EXPECT_EQ(dialog.DoModal(), platform::kIdOk);
    EXPECT_EQ(dialog.m_vecTicks, (Ticks{{1001, 100}, {1001, 200}, {1001, 300}, {1001, 400}, {1001, 500}}));
    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    EXPECT_FALSE(platform::ThreadTimers().AnyActive());  // gone with the window
}

TEST_F(ToolkitTest, TimersOfOneWindowInterleaveByTheirOwnPeriods) {
    CTickingDialog dialog;
    dialog.m_vecTimers = {{1, 100}, {2, 250}};
    dialog.m_nEndAfter = 7;
    EXPECT_EQ(dialog.DoModal(), platform::kIdOk);
    // Both timers are due at 500, and the expected order puts timer 1 first; the seventh tick,
    // from timer 2, ends the dialog.
    EXPECT_EQ(dialog.m_vecTicks, (Ticks{{1, 100}, {1, 200}, {2, 250}, {1, 300}, {1, 400}, {1, 500}, {2, 500}}));
}

TEST_F(ToolkitTest, ASlowTickDoesNotQueueTheTicksItMissed) {
    // Each tick works for 350 ms: the beats missed meanwhile come as one
    // tick at once, not as a burst.
    CTickingDialog dialog;
    dialog.m_vecTimers = {{1001, 100}};
    dialog.m_nBlockMillis = 350;
    dialog.m_nEndAfter = 3;
    EXPECT_EQ(dialog.DoModal(), platform::kIdOk);
    // The tick at 100 works until 450. The beats of 200, 300 and 400 fall in that time and give
    // one tick at 450, which works until 800.
    EXPECT_EQ(dialog.m_vecTicks, (Ticks{{1001, 100}, {1001, 450}, {1001, 800}}));
}

TEST_F(ToolkitTest, KillTimerStopsItAndSettingItAgainStartsItsPeriodFromNow) {
    platform::CDialog dialog(kTestDialog);
    ASSERT_TRUE(dialog.Create(nullptr));
    const platform::WindowId hWnd = dialog.GetSafeHwnd();
    EXPECT_EQ(dialog.SetTimer(5, 100), 5u);
    m_clock.AdvanceMillis(60);
    dialog.SetTimer(5, 100);  // restarted: due at 160
    platform::Message msg;
    // The clock now stands at 159. The first setting would have been due at 100, so a message here
    // would mean that its period still ran.
    m_clock.AdvanceMillis(99);
    EXPECT_FALSE(platform::PeekMessage(msg, platform::PeekMode::Remove));
    m_clock.AdvanceMillis(1);
    ASSERT_TRUE(platform::PeekMessage(msg, platform::PeekMode::Remove));
    EXPECT_EQ(msg.hWnd, hWnd);
    EXPECT_EQ(msg.nMessage, platform::WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);

    EXPECT_TRUE(dialog.KillTimer(5));
    // The first call removed the timer, so a second one finds nothing under that id and reports
    // false.
    EXPECT_FALSE(dialog.KillTimer(5));
    m_clock.AdvanceMillis(1000);
    EXPECT_FALSE(platform::PeekMessage(msg, platform::PeekMode::Remove));
    dialog.DestroyWindow();
}

TEST_F(ToolkitTest, ADueTimerWaitsBehindPostedMessages) {
    platform::CDialog dialog(kTestDialog);
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.SetTimer(1, 10);
    // Three periods of 10 ms go by before the queue is looked at, yet they leave a single timer
    // message.
    m_clock.AdvanceMillis(30);
    dialog.PostMessage(platform::WM_USER + 100);
    platform::Message msg;
    ASSERT_TRUE(platform::PeekMessage(msg, platform::PeekMode::Remove));
    EXPECT_EQ(msg.nMessage, platform::WM_USER + 100u);
    ASSERT_TRUE(platform::PeekMessage(msg, platform::PeekMode::Remove));
    EXPECT_EQ(msg.nMessage, platform::WM_TIMER);
    EXPECT_FALSE(platform::PeekMessage(msg, platform::PeekMode::Remove));  // one per timer
    dialog.DestroyWindow();
}

TEST_F(ToolkitTest, ARefreshTimerTicksForAScriptThatWaitsForWhatItBrings) {
    CTickingDialog dialog;
    dialog.m_vecTimers = {{7, 100}};
    dialog.m_bRefresh = true;
    // The condition is never true, so the script waits throughout and only the refresh ticks can
    // bring the dialog to its end.
    m_user.On(kTestDialog).WaitUntil("the window ends itself", [](const platform::ScreenView&) { return false; });
    EXPECT_EQ(dialog.DoModal(), platform::kIdOk);
    EXPECT_EQ(dialog.m_vecTicks, (Ticks{{7, 100}, {7, 200}, {7, 300}, {7, 400}, {7, 500}}));
    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    EXPECT_FALSE(platform::ThreadTimers().AnyRefreshing());  // gone with the window
}

TEST_F(ToolkitTest, ARefreshTickSlowerThanItsPeriodLeavesTheUserATurn) {
    // Reading what the window shows may take longer than the period (a slow
    // device listing, a sped-up clock): the next tick still comes a period
    // after the last one ended, and the user is not shut out meanwhile.
    CTickingDialog dialog;
    dialog.m_vecTimers = {{7, 100}};
    dialog.m_bRefresh = true;
    dialog.m_nBlockMillis = 350;
    // Far more ticks than fit in the time, so it is the script's Close and not the tick count that
    // ends the dialog.
    dialog.m_nEndAfter = 50;
    m_user.On(kTestDialog).Wait(1000).Close();
    EXPECT_EQ(dialog.DoModal(), platform::kIdCancel);
    // Each period counts from the end of the last tick: 100 works until 450, the next comes at 550
    // and works until 900, the next at 1000.
    EXPECT_EQ(dialog.m_vecTicks, (Ticks{{7, 100}, {7, 550}, {7, 1000}}));
    EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
}

TEST_F(ToolkitTest, ARefreshTimerAloneKeepsNoUnscriptedLoopWaiting) {
    CTickingDialog dialog;
    dialog.m_vecTimers = {{7, 100}};
    dialog.m_bRefresh = true;
    // With neither a script nor an awaited timer, DoModal gives up with -1 and the scripted user
    // holds the reason.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_TRUE(m_user.Failed());
    EXPECT_NE(m_user.Failure().find("no timer runs"), std::string::npos) << m_user.Failure();
}

TEST_F(ToolkitTest, AnotherPendingSourceOfTheQueueLeavesTheTimersTicking) {
    int nCalls = 0;
    platform::ThreadQueue().SetPendingSource([&nCalls](platform::CMessageQueue&) { ++nCalls; });
    CTickingDialog dialog;
    dialog.m_vecTimers = {{1001, 100}};
    dialog.m_nEndAfter = 2;
    EXPECT_EQ(dialog.DoModal(), platform::kIdOk);
    // The source refers to nCalls, a local of this test, so it is taken off the thread's queue
    // before the test returns.
    platform::ThreadQueue().SetPendingSource(nullptr);
    EXPECT_EQ(dialog.m_vecTicks, (Ticks{{1001, 100}, {1001, 200}}));
    EXPECT_GT(nCalls, 0);
}

}  // namespace
}  // namespace toolkit_test
