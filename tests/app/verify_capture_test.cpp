/*
 * Checks which archived capture a verification compares against. Each row stores a number of
 * captures in a scratch archive, marks some of them as written back in a given order, and then
 * asks for the choice. The archive's ids are kept in storing order, so the rows can name captures
 * by index. The time of day comes from a virtual clock that is stepped before each mark.
 */
#include "app/verify/verify_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/durable_files.h"
#include "support/scoped_folder.h"

namespace {

constexpr int64_t kFirstTaken = 1'798'148'405;  // 2026-12-24T21:40:05Z

struct ChoiceCase {
    const char* pszName;
    int nCaptures;                    // taken an hour apart, in this order
    std::vector<int> vecWrittenBack;  // captures by their order, as a run wrote them back one after another
    int nExpected;                    // by its order; -1: none
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const ChoiceCase& row, std::ostream* pStream) { *pStream << row.pszName; }

const ChoiceCase kChoices[] = {
    {"NoCapture", 0, {}, -1},
    {"NoneWrittenBackGivesThePending", 3, {}, 2},
    {"TheOneWrittenBack", 3, {1}, 1},
    {"TheNewerOfTwoWrittenBackInTurn", 3, {0, 1}, 1},
    // An older capture written back by hand after a newer one: the
    // instrument holds the older one's data.
    {"TheOneWrittenBackLast", 3, {2, 0}, 0},
};

// Members are built in the order declared: the archive needs the folder's path, and the scope
// needs the clock.
class CaptureChoiceTest : public ::testing::TestWithParam<ChoiceCase> {
protected:
    CScopedFolder m_folder{"verify_capture"};
    CCaptureArchive m_archive{m_folder / "archive/"};
    // The clock starts a day after the first capture, later than the 7200 seconds that three
    // captures span.
    platform::CVirtualClock m_clock{0, {kFirstTaken + 86'400, 0}};
    platform::CClockScope m_clockScope{m_clock};
};

TEST_P(CaptureChoiceTest, IsTheCaptureWrittenBackLastElseThePendingOne) {
    const ChoiceCase& row = GetParam();
    const std::string strMatrix = m_folder / "halvard_xform.tmp";
    ASSERT_TRUE(platform::WriteFileDurably(strMatrix, "matrix\n"));
    std::vector<std::string> vecIds;
    for (int n = 0; n < row.nCaptures; ++n) {
        BackupIdentity identity;
        identity.strSerialNumber = "1234";
        identity.strCapture = "blocks";
        identity.nTakenUnixSeconds = kFirstTaken + 3600 * n;
        std::string strError;
        vecIds.push_back(m_archive.Store(identity, "", strMatrix, strError));
        ASSERT_FALSE(vecIds.back().empty()) << strError;
    }
    for (const int nIndex : row.vecWrittenBack) {
        // Stepping first gives each mark its own time, so the order of the marks can be told
        // apart.
        m_clock.StepTimeOfDay(60'000);
        std::string strError;
        ASSERT_TRUE(m_archive.MarkRestored(*m_archive.Find(vecIds[static_cast<size_t>(nIndex)]), strError)) << strError;
    }

    const std::optional<ArchivedSet> pChosen = CaptureToVerifyAgainst(m_archive, "1234");

    if (row.nExpected < 0) {
        EXPECT_FALSE(pChosen);
    } else {
        ASSERT_TRUE(pChosen);
        EXPECT_EQ(pChosen->strId, vecIds[static_cast<size_t>(row.nExpected)]);
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Verify, CaptureChoiceTest, ::testing::ValuesIn(kChoices),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
