/*
 * Checks how a capture file left in the temporary directory is judged and how it is put aside.
 * LeftoverProblem returns the reason to refuse a file, or an empty string when it is good;
 * RejectLeftover renames the file and describes it in an entry under the archive's rejected
 * folder. Good content comes from the capture's own format functions and is then damaged at known
 * offsets, so a change of format shows up here. The rejection tests put files, reject one, and
 * then look at the temporary directory, the returned text and the archive entry. Reasons are
 * mostly compared word for word, so rewording a message means changing the tables here too.
 */
#include "backup/leftover_check.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "backup/backup_identity.h"
#include "backup/backup_record.h"
#include "backup/capture_archive.h"
#include "platform/clock.h"
#include "platform/private_directories.h"
#include "platform/sha256.h"
#include "platform/utc_time.h"
#include "protocol/matrix_rows.h"
#include "support/file_facts.h"
#include "support/scoped_folder.h"

namespace {

using namespace std::string_literals;

// One calibration item before encoding. On disk it becomes an id byte, a length byte, the data and
// an end byte of 0, so it takes three bytes more than its data, and the data can be at most 255
// bytes long.
struct Record {
    uint8_t nId;
    std::vector<uint8_t> vecData;
};

// Written by the capture's own writer, so the check is held to what a real
// run leaves behind.
std::string WrittenRecords(const std::string& strPath, const std::vector<Record>& vecRecords) {
    // CreateExclusive needs a name that is still free, so each call within one folder must use its
    // own path.
    CBackupFile file(platform::FileTrust::OwnOnly);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(file.Open(strPath, platform::FileOpenMode::CreateExclusive));
    for (const Record& record : vecRecords) {
        WriteBackupRecord(file, record.nId, record.vecData.data(), static_cast<uint8_t>(record.vecData.size()));
    }
    // Closed before reading back, so that the returned bytes are the finished file and this writer
    // no longer holds it when a test checks the same path.
    file.Close();
    return GetFile(strPath);
}

// Beam Data, Feature Data and Serial Number: 8, 19 and 9 bytes.
const std::vector<Record> kRecords = {
    {1, {0x10, 0x20, 0x30, 0x00, 0xFF}},
    {15, std::vector<uint8_t>(16, 0xA5)},
    {17, {0x00, 0x12, 0x34, 0x56, 0xFF, 0x01}},
};

// Gives rows that differ in their first and third numbers. The tests below count on 36 bytes a
// line with the line feed: line n starts at (n - 1) * 36, and four rows make 144 bytes. The value
// -9999999 is eight characters wide.
std::string MatrixText(int nRows) {
    std::string strText;
    for (int nRow = 0; nRow < nRows; ++nRow) {
        strText += FormatMatrixFileLine({12000 * (nRow + 1), -17, nRow, -9999999});
    }
    return strText;
}

// The seed is fixed and the standard defines the output of mt19937, so every run sees the same
// bytes and a failure can be repeated.
std::string RandomBytes(size_t nCount) {
    std::mt19937 random(20261224);
    std::string strBytes;
    for (size_t i = 0; i < nCount; ++i) {
        strBytes += static_cast<char>(random() & 0xFF);
    }
    return strBytes;
}

// Joins the names with single blanks, in the order ListDirectory gives them, so that one
// comparison shows both missing and unexpected entries. An empty folder gives an empty string.
std::string ListedEntries(const std::string& strFolder) {
    std::string strNames;
    for (const std::string& strName : platform::ListDirectory(strFolder)) {
        strNames += (strNames.empty() ? "" : " ") + strName;
    }
    return strNames;
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class LeftoverCheckTest : public ::testing::Test {
protected:
    CScopedFolder m_folder{"leftover_check"};
};

// Runs a table of files through LeftoverProblem, each as calibration or as matrix. The same good
// content is also offered as the other kind, which must be refused.
TEST_F(LeftoverCheckTest, EachLeftoverGetsItsVerdict) {
    const std::string strGood = WrittenRecords(m_folder / "good.tmp", kRecords);
    // Exactly the bound: 254 records of 255 bytes and one of 1 byte.
    std::vector<Record> vecFull(254, Record{2, std::vector<uint8_t>(255, 0x42)});
    vecFull.push_back({13, {0x07}});
    const std::string strFull = WrittenRecords(m_folder / "full.tmp", vecFull);
    // 254 * (255 + 3) + (1 + 3) = 65536. If the sum were off, the cases at the bound and one byte
    // past it would no longer test the limit, so the test stops here.
    ASSERT_EQ(strFull.size(), kMaxCaptureBytes);

    using Make = std::function<void(const std::string&)>;
    // The returned function keeps its own copy of the bytes, since it runs long after the
    // argument, often a temporary, is gone.
    const auto fnBytes = [](const std::string& strBytes) -> Make {
        return [strBytes](const std::string& strPath) { PutFile(strPath, strBytes); };
    };
    // Truncating an empty file upwards sets its size without writing data, so a gigabyte costs
    // next to no disk space or time.
    const auto fnSparse = [](off_t nSize) -> Make {
        return [nSize](const std::string& strPath) {
            PutFile(strPath, "");
            ASSERT_EQ(::truncate(strPath.c_str(), nSize), 0);
        };
    };
    std::string strBadEnd = strGood;
    // Record 1 has 5 data bytes and fills offsets 0 to 7, so offset 7 is its end byte. 0x5A is the
    // 90 in the expected message.
    strBadEnd[7] = 0x5A;  // the end byte of record 1
    std::string strMatrixFiveNumbers = MatrixText(4);
    strMatrixFiveNumbers.insert(2 * 36 - 1, "        5");
    std::string strMatrixWord = MatrixText(4);
    strMatrixWord.replace(2 * 36 + 9, 8, "   abcde");
    // bCalibration tells LeftoverProblem which format to hold the file to. An empty pszReason
    // means the file must be accepted.
    struct Case {
        const char* pszName;
        bool bCalibration;
        Make fnMake;
        const char* pszReason;  // nullptr: any reason, as long as it is refused
    };
    // The last good record is 9 bytes long: taking 3 off removes two data bytes and the end byte,
    // taking 1 off removes the end byte alone, and both count as cut off. Matrix text read as
    // calibration fails with id 32 because it starts with a blank. The 144 NULs have exactly the
    // size of a good matrix file. The appended record needs the s suffix, as a plain literal would
    // end at its \x00 and lose the end byte.
    const Case kCases[] = {
        {"calibration written by the capture", true, fnBytes(strGood), ""},
        {"calibration of exactly the bound", true, fnBytes(strFull), ""},
        {"random bytes as calibration", true, fnBytes(RandomBytes(3000)), nullptr},
        {"all NULs as calibration", true, fnBytes(std::string(1000, '\0')), "record 1 has the unknown item id 0"},
        {"a record whose end byte is not 0", true, fnBytes(strBadEnd), "record 1 has a bad end byte (90, not 0)"},
        {"the last record's data cut off", true, fnBytes(strGood.substr(0, strGood.size() - 3)),
         "record 3 is cut off by the end of the file"},
        {"only the last end byte missing", true, fnBytes(strGood.substr(0, strGood.size() - 1)),
         "record 3 is cut off by the end of the file"},
        {"a record of an unknown item", true, fnBytes(strGood + "\xC8\x01\x05\x00"s),
         "record 4 has the unknown item id 200"},
        {"a matrix file as calibration", true, fnBytes(MatrixText(4)), "record 1 has the unknown item id 32"},
        {"an empty calibration file", true, fnBytes(""), "it is empty"},
        {"one byte past the bound", true, fnBytes(strFull + '\0'), "it is 65537 bytes, larger than any capture"},
        {"a gigabyte", true, fnSparse(off_t{1} << 30), "it is 1073741824 bytes, larger than any capture"},
        {"matrix written as the capture writes it", false, fnBytes(MatrixText(4)), ""},
        {"3 matrix rows", false, fnBytes(MatrixText(3)), "it holds 3 matrix rows, not 4"},
        {"5 matrix rows", false, fnBytes(MatrixText(5)), "it holds 5 matrix rows, not 4"},
        {"a row of 5 numbers", false, fnBytes(strMatrixFiveNumbers),
         "line 2 is not a row of four numbers as the program writes it"},
        {"a word for a number", false, fnBytes(strMatrixWord),
         "line 3 is not a row of four numbers as the program writes it"},
        {"the last line feed missing", false, fnBytes(MatrixText(4).substr(0, 4 * 36 - 1)),
         "line 4 is not a row of four numbers as the program writes it"},
        {"blanks after the last row", false, fnBytes(MatrixText(4) + " \n"),
         "line 5 is not a row of four numbers as the program writes it"},
        {"random bytes as a matrix", false, fnBytes(RandomBytes(3000)), nullptr},
        {"all NULs as a matrix", false, fnBytes(std::string(144, '\0')),
         "line 1 is not a row of four numbers as the program writes it"},
        {"calibration as a matrix", false, fnBytes(strGood), nullptr},
        {"an empty matrix file", false, fnBytes(""), "it is empty"},
        {"a matrix file past the bound", false, fnSparse(kMaxCaptureBytes + 1),
         "it is 65537 bytes, larger than any capture"},
        {"a FIFO", true, [](const std::string& strPath) { ASSERT_EQ(::mkfifo(strPath.c_str(), 0600), 0); },
         "it is a FIFO"},
        {"a symbolic link to a good file", true,
         [this](const std::string& strPath) {
             ASSERT_EQ(::symlink((m_folder / "good.tmp").c_str(), strPath.c_str()), 0);
         },
         "it is a symbolic link"},
        {"a second name of a good file", true,
         [this](const std::string& strPath) { ASSERT_EQ(::link((m_folder / "good.tmp").c_str(), strPath.c_str()), 0); },
         "it is a file with more than one name"},
        {"a folder", false, [](const std::string& strPath) { ASSERT_EQ(::mkdir(strPath.c_str(), 0700), 0); },
         "it is a folder"},
        {"nothing", false, [](const std::string&) {}, "it is not there"},
    };
    int nCase = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // A new name for every case, because mkfifo, symlink, link and mkdir fail when the name
        // already exists.
        const std::string strPath = m_folder / ("case" + std::to_string(++nCase));
        c.fnMake(strPath);
        const std::string strReason = LeftoverProblem(strPath, c.bCalibration);
        // For random bytes, and for calibration read as matrix, the exact complaint depends on the
        // content, so only the refusal is checked.
        if (c.pszReason == nullptr) {
            EXPECT_NE(strReason, "");
        } else {
            EXPECT_EQ(strReason, c.pszReason);
        }
    }
}

// The content is sound, so the open file is the only thing to report. The writer must stay in
// scope until the check has run.
TEST_F(LeftoverCheckTest, AFileAnotherRunHoldsIsReportedAsInUse) {
    const std::string strPath = m_folder / "halvard_flash.tmp";
    WrittenRecords(strPath, kRecords);
    CBackupFile writer(platform::FileTrust::OwnOnly);
    ASSERT_TRUE(writer.Open(strPath, platform::FileOpenMode::ReadExclusive));
    EXPECT_EQ(LeftoverProblem(strPath, true), "another program has it open");
}

// A temporary directory with leftovers and their identity records, and an
// archive root of the test's own.
class RejectLeftoverTest : public ::testing::Test {
protected:
    // Only the temporary directory is made here. The archive root is left out, so a rejection has
    // to create it, and a test can put something else in its place.
    void SetUp() override { ASSERT_EQ(::mkdir(m_strTemp.c_str(), 0700), 0); }

