#include "upgrade/firmware_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "platform/files.h"
#include "support/file_facts.h"
#include "support/scoped_folder.h"

namespace {

constexpr const char* kDataRecord = "S208000000112233444D\r\n";
constexpr const char* kEndRecord = "S804000000FB\r\n";

// The process's open descriptors; the listing's own counts each time alike.
size_t OpenDescriptorCount() {
    size_t nCount = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++nCount;
    }
    return nCount;
}

struct CheckedFile {
    std::string strName;
    std::string strBytes;
    FirmwareCheck expected;
};

// A long run of checks (a fuzzer's millions) must not use up the process's
// descriptors or keep a lock that refuses the next exclusive open.
TEST(FirmwareCheckTest, CheckingFilesAgainAndAgainLeavesNoDescriptorOpenAndNoLockHeld) {
    const CScopedFolder folder("firmware_check");
    const std::vector<CheckedFile> vecFiles = {
        {"sound.a0", std::string(kDataRecord) + kEndRecord, FirmwareCheck::Sound},
        {"text.a0", "This is not firmware.\r\n", FirmwareCheck::NotSRecords},
        {"empty.a0", "", FirmwareCheck::NotSRecords},
        {"unended.a0", std::string(kDataRecord) + kDataRecord, FirmwareCheck::InvalidData},
        {"damaged.a0", std::string(kDataRecord) + "S2080000001122334400\r\n" + kEndRecord, FirmwareCheck::InvalidData},
    };
    for (const CheckedFile& file : vecFiles) {
        PutFile(folder / file.strName, file.strBytes);
    }
    std::filesystem::create_directory(folder / "folder.a0");

    const size_t nBefore = OpenDescriptorCount();
    for (int nRound = 0; nRound < 200; ++nRound) {
        for (const CheckedFile& file : vecFiles) {
            for (const platform::FileOpenMode mode :
                 {platform::FileOpenMode::ReadShared, platform::FileOpenMode::ReadExclusive}) {
                CBackupFile firmware;
                ASSERT_TRUE(firmware.Open(folder / file.strName, mode)) << file.strName << " in round " << nRound;
                ASSERT_EQ(CheckFirmwareFile(firmware), file.expected) << file.strName;
            }
        }
        // Opens that fail after the name was opened, and before.
        CBackupFile refused;
        ASSERT_FALSE(refused.Open(folder / "folder.a0", platform::FileOpenMode::ReadShared));
        ASSERT_FALSE(refused.Open(folder / "missing.a0", platform::FileOpenMode::ReadExclusive));
        // A file held while it is checked refuses the exclusive opener only
        // for as long as it is held.
        CBackupFile held;
        ASSERT_TRUE(held.Open(folder / "sound.a0", platform::FileOpenMode::ReadShared));
        ASSERT_FALSE(refused.Open(folder / "sound.a0", platform::FileOpenMode::ReadExclusive));
        ASSERT_EQ(CheckFirmwareFile(held), FirmwareCheck::Sound);
        held.Close();
        ASSERT_TRUE(refused.Open(folder / "sound.a0", platform::FileOpenMode::ReadExclusive)) << "round " << nRound;
    }
    EXPECT_EQ(OpenDescriptorCount(), nBefore);
}

}  // namespace
