/*
 * Ties a directory's life to an object's: the constructor makes it under the test temp folder with
 * a unique suffix, and the destructor deletes the whole tree.
 */
#pragma once
// A fresh folder for one test, removed with everything in it at the end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class CScopedFolder {
public:
    explicit CScopedFolder(const std::string& strName = "scoped") {
        std::string strTemplate = ::testing::TempDir() + strName + "_XXXXXX";
        // mkdtemp writes the unique name over the X's in place, so it needs a buffer of its own.
        if (::mkdtemp(strTemplate.data()) != nullptr) {
            m_strPath = std::filesystem::canonical(strTemplate).string();
        }
        EXPECT_FALSE(m_strPath.empty()) << "no test folder could be made in " << ::testing::TempDir();
    }
    ~CScopedFolder() {
        // An empty path means creation failed and nothing may be deleted; the error_code overload
        // reports trouble without throwing.
        if (!m_strPath.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_strPath, error);
        }
    }
    // A copy would delete the folder while the other object still used it.
    CScopedFolder(const CScopedFolder&) = delete;
    CScopedFolder& operator=(const CScopedFolder&) = delete;

    // Without a trailing separator.
    const std::string& Path() const { return m_strPath; }
    std::string operator/(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
};
