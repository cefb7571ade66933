/*
 * Looks up files by names written in the manner of Windows, with any case and with backslashes, on
 * a file system that tells cases apart. A small tree is built before each test, and the lookup
 * must return a path with the spelling found on disk. Where nothing matches, it still returns a
 * usable path instead of an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "support/scoped_folder.h"

namespace {

class FileLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two names in "twice" differ only in case, so the tree needs a case-sensitive file system
        // to hold both.
        for (const char* pszFile : {"ReadMe.txt", "Firmware/CPU/os.A0", "twice/Notes", "twice/NOTES"}) {
            const std::filesystem::path path = std::filesystem::path(m_strDir) / pszFile;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << pszFile;
        }
    }
    CScopedFolder m_folder{"lookup"};
    const std::string& m_strDir = m_folder.Path();
};

TEST_F(FileLookupTest, EachPartMatchesWithoutRegardToCaseAndWhatIsMissingKeepsItsSpelling) {
    struct Case {
        const char* pszName;
        std::string strExpected;  // beneath the folder
    };
    const Case kCases[] = {
        {"README.TXT", "ReadMe.txt"},
        {"readme.txt", "ReadMe.txt"},
        {"ReadMe.txt", "ReadMe.txt"},
        {"firmware\\cpu\\OS.A0", "Firmware/CPU/os.A0"},
        {"FIRMWARE/cpu\\os.a0", "Firmware/CPU/os.A0"},
        {"firmware//CPU/OS.A0", "Firmware/CPU/os.A0"},
        // The first part that matches nothing, and all after it, as spelled.
        {"firmware\\DSP\\OS.A0", "Firmware/DSP/OS.A0"},
        {"setup.ini", "setup.ini"},
        // Two entries that differ only in case: the exact one, else the first
        // in byte order.
        {"twice/Notes", "twice/Notes"},
        {"twice/notes", "twice/NOTES"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // For "twice/notes" neither entry is exact, and NOTES wins because 'O' (0x4F) sorts before
        // 'o' (0x6F). For the DSP name, "firmware" is still corrected to "Firmware", and the
        // backslashes become slashes even after the part that is missing.
        EXPECT_EQ(platform::FindFileIgnoringCase(m_strDir, c.pszName), m_strDir + "/" + c.strExpected);
    }
}

TEST_F(FileLookupTest, AnAbsoluteNameLeavesTheFolderAside) {
    // The folder given first does not exist, so the match can come only from the absolute name,
    // whose last part is still corrected.
    EXPECT_EQ(platform::FindFileIgnoringCase("/nowhere", m_strDir + "/README.TXT"), m_strDir + "/ReadMe.txt");
}

}  // namespace
