/*
 * Checks on a real file system that files are written whole or not at all, renamed without
 * replacing anything, and read only when they are of the expected kind and size. A test plants
 * files, links or folders in a scratch folder, makes one call, then looks at the result, the last
 * error and what the folder holds. The directory listings matter as much as the contents, since
 * they show temporaries left behind. Tests that change the umask or the file size limit do so
 * through scope objects, because both belong to the whole process.
 */
#include "platform/durable_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/private_directories.h"
#include "support/file_facts.h"
#include "support/file_kinds.h"
#include "support/scoped_folder.h"

namespace {

using platform::FileTrust;

// A file size limit stands in for a full disk: the write that crosses it is
// cut short, as a crash or power loss mid-write would leave it.
class CFileSizeLimit {
public:
    // The signal is ignored before the limit is lowered: by default SIGXFSZ ends the process,
    // while ignored it lets the write fail with EFBIG. Only the soft limit changes, so the
    // destructor can raise it again without privileges.
    explicit CFileSizeLimit(rlim_t nBytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = m_saved;
        limited.rlim_cur = nBytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the steps in reverse. With the handler put back first, a write in between could still
    // cross the limit and end the process.
    ~CFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_previousHandler);
    }

private:
    struct rlimit m_saved {};
    sighandler_t m_previousHandler;
};

class DurableFilesTest : public ::testing::Test {
protected:
    // Must stay declared ahead of the path, which is built from it during initialisation.
    CScopedFolder m_folder{"durable_files"};
    const std::string m_strPath = m_folder / "halvard_flash.id";
};

TEST_F(DurableFilesTest, AWrittenFileIsOwnerOnlyWhateverTheMask) {
    // A mask that takes the owner's write bit away would leave a file the
    // program cannot rewrite.
    CUmaskScope mask(0277);
    ASSERT_TRUE(platform::WriteFileDurably(m_strPath, "first\n"));
    EXPECT_EQ(GetFile(m_strPath), "first\n");
    EXPECT_EQ(ModeOf(m_strPath), 0600u);
    // The length is given because the text holds a zero byte: six letters, the zero and 0xFF make
    // 8. Without it the string would end at the zero and the test would miss a writer that stops
    // there.
    ASSERT_TRUE(platform::WriteFileDurably(m_strPath, std::string("second\0\xFF", 8)));
    EXPECT_EQ(GetFile(m_strPath), std::string("second\0\xFF", 8));
    EXPECT_EQ(ModeOf(m_strPath), 0600u);
    // Only the target's name may remain after two writes, so a temporary under another name would
    // show here.
    EXPECT_EQ(platform::ListDirectory(m_folder.Path()), std::vector<std::string>{"halvard_flash.id"});
}

TEST_F(DurableFilesTest, TheOldFileStaysWholeUntilTheNewOneReplacesIt) {
    PutFile(m_strPath, "old content, whole");
    // A reader that opened the old file keeps reading the old bytes: the new
    // file came in by a rename, not by rewriting the old one in place.
    std::ifstream reader(m_strPath, std::ios::binary);
    ASSERT_TRUE(platform::WriteFileDurably(m_strPath, "new"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old content, whole");
    EXPECT_EQ(GetFile(m_strPath), "new");
}

TEST_F(DurableFilesTest, AnInterruptedWriteLeavesTheOldFileAndNoTemporary) {
    PutFile(m_strPath, "old content, whole");
    const std::string strLarge(4096, 'x');
    const std::pair<const char*, std::function<bool()>> writes[] = {
        {"replacing", [&] { return platform::WriteFileDurably(m_strPath, strLarge); }},
        {"new only", [&] { return platform::WriteNewFileDurably(m_folder / "new", strLarge); }},
    };
    for (const auto& [pszName, fnWrite] : writes) {
        SCOPED_TRACE(pszName);
        bool bWritten = true;
        {
            // The limit covers the write alone. It is lifted before the checks, so that a report
            // the test writes to a file is not cut short as well.
            CFileSizeLimit limit(100);
            bWritten = fnWrite();
        }
        EXPECT_FALSE(bWritten);
        // The reason for the failed write must outlast the tidying up that follows it, so that the
        // caller learns of the size limit and not of a later step.
        EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EFBIG));
        EXPECT_EQ(GetFile(m_strPath), "old content, whole");
        EXPECT_EQ(platform::ListDirectory(m_folder.Path()), std::vector<std::string>{"halvard_flash.id"});
    }
}

TEST_F(DurableFilesTest, APlantedLinkIsReplacedNeverWrittenThrough) {
    const std::string strVictim = m_folder / "victim";
    PutFile(strVictim, "precious");
    ASSERT_EQ(::symlink(strVictim.c_str(), m_strPath.c_str()), 0);
    ASSERT_TRUE(platform::WriteFileDurably(m_strPath, "ours"));
    EXPECT_FALSE(IsLink(m_strPath));
    EXPECT_EQ(GetFile(m_strPath), "ours");
    EXPECT_EQ(GetFile(strVictim), "precious");
}

