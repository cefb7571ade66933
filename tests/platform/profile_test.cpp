/*
 * Checks reading text and integers from an ini file. Before each test the fixture writes a small
 * file whose lines each carry one special case, such as quotes, a key without a value or a
 * repeated section, and removes it afterwards. The text checks mostly go through Get, which wraps
 * the buffer-and-size call and hands back a string, while the integer checks call the reader
 * directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/profile.h"

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The unnamed stream is closed at the end of this statement, so the whole file is on disk
        // before the test body reads it.
        std::ofstream(m_strPath, std::ios::binary) << "; delivered with the package\r\n"
                                                      "[Setup]\r\n"
                                                      "Unit = Stalwart\r\n"
                                                      "Quoted = ' spaced out '\r\n"
                                                      "Lonely\r\n"
                                                      "Timeout = 0x1F4\r\n"
                                                      "Offset = -40 dB\r\n"
                                                      "[Other]\r\n"
                                                      "Unit = Sentinel\r\n"
                                                      "[SETUP]\r\n"
                                                      "Late = never seen\r\n";
    }
    void TearDown() override { std::remove(m_strPath.c_str()); }

    // nSize is what the reader is told, while the real buffer is fixed at 80 bytes, so callers
    // must not pass more. The buffer starts with a marker text, so a call that writes nothing
    // shows up as "untouched".
    std::string Get(const char* pszSection, const char* pszKey, const char* pszDefault, uint32_t nSize = 80,
                    uint32_t* pnCopied = nullptr) {
        char szBuffer[80] = "untouched";
        const uint32_t nCopied =
            platform::GetPrivateProfileString(pszSection, pszKey, pszDefault, szBuffer, nSize, m_strPath);
        if (pnCopied) {
            *pnCopied = nCopied;
        }
        return szBuffer;
    }

    // Of this process alone: the tests run side by side.
    std::string m_strPath = ::testing::TempDir() + "profile_test_" + std::to_string(::getpid()) + ".ini";
};

TEST_F(ProfileTest, ValuesDefaultsAndCuts) {
    uint32_t nCopied = 0;
    EXPECT_EQ(Get("setup", "UNIT", "x", 80, &nCopied), "Stalwart");
    EXPECT_EQ(nCopied, 8u);
    // The size includes the terminating zero and the returned count does not: size 5 leaves room
    // for "Stal" and returns 4, and size 1 leaves an empty string and 0.
    EXPECT_EQ(Get("Setup", "Unit", "x", 5, &nCopied), "Stal");
    EXPECT_EQ(nCopied, 4u);
    EXPECT_EQ(Get("Setup", "Unit", "x", 1, &nCopied), "");
    EXPECT_EQ(nCopied, 0u);
    EXPECT_EQ(Get("Setup", "Quoted", "x"), " spaced out ");
    // A key without an equals sign counts as present with an empty value, so the default is not
    // used.
    EXPECT_EQ(Get("Setup", "Lonely", "x"), "");
    EXPECT_EQ(Get("Other", "Unit", "x"), "Sentinel");
    // Only the first section of a name is searched.
    EXPECT_EQ(Get("Setup", "Late", "default"), "default");
    // Blanks at the end of a default are cut too: of its ten characters seven remain.
    EXPECT_EQ(Get("Setup", "Missing", "default  \t", 80, &nCopied), "default");
    EXPECT_EQ(nCopied, 7u);
    EXPECT_EQ(Get("Missing", "Unit", "kept"), "kept");
    // Lonely shows that a bare line can be a key, so comment lines need to be ruled out
    // separately.
    EXPECT_EQ(Get("Setup", "; delivered with the package", "no comment"), "no comment");
    char szBuffer[80];
    EXPECT_EQ(platform::GetPrivateProfileString("Setup", "Unit", "absent", szBuffer, 80, m_strPath + ".none"), 6u);
    EXPECT_STREQ(szBuffer, "absent");
}

TEST_F(ProfileTest, IntegersAreTheValuesLeadingNumber) {
    // Hexadecimal is understood: 0x1F4 is 256 + 240 + 4 = 500. Reading stops at the first
    // character that does not fit, so "-40 dB" gives -40.
    EXPECT_EQ(platform::GetPrivateProfileInt("Setup", "Timeout", 7, m_strPath), 500);
    EXPECT_EQ(platform::GetPrivateProfileInt("Setup", "Offset", 7, m_strPath), -40);
    // A value that is there but has no leading number gives 0, not the default. The default of 7
    // is kept for an empty value, a missing key and a missing file.
    EXPECT_EQ(platform::GetPrivateProfileInt("Setup", "Unit", 7, m_strPath), 0);
    EXPECT_EQ(platform::GetPrivateProfileInt("Setup", "Lonely", 7, m_strPath), 7);
    EXPECT_EQ(platform::GetPrivateProfileInt("Setup", "Missing", 7, m_strPath), 7);
    EXPECT_EQ(platform::GetPrivateProfileInt("Setup", "Timeout", 7, m_strPath + ".none"), 7);
}

}  // namespace
