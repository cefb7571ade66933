#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/text_viewer.h"
#include "support/scoped_folder.h"

namespace {

// Puts a stand-in opener first on the PATH: it writes its arguments, one a
// line, to a file, so the test sees exactly what the program passed.
class TextViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strOutput = m_strDir + "/arguments";
        const char* pszPath = std::getenv("PATH");
        m_strPath = pszPath ? pszPath : "";
    }
    void TearDown() override { ::setenv("PATH", m_strPath.c_str(), 1); }

    void InstallOpener() {
        const std::string strOpener = m_strDir + "/xdg-open";
        std::ofstream(strOpener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << m_strOutput << ".part\"\nmv \""
                                 << m_strOutput << ".part\" \"" << m_strOutput << "\"\n";
        ::chmod(strOpener.c_str(), 0755);
        ::setenv("PATH", (m_strDir + ":" + m_strPath).c_str(), 1);
    }

    // The opener runs on its own; its file appears when it is done.
    std::string WaitForArguments() {
        for (int i = 0; i < 5000 && !std::filesystem::exists(m_strOutput); ++i) {
            platform::Sleep(1);
        }
        std::ifstream file(m_strOutput);
        std::stringstream text;
        text << file.rdbuf();
        std::filesystem::remove(m_strOutput);
        return text.str();
    }

    CScopedFolder m_folder{"viewer"};
    const std::string& m_strDir = m_folder.Path();
    std::string m_strOutput;
    std::string m_strPath;
};

TEST_F(TextViewerTest, TheFileGoesToTheOpenerAsOneArgumentWithoutAShell) {
    InstallOpener();
    ASSERT_TRUE(platform::OpenTextFileInViewer("READ ME; rm -rf $HOME.TXT"));
    EXPECT_EQ(WaitForArguments(), "READ ME; rm -rf $HOME.TXT\n");
    ASSERT_TRUE(platform::OpenTextFileInViewer("-h.txt"));
    EXPECT_EQ(WaitForArguments(), "./-h.txt\n");
}

TEST_F(TextViewerTest, WithoutAnOpenerNothingStartsAndTheErrorIsKept) {
    ::setenv("PATH", m_strDir.c_str(), 1);
    EXPECT_FALSE(platform::OpenTextFileInViewer("README.TXT"));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
}

// An opener that gives up at once, as xdg-open does without a viewer for the
// file, is a failure with its reason; one that succeeds is not.
TEST_F(TextViewerTest, AnOpenerThatGivesUpAtOnceIsAFailureWithItsReason) {
    const std::string strOpener = m_strDir + "/xdg-open";
    ::setenv("PATH", (m_strDir + ":" + m_strPath).c_str(), 1);
    for (const auto& [pszScript, bOpened, pszWhy] :
         {std::tuple{"exit 3", false, "it found no program for the file"},
          std::tuple{"exit 4", false, "the program it started failed"}, std::tuple{"exit 0", true, ""}}) {
        SCOPED_TRACE(pszScript);
        std::ofstream(strOpener) << "#!/bin/sh\n" << pszScript << "\n";
        ::chmod(strOpener.c_str(), 0755);
        std::string strWhy;
        EXPECT_EQ(platform::OpenTextFileInViewer("README.TXT", &strWhy), bOpened);
        EXPECT_EQ(strWhy, pszWhy);
    }
}

TEST_F(TextViewerTest, ARecorderTakesTheRequestsInstead) {
    ::setenv("PATH", m_strDir.c_str(), 1);
    platform::CTextViewerRecorder recorder;
    EXPECT_TRUE(platform::OpenTextFileInViewer("README.TXT"));
    EXPECT_EQ(recorder.Paths(), std::vector<std::string>{"README.TXT"});
}

}  // namespace