TEST_F(DurableFilesTest, ANewFileNeverTakesAnOccupiedName) {
    const std::string strVictim = m_folder / "victim";
    PutFile(strVictim, "precious");
    const std::string strFile = m_folder / "file";
    const std::string strLink = m_folder / "link";
    // This link leads nowhere, so a check that follows links would take the name for free. It
    // counts as occupied all the same.
    const std::string strDangling = m_folder / "dangling";
    const std::string strFolder = m_folder / "folder";
    PutFile(strFile, "kept");
    ASSERT_EQ(::symlink(strVictim.c_str(), strLink.c_str()), 0);
    ASSERT_EQ(::symlink((m_folder / "nowhere").c_str(), strDangling.c_str()), 0);
    ASSERT_EQ(::mkdir(strFolder.c_str(), 0700), 0);
    // Taken after planting and before the attempts, so that four refused writes must leave exactly
    // the same names.
    const std::vector<std::string> vecBefore = platform::ListDirectory(m_folder.Path());

    for (const std::string& strPath : {strFile, strLink, strDangling, strFolder}) {
        SCOPED_TRACE(strPath);
        EXPECT_FALSE(platform::WriteNewFileDurably(strPath, "intruder"));
        EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EEXIST));
    }
    EXPECT_EQ(GetFile(strFile), "kept");
    EXPECT_EQ(GetFile(strVictim), "precious");
    EXPECT_TRUE(IsLink(strDangling));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "nowhere"));
    EXPECT_EQ(platform::ListDirectory(m_folder.Path()), vecBefore) << "a temporary file was left behind";

    // A free name in the same folder works, which shows that the refusals above came from the
    // names and not from the folder.
    ASSERT_TRUE(platform::WriteNewFileDurably(m_folder / "fresh", "new"));
    EXPECT_EQ(GetFile(m_folder / "fresh"), "new");
    EXPECT_EQ(ModeOf(m_folder / "fresh"), 0600u);
}

TEST_F(DurableFilesTest, AWriteIntoAMissingFolderFails) {
    EXPECT_FALSE(platform::WriteFileDurably(m_folder / "missing/file", "x"));
    // A missing parent folder is reported with the same code as a missing file.
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
}

// Both ways of renaming without replacing: the kernel's flag, and the fallback
// for file systems that refuse it.
class RenameNoReplaceTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the way: true takes the fallback, false the ordinary call. Both must
    // meet the same expectations, so the tests below go through this method and never call either
    // one directly.
    bool Rename(const std::string& strFrom, const std::string& strTo) {
        return GetParam() ? platform::RenameNoReplaceWithoutFlag(strFrom, strTo)
                          : platform::RenameNoReplace(strFrom, strTo);
    }

    CScopedFolder m_folder{"rename"};
};

TEST_P(RenameNoReplaceTest, MovesToAFreeName) {
    PutFile(m_folder / "file", "bytes");
    ASSERT_TRUE(Rename(m_folder / "file", m_folder / "moved"));
    EXPECT_EQ(GetFile(m_folder / "moved"), "bytes");
    EXPECT_FALSE(std::filesystem::exists(m_folder / "file"));

    // A folder has to move in one piece with what is inside it, so a way of renaming that can
    // handle only files fails here.
    ASSERT_EQ(::mkdir((m_folder / "folder").c_str(), 0700), 0);
    PutFile(m_folder / "folder/inside", "in");
    ASSERT_TRUE(Rename(m_folder / "folder", m_folder / "entry"));
    EXPECT_EQ(GetFile(m_folder / "entry/inside"), "in");
    EXPECT_EQ(platform::ListDirectory(m_folder.Path()), (std::vector<std::string>{"entry", "moved"}));
}

