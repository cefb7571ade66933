// Where a run keeps its backup files and its hold on them: one single run at
// a time in the temporary directory, one run per port in the port's folder.
#include "backup/backup_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/env_scope.h"
#include "support/file_kinds.h"
#include "support/scoped_folder.h"

namespace {

// A port as the user may write it, with the folder name expected for it.
struct KeyCase {
    const char* pszPort;
    const char* pszKey;
};

TEST(PortFolderKeyTest, IsAReadableNameAndNeverAPath) {
    const KeyCase kCases[] = {
        {"COM3", "COM3"},
        {"com3", "COM3"},
        {"\\\\.\\COM12", "COM12"},
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0", "usb-FTDI_FT232R_A1B2-if00-port0"},
        {"rfc2217://127.0.0.1:4001", "rfc2217-127.0.0.1-4001"},
        {"rfc2217://[::1]:4001", "rfc2217-1-4001"},
        {"sim://stalwart-8.30?baud=19200&parity=even", "sim-stalwart-8.30-baud-19200-parity-even"},
        {"/dev/..", "port"},
        {"/dev/.hidden", "hidden"},
        {"/", "port"},
    };
    for (const KeyCase& c : kCases) {
        EXPECT_EQ(PortFolderKey(c.pszPort), c.pszKey) << c.pszPort;
    }
    // Uncut, this key would have 8 + 300 + 2 = 310 characters; it is held to 96.
    EXPECT_EQ(PortFolderKey("rfc2217://" + std::string(300, 'a') + ":1").size(), 96u);
}

class BackupLockTest : public ::testing::Test {
protected:
    // A fleet hold changes the temporary path of the whole process, so it is cleared here or the
    // next test would start in this one's folder.
    ~BackupLockTest() override { platform::SetTempPath({}); }

