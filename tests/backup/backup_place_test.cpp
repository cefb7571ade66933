// Before anything is sent, the temporary directory must take the backup
// files whole: a full disk is found by writing a probe of their size.
#include "backup/backup_place.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/env_scope.h"
#include "support/scoped_folder.h"

namespace {

class BackupPlaceTest : public ::testing::Test {
protected:
    ~BackupPlaceTest() override { platform::FailDirectoryProbeWritesForTest(0); }

    std::string Backup(const std::string& strName) const { return m_folder / strName; }

    CScopedFolder m_folder{"backup_place"};
    CEnvScope m_tmp{"TMPDIR", m_folder.Path()};
};

TEST_F(BackupPlaceTest, AFullTemporaryDirectoryIsNamedWithTheSystemsReasonAndLeftClean) {
    EXPECT_EQ(BackupPlaceProblem(Backup("halvard_flash.tmp"), Backup("halvard_xform.tmp")), "");

    platform::FailDirectoryProbeWritesForTest(ENOSPC);
    EXPECT_EQ(BackupPlaceProblem(Backup("halvard_flash.tmp"), Backup("halvard_xform.tmp")),
              "the backup files cannot be written in the temporary directory " + m_folder.Path() +
                  "/: No space left on device (TMPDIR names another one)");
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path())) << "the probe is removed";
}

// Without the seam: a limit on the size of files this process writes stands
// in for a disk with little room left. A probe of no size would pass it.
TEST_F(BackupPlaceTest, TheProbeIsAsLargeAsTheBackupFiles) {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string strProblem = BackupPlaceProblem(Backup("halvard_flash.tmp"), Backup("halvard_xform.tmp"));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(strProblem, "the backup files cannot be written in the temporary directory " + m_folder.Path() +
                              "/: File too large (TMPDIR names another one)");
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));
}

}  // namespace