TEST_P(RenameNoReplaceTest, NeverReplacesWhatIsAtTheName) {
    struct Case {
        const char* pszName;
        std::function<void(const std::string&)> fnPlant;
    };
    const Case cases[] = {
        {"a file", [](const std::string& strPath) { PutFile(strPath, "kept"); }},
        // A plain rename would replace an empty folder without a word.
        {"an empty folder", [](const std::string& strPath) { ::mkdir(strPath.c_str(), 0700); }},
        {"a folder with a file",
         [](const std::string& strPath) {
             ::mkdir(strPath.c_str(), 0700);
             PutFile(strPath + "/kept", "kept");
         }},
        {"a dangling link", [](const std::string& strPath) { ::symlink("/nowhere/at/all", strPath.c_str()); }},
    };
    // Two kinds of source onto four kinds of occupied name make eight cases. Each has a scratch
    // folder of its own, so nothing planted for one case can disturb the next.
    for (const bool bMoveFolder : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bMoveFolder ? "a folder onto " : "a file onto ") + c.pszName);
            CScopedFolder folder("rename_case");
            const std::string strFrom = folder / "from";
            const std::string strTo = folder / "to";
            if (bMoveFolder) {
                ASSERT_EQ(::mkdir(strFrom.c_str(), 0700), 0);
                PutFile(strFrom + "/mine", "mine");
            } else {
                PutFile(strFrom, "mine");
            }
            c.fnPlant(strTo);
            // The state at the name is recorded before the call. For a folder the listing shows
            // whether its entries are still there, and the link flag shows whether a dangling link
            // was replaced.
            const std::vector<std::string> vecBefore = platform::ListDirectory(strTo);
            const bool bWasLink = IsLink(strTo);

            EXPECT_FALSE(Rename(strFrom, strTo));
            // Two codes are accepted because a rename onto a folder that is not empty may be
            // reported as either of them.
            EXPECT_TRUE(platform::GetLastError() == EEXIST || platform::GetLastError() == ENOTEMPTY)
                << platform::GetLastError();
            // A refused rename must leave the source in place too, or the data would be lost from
            // both names.
            EXPECT_EQ(bMoveFolder ? GetFile(strFrom + "/mine") : GetFile(strFrom), "mine");
            EXPECT_EQ(IsLink(strTo), bWasLink);
            EXPECT_EQ(platform::ListDirectory(strTo), vecBefore);
            if (std::string(c.pszName) == "a file") {
                EXPECT_EQ(GetFile(strTo), "kept");
            }
        }
    }
}

// The parameter asks for the fallback, so false is the run that is named for the flag.
INSTANTIATE_TEST_SUITE_P(Ways, RenameNoReplaceTest, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "WithoutTheFlag" : "WithTheFlag"; });

class ReadSmallFileTest : public ::testing::Test {
protected:
    CScopedFolder m_folder{"small_file"};
    const std::string m_strPath = m_folder / "identity";
};

TEST_F(ReadSmallFileTest, ReadsUpToTheLimitAndRefusesALongerFile) {
    // Eight digits, a zero byte and a newline make exactly 10 bytes, so a limit of 10 still takes
    // the whole file and a limit of 9 refuses it.
    PutFile(m_strPath, std::string("12345678\0\n", 10));
    std::string strBytes = "stale";
    ASSERT_TRUE(platform::ReadSmallFile(m_strPath, 10, strBytes));
    EXPECT_EQ(strBytes, std::string("12345678\0\n", 10));

    EXPECT_FALSE(platform::ReadSmallFile(m_strPath, 9, strBytes));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EFBIG));
    // A refusal empties the buffer, so a caller cannot mistake the bytes of the earlier successful
    // read for this file's.
    EXPECT_TRUE(strBytes.empty());

    PutFile(m_strPath, std::string(10000, 'y'));
    EXPECT_FALSE(platform::ReadSmallFile(m_strPath, 9999, strBytes));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EFBIG));
}

TEST_F(ReadSmallFileTest, OnlyAPlainFileIsRead) {
    const std::string strVictim = m_folder / "victim";
    PutFile(strVictim, "precious");
    ASSERT_EQ(::symlink(strVictim.c_str(), m_strPath.c_str()), 0);
    const std::string strFifo = m_folder / "fifo";
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    struct Case {
        std::string strPath;
        FileTrust trust;
        uint32_t nError;
    };
    // The error depends on the trust asked for. With Any the caller learns what is wrong, such as
    // ELOOP for a link that is not followed. With OwnOnly the link and the FIFO count as absent,
    // the same as a name that does not exist.
    const Case cases[] = {
        {m_strPath, FileTrust::Any, static_cast<uint32_t>(ELOOP)},
        {m_strPath, FileTrust::OwnOnly, platform::ERROR_FILE_NOT_FOUND},
        // Opening a FIFO must not wait for a writer.
        {strFifo, FileTrust::Any, platform::ERROR_ACCESS_DENIED},
        {strFifo, FileTrust::OwnOnly, platform::ERROR_FILE_NOT_FOUND},
        {m_folder.Path(), FileTrust::Any, platform::ERROR_ACCESS_DENIED},
        {m_folder / "missing", FileTrust::OwnOnly, platform::ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strPath + (c.trust == FileTrust::OwnOnly ? " (own only)" : " (any)"));
        std::string strBytes;
        EXPECT_FALSE(platform::ReadSmallFile(c.strPath, 100, strBytes, c.trust));
        EXPECT_EQ(platform::GetLastError(), c.nError);
        EXPECT_TRUE(strBytes.empty());
    }
}