    // Puts the files and notes them, so the test can show that none was lost.
    void Put(const std::string& strPath, const std::string& strBytes) {
        PutFile(strPath, strBytes);
        m_kept[strPath] = strBytes;
    }

    // For rejections that must succeed in full: a text for the user comes back and the error stays
    // empty. An archive that fails after the rename is tested by calling RejectLeftover directly.
    std::string RejectOrFail(const std::string& strPath, const std::string& strReason) {
        std::string strError;
        const std::string strText = RejectLeftover(strPath, strReason, m_strRoot, strError);
        EXPECT_NE(strText, "");
        EXPECT_EQ(strError, "");
        return strText;
    }

    // The entries of the rejected area, oldest first.
    std::vector<std::string> Entries() const {
        std::vector<std::string> vecEntries;
        for (const std::string& strName : platform::ListDirectory(m_strRoot + "rejected")) {
            // Names that start with a dot are not counted as entries.
            if (strName[0] != '.') {
                vecEntries.push_back(m_strRoot + "rejected/" + strName);
            }
        }
        return vecEntries;
    }

    // Members are initialized in the order of declaration and each path is built from one above
    // it, so this order must stay. The root ends in a slash because names are appended to it
    // directly.
    CScopedFolder m_folder{"reject_leftover"};
    const std::string m_strTemp = m_folder / "tmp";
    const std::string m_strCalibration = m_strTemp + "/halvard_flash.tmp";
    const std::string m_strIdentity = m_strTemp + "/halvard_flash.id";
    const std::string m_strRoot = m_folder / "archive/";
    std::map<std::string, std::string> m_kept;  // path as put -> bytes
};

TEST_F(RejectLeftoverTest, TheFileIsRenamedAndTheArchiveRecordsIt) {
    // Longer than the bound, so the record's head is a part of it.
    const std::string strBytes = RandomBytes(kMaxCaptureBytes + 5000);
    Put(m_strCalibration, strBytes);
    Put(m_strIdentity, FormatIdentity({"1234", "Stalwart", "16.05", "", "blocks", 0, "", 0, 0, 0, ""}));
    // Taken before the rejection, so that the recorded time can be held between this and the clock
    // read at the end. Both ends are inclusive, as the whole test may fit in one second.
    const int64_t nBefore = platform::GetCalendarSeconds();
    const std::string strText = RejectOrFail(m_strCalibration, "record 3 is cut off by the end of the file");

    EXPECT_EQ(ListedEntries(m_strTemp), "halvard_flash.id.rejected halvard_flash.tmp.rejected");
    EXPECT_EQ(GetFile(m_strCalibration + ".rejected"), strBytes);
    EXPECT_EQ(GetFile(m_strIdentity + ".rejected"), m_kept[m_strIdentity]);
    const std::vector<std::string> vecEntries = Entries();
    ASSERT_EQ(vecEntries.size(), 1u);
    const std::string& strEntry = vecEntries[0];
    // Every element has to be a std::string, hence the s suffix on the literal, or the type of the
    // list could not be deduced.
    for (const std::string& strNamed :
         {m_strCalibration, m_strCalibration + ".rejected", "record 3 is cut off by the end of the file"s, strEntry}) {
        EXPECT_NE(strText.find(strNamed), std::string::npos) << strNamed << " is not named in: " << strText;
    }
    EXPECT_EQ(ModeOf(m_strRoot + "rejected"), 0700u);
    EXPECT_EQ(ModeOf(strEntry), 0700u);
    // The file is 65536 + 5000 = 70536 bytes long. The head keeps the first 65536, while the size
    // and the hash in the record cover the whole file.
    EXPECT_EQ(GetFile(strEntry + "/head"), strBytes.substr(0, kMaxCaptureBytes));

    platform::CSha256 sha;
    sha.Update(strBytes.data(), strBytes.size());
    const std::string strRecord = GetFile(strEntry + "/rejection");
    for (const std::string& strLine :
         {"path: " + m_strCalibration, "reason: record 3 is cut off by the end of the file"s,
          "size: " + std::to_string(strBytes.size()), "sha256: " + platform::Sha256Text(sha.Final())}) {
        // The line feed is part of the search, so a value that merely begins with the expected
        // text, such as a longer size, does not match.
        EXPECT_NE(strRecord.find(strLine + "\n"), std::string::npos) << strLine << " is not in: " << strRecord;
    }
    const size_t nTime = strRecord.find("rejected-utc: ");
    ASSERT_NE(nTime, std::string::npos);
    // 14 is the length of "rejected-utc: ", and the time after it takes 20 characters.
    const std::optional<int64_t> nRejected = platform::ParseUtc(strRecord.substr(nTime + 14, 20));
    ASSERT_TRUE(nRejected);
    EXPECT_GE(*nRejected, nBefore);
    EXPECT_LE(*nRejected, platform::GetCalendarSeconds());
}

TEST_F(RejectLeftoverTest, ALaterRejectionTakesTheNextFreeNameAndNothingIsLost) {
    // A stray name taken by the identity record alone: the pair moves on
    // together to the next number free for both.
    Put(m_strIdentity + ".rejected-3", "stray");
    struct Step {
        bool bWithIdentity;
        const char* pszSuffix;
    };
    // The first rejection gets the plain suffix and numbering starts at 2. The third skips 3
    // because the stray holds that number for the identity record, though it is free for the
    // capture. The fourth has no identity record, yet it skips 3 as well and gets 5.
    const Step kSteps[] = {{true, ".rejected"}, {true, ".rejected-2"}, {true, ".rejected-4"}, {false, ".rejected-5"}};
    int nStep = 0;
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.pszSuffix);
        const std::string strBytes = "capture " + std::to_string(++nStep);
        Put(m_strCalibration, strBytes);
        if (step.bWithIdentity) {
            Put(m_strIdentity, "identity " + std::to_string(nStep));
        }
        RejectOrFail(m_strCalibration, "it is empty");
        EXPECT_EQ(GetFile(m_strCalibration + step.pszSuffix), strBytes);
        if (step.bWithIdentity) {
            EXPECT_EQ(GetFile(m_strIdentity + step.pszSuffix), "identity " + std::to_string(nStep));
        }
        // ModeOf gives no value when nothing has the name, so this shows that the name is free for
        // the next capture.
        EXPECT_FALSE(ModeOf(m_strCalibration)) << "the name is still taken";
        EXPECT_FALSE(ModeOf(m_strIdentity)) << "the identity record's name is still taken";
    }
    EXPECT_EQ(Entries().size(), std::size(kSteps));
    // Every version put is still there, under its last name.
    std::multiset<std::string> kept;
    // Compares contents and not names: an overwritten file would be missing from the set, and a
    // copied one would be in it twice. Step 4 put no identity record, so there is no "identity 4".
    for (const std::string& strName : platform::ListDirectory(m_strTemp)) {
        kept.insert(GetFile(m_strTemp + "/" + strName));
    }
    EXPECT_EQ(kept, (std::multiset<std::string>{"capture 1", "capture 2", "capture 3", "capture 4", "identity 1",
                                                "identity 2", "identity 3", "stray"}));
}

