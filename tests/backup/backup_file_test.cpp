/*
 * Tests the file class that holds an instrument's backup, and the record format written through
 * it. The fixture gives each test its own folder and two helpers, Put and Get, that go around the
 * class, so that its results are compared with raw bytes. The tests cover the record layout and
 * recovery from damage, line reading, locking between openers, which files are accepted as our
 * own, and how failures are reported. A last test covers the choice of the temporary directory.
 * Some checks need root, because they hand files to another user, and are skipped without it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/last_error.h"
#include "support/scoped_folder.h"
#include "backup/backup_file.h"
#include "backup/backup_record.h"

namespace {

using namespace std::string_literals;
using platform::CFileException;
using platform::FileOpenMode;
using platform::FileTrust;

constexpr uid_t kForeignUid = 65534;

// The record reader takes this as its test for the first byte of a record. A byte outside 1 to 17
// is passed over as stray, so 0x11 starts a record and 0x12 does not.
bool IsItemId(uint8_t nId) { return nId >= 1 && nId <= 17; }

// A fresh directory per test, standing in for the shared temporary directory.
class BackupFileTest : public ::testing::Test {
protected:
    // The stream closes when the function returns, so the bytes are in the file before a test
    // opens it again.
    static void Put(const std::string& strPath, const std::string& strBytes) {
        std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
        file << strBytes;
    }
    // A file that cannot be opened reads as an empty string, so a comparison with expected bytes
    // fails rather than throws.
    static std::string Get(const std::string& strPath) {
        std::ifstream file(strPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    CScopedFolder m_folder{"backup_file"};
    // A reference into m_folder, which must therefore stay declared before it.
    const std::string& m_strDir = m_folder.Path();
    std::string m_strPath = m_folder / "halvard_flash.tmp";
};

// A record is an id byte, a length byte, the data and an end byte of 0. The expected bytes are put
// together by hand, so a matching mistake in writer and reader cannot hide.
TEST_F(BackupFileTest, RecordsRoundTripInTheirLayout) {
    std::vector<uint8_t> vecTilt(125);
    for (size_t i = 0; i < vecTilt.size(); ++i) {
        vecTilt[i] = static_cast<uint8_t>(0x30 + i);
    }
    // The data holds 0x00, 0xFF and 0x01, which is also a valid id: within a record the length
    // alone decides where the data ends.
    const uint8_t abSerial[6] = {0x00, 0x12, 0x34, 0x56, 0xFF, 0x01};
    {
        CBackupFile file(FileTrust::OwnOnly);
        ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::CreateExclusive));
        WriteBackupRecord(file, 2, vecTilt.data(), 125);
        WriteBackupRecord(file, 17, abSerial, 6);
        file.Close();
    }
    // Id 2, then 0x7D, which is the length 125.
    std::string strExpected = "\x02\x7D";
    strExpected.append(vecTilt.begin(), vecTilt.end());
    // Appended as a single character, because a string literal would end at the NUL and add
    // nothing.
    strExpected += '\0';
    strExpected += "\x11\x06";
    strExpected.append(std::begin(abSerial), std::end(abSerial));
    strExpected += '\0';
    EXPECT_EQ(Get(m_strPath), strExpected);

    CBackupFile file(FileTrust::OwnOnly);
    ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::ReadExclusive));
    // The first record takes 1 + 1 + 125 + 1 = 128 bytes and the second 1 + 1 + 6 + 1 = 9.
    EXPECT_EQ(file.GetLength(), 128u + 9u);
    EXPECT_EQ(file.GetPosition(), 0u);
    BackupRecord record;
    ASSERT_TRUE(ReadBackupRecord(file, IsItemId, record));
    EXPECT_EQ(record.nId, 2);
    EXPECT_EQ(record.vecData, vecTilt);
    ASSERT_TRUE(ReadBackupRecord(file, IsItemId, record));
    EXPECT_EQ(record.nId, 17);
    EXPECT_EQ(record.vecData, std::vector<uint8_t>(std::begin(abSerial), std::end(abSerial)));
    EXPECT_TRUE(file.AtEnd());
    // Reading at the end of the file reports that there is no record; it does not throw.
    EXPECT_FALSE(ReadBackupRecord(file, IsItemId, record));
}

// After a good record the bytes 00 EE 12 are skipped, since none is an id, and 0E starts the next
// record. A record cut off in its length or data is dropped. One that lacks only its end byte is
// kept with nEndByte -1, and a wrong end byte is handed on as read.
TEST_F(BackupFileTest, ReaderPassesOverStrayBytesAndDropsACutOffRecord) {
    // The byte strings need the s suffix: a plain literal would stop at its first NUL, which here
    // is often in the middle of the data.
    struct Case {
        const char* pszName;
        std::string strBytes;
        std::vector<BackupRecord> vecExpected;
    };
    const Case kCases[] = {
        {"empty file", ""s, {}},
        {"stray 0x55 before a record", "\x55\x0D\x02\xAB\xCD\x00"s, {{13, {0xAB, 0xCD}, 0}}},
        {"stray bytes between records",
         "\x01\x01\x07\x00\x00\xEE\x12\x0E\x01\x09\x00"s,
         {{1, {0x07}, 0}, {14, {0x09}, 0}}},
        {"data cut off", "\x0D\x01\x05\x00\x02\x7D\x01\x02\x03"s, {{13, {0x05}, 0}}},
        {"length cut off", "\x0D\x01\x05\x00\x02"s, {{13, {0x05}, 0}}},
        {"only the end byte missing", "\x0F\x02\x05\x06"s, {{15, {0x05, 0x06}, -1}}},
        {"an end byte that is not 0", "\x0F\x01\x05\x5A\x01\x01\x07\x00"s, {{15, {0x05}, 0x5A}, {1, {0x07}, 0}}},
        {"nothing but stray bytes", "\x00\x55\xFF"s, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Put(m_strPath, c.strBytes);
        CBackupFile file(FileTrust::OwnOnly);
        ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::ReadExclusive));
        std::vector<BackupRecord> vecRead;
        // One object serves all reads, so each read must replace every field: after the end byte
        // 0x5A the next record has to report 0 again.
        BackupRecord record;
        while (ReadBackupRecord(file, IsItemId, record)) {
            vecRead.push_back(record);
        }
        // The sizes must match before the loop below indexes both vectors.
        ASSERT_EQ(vecRead.size(), c.vecExpected.size());
        for (size_t i = 0; i < vecRead.size(); ++i) {
            EXPECT_EQ(vecRead[i].nId, c.vecExpected[i].nId);
            EXPECT_EQ(vecRead[i].vecData, c.vecExpected[i].vecData);
            EXPECT_EQ(vecRead[i].nEndByte, c.vecExpected[i].nEndByte);
        }
    }
}

// The buffer of 8 takes 7 characters and the closing NUL. The first line of 12 bytes therefore
// comes back in two parts, 7 and then 5, and the caller knows a line is complete by its line feed.
TEST_F(BackupFileTest, ReadLineKeepsTheLineFeedAndNeverOverrunsItsBuffer) {
    Put(m_strPath, "S0030000FC\r\n\nS9030000FC");
    CBackupFile file;
    ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::ReadExclusive));
    char szLine[8];
    EXPECT_EQ(file.ReadLine(szLine, sizeof szLine), 7u);
    EXPECT_STREQ(szLine, "S003000");
    EXPECT_EQ(file.ReadLine(szLine, sizeof szLine), 5u);
    EXPECT_STREQ(szLine, "0FC\r\n");
    EXPECT_EQ(file.ReadLine(szLine, sizeof szLine), 1u);
    EXPECT_STREQ(szLine, "\n");
    // 7 + 5 + 1 bytes are used up, so the position follows what was handed out and not any reading
    // ahead.
    EXPECT_EQ(file.GetPosition(), 13u);
    EXPECT_FALSE(file.AtEnd());
    char szLong[64];
    // The last line has no line feed and is still returned whole.
    EXPECT_EQ(file.ReadLine(szLong, sizeof szLong), 10u);
    EXPECT_STREQ(szLong, "S9030000FC");
    EXPECT_TRUE(file.AtEnd());
    // At the end the buffer is emptied as well, so no text of the line before is left in it.
    EXPECT_EQ(file.ReadLine(szLong, sizeof szLong), 0u);
    EXPECT_STREQ(szLong, "");
}

// Only two shared readers may hold the file together; in the pairs below an exclusive side on
// either end refuses the second opener.
TEST_F(BackupFileTest, ExclusiveOpenersShutOutEveryOtherOpener) {
    struct Case {
        FileOpenMode first;
        FileOpenMode second;
        bool bSecondOpens;
    };
    const Case kCases[] = {
        {FileOpenMode::ReadShared, FileOpenMode::ReadShared, true},
        {FileOpenMode::ReadShared, FileOpenMode::ReadExclusive, false},
        {FileOpenMode::ReadShared, FileOpenMode::CreateExclusive, false},
        {FileOpenMode::ReadExclusive, FileOpenMode::ReadShared, false},
        {FileOpenMode::ReadExclusive, FileOpenMode::ReadExclusive, false},
        {FileOpenMode::CreateExclusive, FileOpenMode::ReadShared, false},
        {FileOpenMode::CreateExclusive, FileOpenMode::CreateExclusive, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.first) << " then " << static_cast<int>(c.second));
        // Written anew for each pair, because an opener that creates empties the file.
        Put(m_strPath, "\x01\x01\x02\x00"s);
        CBackupFile first(FileTrust::OwnOnly);
        // Both openers live in one process, so the lock must belong to the open file: a classic
        // fcntl record lock belongs to the process and would not conflict here.
        CBackupFile second(FileTrust::OwnOnly);
        ASSERT_TRUE(first.Open(m_strPath, c.first));
        EXPECT_EQ(second.Open(m_strPath, c.second), c.bSecondOpens);
        if (!c.bSecondOpens) {
            EXPECT_EQ(platform::GetLastError(), platform::ERROR_SHARING_VIOLATION);
            // When the first opener created the file it is already empty, so its content says
            // nothing about the refused second one.
            if (c.first != FileOpenMode::CreateExclusive) {
                EXPECT_EQ(Get(m_strPath), "\x01\x01\x02\x00"s) << "a refused creation truncated the file";
            }
        }
        // Closing after a refused open must do no harm; the same object is opened again below.
        second.Close();
        first.Close();
        EXPECT_TRUE(second.Open(m_strPath, c.second)) << "the file stays locked after Close";
    }
}

// A leftover file with mode 0644 must not pass its content or its mode on to the new backup, which
// only its owner may read.
TEST_F(BackupFileTest, CreationTruncatesAndLeavesAnOwnerOnlyFile) {
    Put(m_strPath, "stale data of an earlier run");
    ::chmod(m_strPath.c_str(), 0644);
    CBackupFile file(FileTrust::OwnOnly);
    ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::CreateExclusive));
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_TRUE(file.AtEnd());
    // The length is given because the record ends in a NUL.
    file.Write("\x05\x01\x07\x00", 4);
    file.Close();
    EXPECT_EQ(Get(m_strPath), "\x05\x01\x07\x00"s);
    struct stat info {};
    ASSERT_EQ(::stat(m_strPath.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions alone to compare.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ::unlink(m_strPath.c_str());
    // The same again with no file at the name, so both ways to a new file give mode 0600.
    ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::CreateExclusive));
    file.Close();
    ASSERT_EQ(::stat(m_strPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(BackupFileTest, APlantedSymbolicLinkIsNeverFollowed) {
    const std::string strTarget = m_strDir + "/victim";
    Put(strTarget, "precious");
    // Our own link comes first, so that without root this half has run before the test is skipped.
    for (const bool bForeignLink : {false, true}) {
        SCOPED_TRACE(bForeignLink ? "link of another user" : "link of our own");
        if (bForeignLink && ::geteuid() != 0) {
            GTEST_SKIP() << "giving the link to another user needs root";
        }
        ::unlink(m_strPath.c_str());
        ASSERT_EQ(::symlink(strTarget.c_str(), m_strPath.c_str()), 0);
        if (bForeignLink) {
            // lchown changes the link itself, where chown would follow it and hand over the
            // target.
            ASSERT_EQ(::lchown(m_strPath.c_str(), kForeignUid, kForeignUid), 0);
        }

        CBackupFile reader(FileTrust::OwnOnly);
        for (FileOpenMode mode : {FileOpenMode::ReadShared, FileOpenMode::ReadExclusive}) {
            EXPECT_FALSE(reader.Open(m_strPath, mode));
            // A link is reported as a missing file, so a caller can treat it like having no
            // backup.
            EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
        }

        CBackupFile writer(FileTrust::OwnOnly);
        const bool bCreated = writer.Open(m_strPath, FileOpenMode::CreateExclusive);
        // Our own leftover link is replaced; another user's blocks the name.
        EXPECT_EQ(bCreated, !bForeignLink);
        if (bCreated) {
            writer.Write("\x02\x01\x09\x00", 4);
            writer.Close();
            struct stat info {};
            // lstat looks at the name itself; stat would follow a link that was still there and
            // report a plain file.
            ASSERT_EQ(::lstat(m_strPath.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
        } else {
            // The refused open leaves no usable handle, so a caller that ignored its result gets
            // an exception and no bytes go astray.
            EXPECT_THROW(writer.Write("\x02\x01\x09\x00", 4), CFileException);
        }
        EXPECT_EQ(Get(strTarget), "precious");
    }
}

TEST_F(BackupFileTest, AFileOfAnotherUserCountsAsAbsent) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    Put(m_strPath, "\x01\x01\x66\x00"s);
    ASSERT_EQ(::chown(m_strPath.c_str(), kForeignUid, kForeignUid), 0);

    CBackupFile file(FileTrust::OwnOnly);
    for (FileOpenMode mode : {FileOpenMode::ReadShared, FileOpenMode::ReadExclusive}) {
        // Root is not held back by permission bits, so what refuses the file has to be its owner.
        EXPECT_FALSE(file.Open(m_strPath, mode));
        EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    }
    // Creating is refused too, and the checks below show that the file keeps both its content and
    // its owner.
    EXPECT_FALSE(file.Open(m_strPath, FileOpenMode::CreateExclusive));
    EXPECT_EQ(Get(m_strPath), "\x01\x01\x66\x00"s);
    struct stat info {};
    ASSERT_EQ(::stat(m_strPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kForeignUid);

    // The package's own files may belong to whoever installed them.
    CBackupFile firmware(FileTrust::Any);
    EXPECT_TRUE(firmware.Open(m_strPath, FileOpenMode::ReadExclusive));
}

// A second hard link means the file can also be reached under a name we do not know, so such a
// file counts as absent.
TEST_F(BackupFileTest, OnlyAPlainFileWithOneNameIsTrusted) {
    Put(m_strPath, "\x01\x01\x66\x00"s);
    ASSERT_EQ(::link(m_strPath.c_str(), (m_strDir + "/second_name").c_str()), 0);
    CBackupFile file(FileTrust::OwnOnly);
    EXPECT_FALSE(file.Open(m_strPath, FileOpenMode::ReadShared));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    // Creating replaces the name, so the other name keeps its content.
    ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::CreateExclusive));
    file.Close();
    EXPECT_EQ(Get(m_strDir + "/second_name"), "\x01\x01\x66\x00"s);

    // A FIFO at the name must neither count nor hang the open.
    ::unlink(m_strPath.c_str());
    ASSERT_EQ(::mkfifo(m_strPath.c_str(), 0600), 0);
    // A plain open of a FIFO for reading waits until a writer comes, and here none does.
    EXPECT_FALSE(file.Open(m_strPath, FileOpenMode::ReadExclusive));
    CBackupFile ordinary(FileTrust::Any);
    // FileTrust::Any gives up the check of the owner but still wants a plain file; neither the
    // FIFO nor the directory passes.
    EXPECT_FALSE(ordinary.Open(m_strPath, FileOpenMode::ReadExclusive));
    EXPECT_FALSE(ordinary.Open(m_strDir, FileOpenMode::ReadExclusive));
}

TEST_F(BackupFileTest, FailedReadsWritesAndRemovalsRaise) {
    CBackupFile file(FileTrust::OwnOnly);
    char c;
    // Reading or writing before any open raises, while Close is allowed, so clean-up code need not
    // know whether an open succeeded.
    EXPECT_THROW(file.Write("\x01", 1), CFileException);
    EXPECT_THROW(file.Read(&c, 1), CFileException);
    EXPECT_NO_THROW(file.Close());

    Put(m_strPath, "abc");
    ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::ReadShared));
    // The exception names operation, error and path. Each is checked, so EXPECT_THROW would not be
    // enough here.
    try {
        file.Write("\x01", 1);
        ADD_FAILURE() << "a write to a file opened for reading passed";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetOperation(), CFileException::Operation::Write);
        EXPECT_EQ(e.GetError(), platform::ERROR_INVALID_HANDLE);
        EXPECT_EQ(e.GetPath(), m_strPath);
    }
    file.Close();

    try {
        // Removing a missing file is an error and not a silent success; a caller that expects it
        // must catch it.
        CBackupFile::Remove(m_strDir + "/missing.tmp");
        ADD_FAILURE() << "removing a missing file passed";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetOperation(), CFileException::Operation::Remove);
        EXPECT_EQ(e.GetError(), platform::ERROR_FILE_NOT_FOUND);
    }
    CBackupFile::Remove(m_strPath);
    EXPECT_FALSE(std::filesystem::exists(m_strPath));
}

TEST_F(BackupFileTest, AWriteThatRunsOutOfSpaceRaises) {
    // A file size limit stands in for a full disk: the write that crosses it
    // is cut short and the rest is refused.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Once it is ignored, the write fails with
    // EFBIG instead.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, because without privilege a lowered hard limit could not be
    // raised again.
    limited.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    CBackupFile file(FileTrust::OwnOnly);
    ASSERT_TRUE(file.Open(m_strPath, FileOpenMode::CreateExclusive));
    const std::vector<uint8_t> vecRecord(64, 0x42);
    file.Write(vecRecord.data(), 64);
    bool bRaised = false;
    try {
        // 64 bytes are in the file, so this write gets 36 more in before the limit of 100 and the
        // other 28 are refused.
        file.Write(vecRecord.data(), 64);
    } catch (const CFileException& e) {
        bRaised = true;
        EXPECT_EQ(e.GetError(), static_cast<uint32_t>(EFBIG));
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);
    // Checked only after limit and handler are put back, as they apply to the whole test process.
    EXPECT_TRUE(bRaised) << "a short write passed silently";
    // The position counts the 36 bytes that did get written, and so matches the file.
    EXPECT_EQ(file.GetPosition(), 100u);
}

// An empty TMPDIR counts as unset, and a separator is added only where there is none, so callers
// can append a file name directly.
TEST(TempPathTest, TakesTmpdirElseTmpWithATrailingSeparator) {
    const char* pszSaved = std::getenv("TMPDIR");
    // Copied at once, since the calls to setenv below may invalidate the pointer that getenv
    // returned.
    const std::string strSaved = pszSaved ? pszSaved : "";
    ::setenv("TMPDIR", "/var/tmp/field", 1);
    EXPECT_EQ(platform::GetTempPath(), "/var/tmp/field/");
    ::setenv("TMPDIR", "/var/tmp/field/", 1);
    EXPECT_EQ(platform::GetTempPath(), "/var/tmp/field/");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(platform::GetTempPath(), "/tmp/");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(platform::GetTempPath(), "/tmp/");
    // If the variable was not set before, the unsetenv above has already restored that state.
    if (pszSaved) {
        ::setenv("TMPDIR", strSaved.c_str(), 1);
    }
}

}  // namespace