TEST_F(ReadSmallFileTest, OwnOnlyCountsAFileWithTwoNamesOrOfAnotherUserAsAbsent) {
    PutFile(m_strPath, "ours");
    std::string strBytes;
    ASSERT_TRUE(platform::ReadSmallFile(m_strPath, 100, strBytes, FileTrust::OwnOnly));

    // A hard link raises the file's link count to 2. Content, owner and mode stay as they were, so
    // the second name alone causes the refusal.
    ASSERT_EQ(::link(m_strPath.c_str(), (m_folder / "second name").c_str()), 0);
    EXPECT_FALSE(platform::ReadSmallFile(m_strPath, 100, strBytes, FileTrust::OwnOnly));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(platform::ReadSmallFile(m_strPath, 100, strBytes, FileTrust::Any));
    // The file has one name again, which leaves the owner as the only reason for the refusal
    // further down.
    ASSERT_EQ(::unlink((m_folder / "second name").c_str()), 0);

    // Only the part about owners is skipped; the checks on the second name have already run by
    // now.
    if (!CanChangeOwners()) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    ASSERT_EQ(::chown(m_strPath.c_str(), kForeignUid, kForeignUid), 0);
    EXPECT_FALSE(platform::ReadSmallFile(m_strPath, 100, strBytes, FileTrust::OwnOnly));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(platform::ReadSmallFile(m_strPath, 100, strBytes, FileTrust::Any));
    EXPECT_EQ(strBytes, "ours");
}

}  // namespace

namespace {

// A file from outside is read only when it is a plain file within the limit;
// anything else is named, without a wait and without reading it.
TEST(ReadInputFileTest, ReadsAPlainFileAndNamesWhatElseIsThere) {
    CScopedFolder folder("input_file");
    const std::string strPath = folder / "setup.ini";
    for (const FileKindCase& c : NonFileKinds()) {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(MakeFileKind(strPath, c.kind));
        // Old content is put in first, to show that a refusal clears the buffer and does not just
        // leave it alone.
        std::string strBytes = "stale";
        std::string strProblem;
        EXPECT_FALSE(platform::ReadInputFile(strPath, 1024 * 1024, strBytes, strProblem));
        EXPECT_EQ(strProblem, strPath + " is " + c.pszWhat);
        // Something is there, though of the wrong kind, so the caller must not take it for an
        // absent file.
        EXPECT_NE(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(strBytes, "");
    }
    // The limit passed above is 1 MiB. A reader that took in a huge or endless source before
    // refusing it would show in the peak memory.
    EXPECT_LT(PeakMemoryMiB(), 200);

    // A plain file, directly or through a link; the limit is inclusive.
    std::filesystem::remove_all(strPath);
    PutFile(folder / "real.ini", "[Setup]\n");
    ASSERT_EQ(::symlink((folder / "real.ini").c_str(), strPath.c_str()), 0);
    // The text is 8 bytes long, so a limit of 8 passes and 7 fails. Unlike ReadSmallFile, this
    // reader follows a link to a plain file, and its message names the path it was given, not the
    // link's target.
    for (const std::string& strName : {folder / "real.ini", strPath}) {
        std::string strBytes;
        std::string strProblem;
        EXPECT_TRUE(platform::ReadInputFile(strName, 8, strBytes, strProblem)) << strProblem;
        EXPECT_EQ(strBytes, "[Setup]\n");
        EXPECT_FALSE(platform::ReadInputFile(strName, 7, strBytes, strProblem));
        EXPECT_EQ(strProblem, strName + " is larger than 7 bytes");
    }

    std::string strBytes;
    std::string strProblem;
    EXPECT_FALSE(platform::ReadInputFile(folder / "missing", 8, strBytes, strProblem));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    // The slash binds tighter than the plus, so the path is joined first and the message text is
    // added after it.
    EXPECT_EQ(strProblem, folder / "missing" + " cannot be read: No such file or directory");
    // The target is relative, so it is looked up in the scratch folder, where no such name exists.
    ASSERT_EQ(::symlink("nowhere", (folder / "dangling").c_str()), 0);
    EXPECT_FALSE(platform::ReadInputFile(folder / "dangling", 8, strBytes, strProblem));
    EXPECT_EQ(strProblem, folder / "dangling" + " is a symbolic link to nothing");
}

// A unit is used only if it divides the count without a rest: 4,096 is 4 KiB, but 1,536 would be
// one and a half and stays in bytes. Zero divides by every unit and is still written in bytes.
TEST(ReadInputFileTest, ByteCountsAreWrittenInTheLargestWholeUnit) {
    EXPECT_EQ(platform::ByteCountText(1024 * 1024), "1 MiB");
    EXPECT_EQ(platform::ByteCountText(4096), "4 KiB");
    EXPECT_EQ(platform::ByteCountText(1536), "1536 bytes");
    EXPECT_EQ(platform::ByteCountText(0), "0 bytes");
}

}  // namespace