TEST_F(RejectLeftoverTest, AHugeSparseFileIsHashedWhole) {
    constexpr off_t kSize = 100'000'000;
    const int nFd = ::open(m_strCalibration.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(::pwrite(nFd, "HEAD", 4, 0), 4);
    // Writing at the far end leaves a hole that reads as zeros, so the file has its full size but
    // takes up little space.
    ASSERT_EQ(::pwrite(nFd, "TAIL", 4, kSize - 4), 4);
    ::close(nFd);
    RejectOrFail(m_strCalibration, "it is 100000000 bytes, larger than any capture");

    platform::CSha256 sha;
    sha.Update("HEAD", 4);
    const std::string strZeros(1 << 20, '\0');
    // Feeds the 99999992 zeros between the two marks in pieces of 1 MiB: 95 full ones and a last
    // one of 385272 bytes. The final subtraction takes nLeft below zero, which ends the loop only
    // because off_t is signed.
    for (off_t nLeft = kSize - 8; nLeft > 0; nLeft -= static_cast<off_t>(strZeros.size())) {
        sha.Update(strZeros.data(), std::min<size_t>(strZeros.size(), static_cast<size_t>(nLeft)));
    }
    sha.Update("TAIL", 4);
    const std::vector<std::string> vecEntries = Entries();
    ASSERT_EQ(vecEntries.size(), 1u);
    const std::string strRecord = GetFile(vecEntries[0] + "/rejection");
    EXPECT_NE(strRecord.find("\nsize: 100000000\n"), std::string::npos) << strRecord;
    EXPECT_NE(strRecord.find("\nsha256: " + platform::Sha256Text(sha.Final()) + "\n"), std::string::npos) << strRecord;
    // The TAIL mark lies far beyond the bound, so the head holds HEAD and 65532 zeros.
    EXPECT_EQ(GetFile(vecEntries[0] + "/head"), "HEAD" + std::string(kMaxCaptureBytes - 4, '\0'));
    EXPECT_EQ(ModeOf(m_strCalibration + ".rejected"), 0600u);
}

// Opening a FIFO for reading can block until a writer comes, and reading through a link would take
// in a file that is not the leftover. Such things are therefore only renamed, and their record
// says why the content was not read.
TEST_F(RejectLeftoverTest, WhatIsNoPlainFileIsRenamedUnread) {
    PutFile(m_folder / "target", "precious");
    struct Case {
        const char* pszWhat;
        std::function<void(const std::string&)> fnMake;
    };
    const Case kCases[] = {
        {"a FIFO", [](const std::string& strPath) { ASSERT_EQ(::mkfifo(strPath.c_str(), 0600), 0); }},
        {"a symbolic link",
         [this](const std::string& strPath) {
             ASSERT_EQ(::symlink((m_folder / "target").c_str(), strPath.c_str()), 0);
         }},
        {"a folder", [](const std::string& strPath) { ASSERT_EQ(::mkdir(strPath.c_str(), 0700), 0); }},
    };
    int nCase = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strPath = m_strTemp + "/leftover" + std::to_string(++nCase);
        c.fnMake(strPath);
        RejectOrFail(strPath, std::string("it is ") + c.pszWhat);
        EXPECT_FALSE(ModeOf(strPath));
        EXPECT_TRUE(ModeOf(strPath + ".rejected"));
        // All cases share one archive, so the newest entry is the last. It must be a copy, since
        // the vector it comes from is gone after this statement.
        const std::string strEntry = Entries().back();
        EXPECT_NE(GetFile(strEntry + "/rejection").find("content: not read, it is " + std::string(c.pszWhat) + "\n"),
                  std::string::npos);
        EXPECT_FALSE(ModeOf(strEntry + "/head"));
    }
    // The link was renamed, and the file it points to has kept its content.
    EXPECT_EQ(GetFile(m_folder / "target"), "precious");
}

