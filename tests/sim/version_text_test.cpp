// The version text of sondrel-sim: the build's four-part version shown the
// way the wizard shows its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/version_info.h"

namespace {

struct VersionCase {
    uint16_t a, b, c, d;
    const char* pszText;
};

// GoogleTest finds this by argument type and names a failing row by its expected text; without it
// the row would print as raw bytes.
void PrintTo(const VersionCase& row, std::ostream* pStream) { *pStream << row.pszText; }

class FormatProductVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FormatProductVersionTest, ShowsTwoPartsUnlessTheLastOnesAreSet) {
    const VersionCase& row = GetParam();
    EXPECT_EQ(platform::FormatProductVersion(platform::MakeFixedFileInfo(row.a, row.b, row.c, row.d)), row.pszText);
}

// A zero part is dropped only when nothing after it is set: 1, 2, 3, 0 ends at "03", while 1, 2,
// 0, 4 keeps its "00". Later parts are padded to two digits but not cut, so 100 stays whole.
INSTANTIATE_TEST_SUITE_P(Versions, FormatProductVersionTest,
                         ::testing::Values(VersionCase{1, 0, 0, 0, "1.00"}, VersionCase{2, 15, 0, 0, "2.15"},
                                           VersionCase{1, 2, 3, 0, "1.02.03"}, VersionCase{1, 2, 0, 4, "1.02.00.04"},
                                           VersionCase{1, 2, 3, 4, "1.02.03.04"},
                                           VersionCase{65535, 100, 0, 0, "65535.100"}));

}  // namespace
