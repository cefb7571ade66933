/*
 * Checks that a CWaitCursor shows the wait cursor during its scope and restores the earlier one
 * after a return and after an exception.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit/cursor.h"
#include "toolkit_fixture.h"

namespace toolkit_test {
namespace {

TEST_F(ToolkitTest, TheWaitCursorPutsBackWhatWasShownOnEveryWayOut) {
    ASSERT_EQ(platform::GetCursor(), platform::Cursor::Arrow);
    const auto work = [](bool bFail) {
        platform::CWaitCursor wait;
        {
            platform::CWaitCursor inner;  // nested: keeps the wait cursor
        }
        EXPECT_EQ(platform::GetCursor(), platform::Cursor::Wait);
        if (bFail) {
            throw 1;
        }
    };
    work(false);
    EXPECT_THROW(work(true), int);
    EXPECT_EQ(platform::GetCursor(), platform::Cursor::Arrow);

    std::vector<std::string> vecSeen;
    for (const platform::ChangeView& change : m_user.Changes()) {
        if (change.target == platform::ChangeView::Target::Cursor) {
            vecSeen.push_back(change.strValue);
        }
    }
    // Each run of work gives one wait and one arrow; the nested cursor adds no change and does not
    // bring the arrow back early.
    EXPECT_EQ(vecSeen, (std::vector<std::string>{"wait", "arrow", "wait", "arrow"}));
}

}  // namespace
}  // namespace toolkit_test