TEST_F(RejectLeftoverTest, AnArchiveThatCannotTakeTheRecordStillLeavesTheFileRenamed) {
    // A plain file under the archive's name keeps the folder from being created, so the entry
    // cannot be written.
    PutFile(m_folder / "archive", "a file where the archive folder should be");
    Put(m_strCalibration, "\x01\x01\x07");
    std::string strError;
    // An empty result signals the failure, but the rename has been done by then. The error has to
    // name both the new path and the archive root, so the user can find the file. The three bytes
    // are id 1, length 1 and one data byte, without the end byte.
    EXPECT_EQ(RejectLeftover(m_strCalibration, "record 1 is cut off by the end of the file", m_strRoot, strError), "");
    EXPECT_EQ(GetFile(m_strCalibration + ".rejected"), "\x01\x01\x07");
    for (const std::string& strNamed : {m_strCalibration + ".rejected", m_strRoot}) {
        EXPECT_NE(strError.find(strNamed), std::string::npos) << strNamed << " is not named in: " << strError;
    }
}

// Stores a capture and then rejects the same file into the same root. The archive must go on
// listing the stored set alone.
TEST_F(RejectLeftoverTest, RejectedFilesAreNoCaptures) {
    const std::string strMatrix = m_strTemp + "/halvard_xform.tmp";
    Put(strMatrix, MatrixText(4));
    CCaptureArchive archive(m_strRoot);
    std::string strError;
    const std::string strId =
        archive.Store({"1234", "Stalwart", "16.05", "", "", 1798148405, "", 0, 0, 0, ""}, "", strMatrix, strError);
    ASSERT_NE(strId, "") << strError;
    RejectOrFail(strMatrix, "it holds 3 matrix rows, not 4");

    const std::vector<ArchivedSet> vecSets = archive.List();
    ASSERT_EQ(vecSets.size(), 1u);
    EXPECT_EQ(vecSets[0].strId, strId);
    // Cuts off the root and "rejected/", leaving the bare entry name. Find is then tried with an
    // ID made from the folder's name and the entry's, which must not lead to a rejected file.
    const std::string strEntryName = Entries()[0].substr(m_strRoot.size() + std::string("rejected/").size());
    EXPECT_FALSE(archive.Find("rejected-" + strEntryName));
}

}  // namespace