    // Declared before m_tmp, whose initializer reads its path.
    CScopedFolder m_folder{"backup_lock"};
    CEnvScope m_tmp{"TMPDIR", m_folder.Path()};
};

TEST_F(BackupLockTest, ASecondSingleRunIsTurnedAwayTowardsTheFleet) {
    platform::CLockFile first;
    std::string strProblem;
    ASSERT_TRUE(HoldBackupFiles(false, "COM1", first, strProblem)) << strProblem;
    EXPECT_TRUE(std::filesystem::is_regular_file(m_folder / kBackupLockFileName));

    platform::CLockFile second;
    // The port differs, yet the hold is refused, because single runs share the same directory
    // whatever their port. Both locks belong to this one process, so two CLockFile objects must
    // exclude each other even there.
    EXPECT_FALSE(HoldBackupFiles(false, "COM2", second, strProblem));
    EXPECT_FALSE(second.IsHeld());
    EXPECT_NE(strProblem.find("another upgrade is running with the backup files in " + m_folder.Path() + "/"),
              std::string::npos)
        << strProblem;
    EXPECT_NE(strProblem.find("sondrel --batch --fleet FILE"), std::string::npos) << strProblem;

    // The first run's end frees them, and leaves nothing behind.
    first.Release();
    EXPECT_FALSE(std::filesystem::exists(m_folder / kBackupLockFileName));
    EXPECT_TRUE(HoldBackupFiles(false, "COM2", second, strProblem)) << strProblem;
}

TEST_F(BackupLockTest, EachPortOfAFleetHasAFolderOfItsOwn) {
    platform::CLockFile com3;
    platform::CLockFile network;
    platform::CLockFile single;
    std::string strProblem;
    ASSERT_TRUE(HoldBackupFiles(true, "COM3", com3, strProblem)) << strProblem;
    // A hold with true also moves the temporary path into the port's folder, so that later backup
    // paths land there.
    EXPECT_EQ(platform::GetTempPath(), m_folder.Path() + "/sondrel/COM3/");
    // Each run is a process of its own, with its own temporary directory.
    platform::SetTempPath({});
    ASSERT_TRUE(HoldBackupFiles(true, "rfc2217://127.0.0.1:4001", network, strProblem)) << strProblem;
    EXPECT_EQ(platform::GetTempPath(), m_folder.Path() + "/sondrel/rfc2217-127.0.0.1-4001/");
    platform::SetTempPath({});
    // Beside them a single run has the temporary directory to itself.
    EXPECT_TRUE(HoldBackupFiles(false, "COM1", single, strProblem)) << strProblem;

    for (const char* pszKey : {"COM3", "rfc2217-127.0.0.1-4001"}) {
        struct stat info {};
        // lstat reports a link as itself, so a link to a folder would fail the S_ISDIR check
        // below.
        ASSERT_EQ(::lstat((m_folder / "sondrel/" + pszKey).c_str(), &info), 0) << pszKey;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << pszKey;
    }

    // A second run on the same port, by another of its names, is turned away.
    platform::SetTempPath({});
    platform::CLockFile again;
    // com3 is still held, and this spelling has the same key, COM3. The message quotes the port as
    // it was given but the folder by its key.
    EXPECT_FALSE(HoldBackupFiles(true, "\\\\.\\COM3", again, strProblem));
    EXPECT_NE(strProblem.find("another run is upgrading through \\\\.\\COM3 with the backup files in " +
                              m_folder.Path() + "/sondrel/COM3/"),
              std::string::npos)
        << strProblem;
}

TEST_F(BackupLockTest, APlantedLinkIsNeverFollowed) {
    CScopedFolder elsewhere("elsewhere");
    std::filesystem::create_directory(m_folder / "sondrel");
    std::filesystem::create_directory_symlink(elsewhere.Path(), m_folder / "sondrel/COM3");
    // The link's target does not exist. An open that followed the link would create planted.lock
    // in elsewhere, which the last check would see.
    std::filesystem::create_symlink(elsewhere / "planted.lock", m_folder / kBackupLockFileName);

    platform::CLockFile lock;
    std::string strProblem;
    EXPECT_FALSE(HoldBackupFiles(true, "COM3", lock, strProblem));
    EXPECT_NE(strProblem.find("cannot keep the backup files of COM3 in " + m_folder.Path() + "/sondrel/COM3/"),
              std::string::npos)
        << strProblem;
    // Back to TMPDIR, so that the second attempt meets the linked lock file and not the linked
    // port folder.
    platform::SetTempPath({});
    EXPECT_FALSE(HoldBackupFiles(false, "COM1", lock, strProblem));
    EXPECT_NE(strProblem.find("cannot lock the backup files"), std::string::npos) << strProblem;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path())) << "something was made through a link";
}

}  // namespace

namespace {

// What stands at the lock file's name is told as what it is, and nothing is
// made through it.
TEST_F(BackupLockTest, AnythingButAFileOfOursAtTheLockNameIsNamed) {
    const std::string strLock = m_folder / kBackupLockFileName;
    // kWhat is matched by index, so the first three entries of NonFileKinds() must stay FIFO,
    // folder and symbolic link, in that order.
    const FileKindCase kKinds[] = {NonFileKinds()[0], NonFileKinds()[1], NonFileKinds()[2]};
    const char* const kWhat[] = {"a FIFO", "a folder", "a symbolic link"};
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        SCOPED_TRACE(kKinds[i].pszName);
        ASSERT_TRUE(MakeFileKind(strLock, kKinds[i].kind));
        platform::CLockFile lock;
        std::string strProblem;
        EXPECT_FALSE(HoldBackupFiles(false, "COM1", lock, strProblem));
        EXPECT_FALSE(lock.IsHeld());
        // The whole text is compared, so the kind, the path and the advice must all be right.
        EXPECT_EQ(strProblem, "cannot lock the backup files in " + m_folder.Path() + "/: " + kWhat[i] +
                                  " is at the lock file's name " + strLock +
                                  " (remove it, or name another temporary directory with TMPDIR)");
    }
}

}  // namespace
