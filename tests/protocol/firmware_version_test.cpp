#include "protocol/firmware_version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VersionCase {
    int nMajor;
    int nMinor;
    const char* pszText;
};

// The minor number takes two digits at least; the text reads back as the
// package's version text does, so the two compare as text.
TEST(FirmwareVersionText, PadsTheMinorToTwoDigitsAndReadsBackAsAPackageVersion) {
    for (const VersionCase& c : {VersionCase{16, 30, "16.30"}, VersionCase{8, 5, "8.05"}, VersionCase{0, 0, "0.00"},
                                 VersionCase{51, 100, "51.100"}, VersionCase{10, 7, "10.07"}}) {
        SCOPED_TRACE(c.pszText);
        const std::string strText = FirmwareVersionText(c.nMajor, c.nMinor);
        EXPECT_EQ(strText, c.pszText);
        int nMajor = -1;
        int nMinor = -1;
        ASSERT_TRUE(ParsePackageVersion(strText.c_str(), nMajor, nMinor));
        EXPECT_EQ(nMajor, c.nMajor);
        EXPECT_EQ(nMinor, c.nMinor);
    }
}

// The version line the instrument prints gives back the same text.
TEST(FirmwareVersionText, IsTheTextOfTheInstrumentsVersionLine) {
    int nMajor = -1;
    int nMinor = -1;
    ASSERT_TRUE(ParseFirmwareVersionLine("    CPU Firmware:  16.05 [0]", nMajor, nMinor));
    EXPECT_EQ(FirmwareVersionText(nMajor, nMinor), "16.05");
}

}  // namespace
