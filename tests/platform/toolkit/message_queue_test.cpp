/*
 * Checks the thread's message queue: peeking and getting, the place of the quit message, dispatch
 * to window procedures, and waiting for a source that posts later. Time is virtual, so a wait
 * moves the clock and costs no real time. Window procedures and the pending source are registered
 * on the shared thread queue, so each test that sets one takes it away before it ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/message_queue.h"
#include "support/test_world.h"

namespace {

using platform::Message;
using platform::PeekMode;

class MessageQueueTest : public ::testing::Test {
protected:
    CTestWorld m_world;
    // Bound to the clock inside m_world, so it must stay declared after it.
    platform::CVirtualClock& m_clock = m_world.Clock();
};

TEST_F(MessageQueueTest, PeekWithoutRemovingLeavesTheMessageForGet) {
    platform::PostMessage(7, platform::WM_USER + 100, 1, 2);
    Message msg;
    ASSERT_TRUE(platform::PeekMessage(msg, PeekMode::NoRemove));
    EXPECT_EQ(msg.nMessage, platform::WM_USER + 100u);
    ASSERT_TRUE(platform::GetMessage(msg));
    EXPECT_EQ(msg.hWnd, 7u);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 2);
    EXPECT_FALSE(platform::PeekMessage(msg, PeekMode::NoRemove));
}

TEST_F(MessageQueueTest, QuitComesAfterEveryPostedMessageAndStaysUntilRemoved) {
    // Quit is posted first on purpose: the ordinary message posted after it must still come out
    // before it.
    platform::PostQuitMessage(3);
    platform::PostMessage(1, platform::WM_USER);
    Message msg;
    ASSERT_TRUE(platform::PeekMessage(msg, PeekMode::Remove));
    EXPECT_EQ(msg.nMessage, platform::WM_USER);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(platform::PeekMessage(msg, PeekMode::NoRemove));
        EXPECT_EQ(msg.nMessage, platform::WM_QUIT);
    }
    // GetMessage reports quit by returning false, yet it fills in the message, with the exit code
    // 3 in wParam, and removes it.
    EXPECT_FALSE(platform::GetMessage(msg));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(platform::PeekMessage(msg, PeekMode::NoRemove));
}

TEST_F(MessageQueueTest, DispatchReachesTheWindowProcedureOfTheTarget) {
    std::vector<uint32_t> vecSeen;
    platform::ThreadQueue().SetWindowProc(5, [&](const Message& msg) {
        vecSeen.push_back(msg.nMessage);
        return intptr_t{42};
    });
    platform::PostMessage(5, platform::WM_TIMER);
    platform::PostMessage(6, platform::WM_TIMER);  // no procedure: dropped quietly
    Message msg;
    ASSERT_TRUE(platform::GetMessage(msg));
    platform::TranslateMessage(msg);
    EXPECT_EQ(platform::DispatchMessage(msg), 42);
    ASSERT_TRUE(platform::GetMessage(msg));
    EXPECT_EQ(platform::DispatchMessage(msg), 0);
    EXPECT_EQ(vecSeen, std::vector<uint32_t>{platform::WM_TIMER});
    // The procedure refers to the local vecSeen, so it must not stay registered after the test
    // returns.
    platform::ThreadQueue().RemoveWindowProc(5);
}

TEST_F(MessageQueueTest, GetWaitsOnTheClockUntilAPendingSourcePosts) {
    // A timer-like source: posts once 250 ms of virtual time have passed.
    bool bPosted = false;
    platform::ThreadQueue().SetPendingSource([&](platform::CMessageQueue& queue) {
        // The flag keeps the source from posting again each time it is asked after 250 ms; the
        // test expects the clock to stop exactly there.
        if (!bPosted && m_clock.NowMillis() >= 250) {
            bPosted = true;
            queue.Post(9, platform::WM_TIMER, 1001);
        }
    });
    Message msg;
    ASSERT_TRUE(platform::GetMessage(msg));
    EXPECT_EQ(msg.wParam, 1001u);
    EXPECT_EQ(m_clock.NowMillis(), 250u);
    // The source captures bPosted and the fixture's clock by reference, so it has to be removed
    // before they are gone.
    platform::ThreadQueue().SetPendingSource(nullptr);
}

}  // namespace

namespace {

TEST(MessageQueueErrorTest, AnErrorRaisedByAHandlerIsReportedInABoxAndStopsOnlyThatHandler) {
    platform::CVirtualClock clock;
    platform::CClockScope scope(clock);
    platform::CScriptedUser user;
    // This one rule answers both boxes, since both texts start with it.
    user.AnswerBox("Cannot write", platform::BoxAnswer::Ok);
    platform::ThreadQueue().SetWindowProc(
        3, [](const Message&) -> intptr_t { throw std::runtime_error("Cannot write to halvard_flash.tmp"); });
    platform::PostMessage(3, platform::WM_USER);
    // The second message shows that the first exception neither stopped the queue nor removed the
    // procedure: it is dispatched, throws again and gives a second box.
    platform::PostMessage(3, platform::WM_USER + 1);
    Message msg;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(platform::GetMessage(msg));
        EXPECT_EQ(platform::DispatchMessage(msg), 0);
    }
    ASSERT_EQ(user.Boxes().size(), 2u);
    EXPECT_EQ(user.Boxes()[0].request.strText, "Cannot write to halvard_flash.tmp");
    EXPECT_EQ(user.Boxes()[0].request.icon, platform::BoxIcon::Error);
    platform::ThreadQueue().RemoveWindowProc(3);
}

}  // namespace
