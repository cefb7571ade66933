/*
 * Stores an upgrade's two backup files in an archive on disk and checks what is written, listed,
 * found, copied out and marked. Most tests share a fixture that puts both files in a temporary
 * directory; Store copies them into a folder per serial number and time and returns an id, which
 * Find turns back into a set for CopyOut or MarkRestored. Several tests then spoil the folders by
 * hand, with links, oversized files or odd names, and expect a refusal or an entry passed over.
 * The last tests need no stored files: they compare root paths and the text of the listing.
 */
#include "backup/capture_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/private_directories.h"
#include "support/env_scope.h"
#include "support/file_facts.h"
#include "support/scoped_folder.h"

namespace {

using namespace std::string_literals;

constexpr int64_t kChristmasEve = 1798148405;  // 2026-12-24T21:40:05Z

// Only the serial number and the time vary, so whole identities can be compared with ==. The boot
// code version is left unset, and a time of 0 means not known.
BackupIdentity Stalwart(const std::string& strSerial = "1234", int64_t nTaken = kChristmasEve) {
    BackupIdentity identity;
    identity.strSerialNumber = strSerial;
    identity.strModel = "Stalwart";
    identity.strFirmware = "16.05";
    identity.strCapture = "blocks";
    identity.nTakenUnixSeconds = nTaken;
    identity.strPackage = "Stalwart 16.30";
    identity.nBaudRate = 19200;
    identity.nParity = 2;
    return identity;
}

// Beam Data, a byte that is no item's id (passed over), Feature Data, Serial
// Number.
const std::string kCalibration =
    "\x01\x03\x10\x20\x30\x00"
    "\xEE"
    "\x0F\x02\x00\xFF\x00"
    "\x11\x04\x00\x00\x04\xD2\x00"s;
// Four rows of four numbers with signs and padding. Copies are compared as bytes, so the spacing
// has to survive as well as the values.
const std::string kMatrix =
    "   12000        0      -17      255\n"
    "       0    12000        3       -1\n"
    "      -9        4    12000        0\n"
    "       1        2        3        4\n";

// A shared temporary directory with an upgrade's two backup files, and an
// archive of the test's own.
class CaptureArchiveTest : public ::testing::Test {
protected:
    // The archive root is not made here, so the first Store in a test has to create it. A failed
    // ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(::mkdir(m_strTemp.c_str(), 0700), 0);
        PutFile(m_strCalibration, kCalibration);
        PutFile(m_strMatrix, kMatrix);
    }

    // Store reports failure by an empty id and a text in strError; on success the text must stay
    // empty. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::string StoreOrFail(const BackupIdentity& identity) {
        std::string strError;
        const std::string strId = m_archive.Store(identity, m_strCalibration, m_strMatrix, strError);
        EXPECT_FALSE(strId.empty()) << strError;
        EXPECT_EQ(strError, "");
        return strId;
    }

    // Keeps the order of List(), so a comparison with the result checks the sorting too.
    std::vector<std::string> Ids() const {
        std::vector<std::string> vecIds;
        for (const ArchivedSet& set : m_archive.List()) {
            vecIds.push_back(set.strId);
        }
        return vecIds;
    }

    // The members below are built from those above them, ending with the archive, so their order
    // matters.
    CScopedFolder m_folder{"capture_archive"};
    const std::string m_strTemp = m_folder / "tmp";
    const std::string m_strCalibration = m_strTemp + "/halvard_flash.tmp";
    const std::string m_strMatrix = m_strTemp + "/halvard_xform.tmp";
    // The closing slash is part of the value: the tests append folder names to it directly.
    const std::string m_strRoot = m_folder / "archive/";
    CCaptureArchive m_archive{m_strRoot};
};

TEST_F(CaptureArchiveTest, AStoredCaptureIsListedWithCopiesByteForByte) {
    const std::string strId = StoreOrFail(Stalwart());
    // The id is the serial number, a dash and the UTC time. On disk the dash becomes a folder
    // level: 1234/20261224T214005Z.
    EXPECT_EQ(strId, "1234-20261224T214005Z");

    const std::vector<ArchivedSet> sets = m_archive.List();
    ASSERT_EQ(sets.size(), 1u);
    const ArchivedSet& set = sets[0];
    EXPECT_EQ(set.strId, strId);
    EXPECT_EQ(set.strFolder, m_strRoot + "1234/20261224T214005Z");
    EXPECT_EQ(set.identity, Stalwart());
    EXPECT_TRUE(set.bHasCalibration);
    EXPECT_TRUE(set.bHasMatrix);
    // The ids come in the order of the items in the file. The stray byte 0xEE after the first item
    // does not end the scan, or 15 and 17 would be missing.
    EXPECT_EQ(set.vecItemIds, (std::vector<uint8_t>{1, 15, 17}));
    EXPECT_FALSE(set.bRestored);

    EXPECT_EQ(GetFile(set.strFolder + "/halvard_flash.tmp"), kCalibration);
    EXPECT_EQ(GetFile(set.strFolder + "/halvard_xform.tmp"), kMatrix);
    EXPECT_EQ(ReadIdentityFile(set.strFolder + "/identity"), Stalwart());
    // An exact list, so a leftover working file or an early restored marker would fail here.
    EXPECT_EQ(platform::ListDirectory(set.strFolder),
              (std::vector<std::string>{"halvard_flash.tmp", "halvard_xform.tmp", "identity"}));
    EXPECT_EQ(platform::ListDirectory(m_strRoot + "1234"), std::vector<std::string>{"20261224T214005Z"})
        << "the incoming folder was left behind";
    for (const std::string& strFolder : {m_strRoot, m_strRoot + "1234", set.strFolder}) {
        EXPECT_EQ(ModeOf(strFolder), 0700u) << strFolder;
    }
    for (const char* pszName : {"/identity", "/halvard_flash.tmp", "/halvard_xform.tmp"}) {
        EXPECT_EQ(ModeOf(set.strFolder + pszName), 0600u) << pszName;
    }
    // Find must give the same identity as List for the same id.
    EXPECT_EQ(m_archive.Find(strId)->identity, Stalwart());
    // The backup files themselves are the upgrade's, and stay.
    EXPECT_EQ(GetFile(m_strCalibration), kCalibration);
}

TEST_F(CaptureArchiveTest, CapturesInOneSecondAreKeptBesideEachOtherNewestFirst) {
    EXPECT_EQ(StoreOrFail(Stalwart()), "1234-20261224T214005Z");
    PutFile(m_strCalibration, "\x02\x01\x42\x00"s);
    // The first capture of a second has no suffix; the next ones get -2 and -3.
    EXPECT_EQ(StoreOrFail(Stalwart()), "1234-20261224T214005Z-2");
    PutFile(m_strCalibration, "\x03\x01\x43\x00"s);
    EXPECT_EQ(StoreOrFail(Stalwart()), "1234-20261224T214005Z-3");
    EXPECT_EQ(StoreOrFail(Stalwart("1234", kChristmasEve - 1)), "1234-20261224T214004Z");
    EXPECT_EQ(StoreOrFail(Stalwart("1234", kChristmasEve + 86400)), "1234-20261225T214005Z");

    // Sorted by time taken and then by suffix, not by order of storing: the capture from 21:40:04
    // was stored fourth but comes last, and -3 comes before -2 and the one without a suffix.
    EXPECT_EQ(Ids(),
              (std::vector<std::string>{"1234-20261225T214005Z", "1234-20261224T214005Z-3", "1234-20261224T214005Z-2",
                                        "1234-20261224T214005Z", "1234-20261224T214004Z"}));
    // Nothing earlier was overwritten.
    EXPECT_EQ(GetFile(m_strRoot + "1234/20261224T214005Z/halvard_flash.tmp"), kCalibration);
    // Each suffixed folder holds the calibration that was in place when it was stored, not the
    // first or the latest one.
    EXPECT_EQ(GetFile(m_strRoot + "1234/20261224T214005Z-2/halvard_flash.tmp"), "\x02\x01\x42\x00"s);
    EXPECT_EQ(m_archive.Find("1234-20261224T214005Z-2")->vecItemIds, std::vector<uint8_t>{2});
}

TEST_F(CaptureArchiveTest, WhatIsNotThereIsNotInTheEntry) {
    std::string strError;
    // No serial number: an instrument in its boot code; only a matrix.
    BackupIdentity bootCode = Stalwart("");
    // With no calibration file there is no way of capture to name.
    bootCode.strCapture.clear();
    ::unlink(m_strCalibration.c_str());
    // The calibration path is still passed although its file is gone: a missing file is no error,
    // it is only left out of the set. The empty serial number puts the set under "unknown".
    EXPECT_EQ(m_archive.Store(bootCode, m_strCalibration, m_strMatrix, strError), "unknown-20261224T214005Z")
        << strError;
    std::optional<ArchivedSet> set = m_archive.Find("unknown-20261224T214005Z");
    ASSERT_TRUE(set);
    EXPECT_FALSE(set->bHasCalibration);
    EXPECT_TRUE(set->bHasMatrix);
    EXPECT_TRUE(set->vecItemIds.empty());

    // A serial number that could name another folder is not used as one.
    PutFile(m_strCalibration, kCalibration);
    // An empty path says there is no matrix to store, even though the file exists. The time is the
    // same as in the set above and both go under "unknown", so this one gets the suffix -2.
    const std::string strId = m_archive.Store(Stalwart("../1234"), m_strCalibration, "", strError);
    EXPECT_EQ(strId, "unknown-20261224T214005Z-2") << strError;
    set = m_archive.Find(strId);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->bHasCalibration);
    EXPECT_FALSE(set->bHasMatrix);
    // Only the folder name is replaced; the identity keeps the serial number as it was read.
    EXPECT_EQ(set->identity.strSerialNumber, "../1234");
    // Used as a folder name, "../1234" would have led out of the root. One folder in the root
    // shows that both sets went to the same place.
    EXPECT_EQ(platform::ListDirectory(m_strRoot), std::vector<std::string>{"unknown"});
}

TEST_F(CaptureArchiveTest, ATimeNotKnownIsTakenFromTheClock) {
    // A minute after kChristmasEve, so the id must read 21:41:05. The 250 is a part of a second
    // and does not show in it.
    platform::CVirtualClock clock(0, {1798148405 + 60, 250});
    platform::CClockScope scope(clock);
    const std::string strId = StoreOrFail(Stalwart("1234", 0));
    EXPECT_EQ(strId, "1234-20261224T214105Z");
    // The time from the clock is written into the stored identity too, not just into the id.
    EXPECT_EQ(m_archive.Find(strId)->identity.nTakenUnixSeconds, 1798148405 + 60);
}

TEST_F(CaptureArchiveTest, ABackupFileThatIsNotOursCountsAsAbsent) {
    const std::string strVictim = m_folder / "victim";
    PutFile(strVictim, kCalibration);
    ASSERT_EQ(::unlink(m_strCalibration.c_str()), 0);
    // The link leads to a valid calibration, so it can only be the link itself that makes the file
    // count as absent. The store still succeeds with the matrix.
    ASSERT_EQ(::symlink(strVictim.c_str(), m_strCalibration.c_str()), 0);
    const std::string strId = StoreOrFail(Stalwart());
    EXPECT_FALSE(m_archive.Find(strId)->bHasCalibration);

    // Something far larger than any capture is refused, and named.
    ASSERT_EQ(::unlink(m_strCalibration.c_str()), 0);
    // 1 << 20 is 1,048,576 bytes. Unlike a link, an oversized file fails the whole store, and the
    // list below must still hold just the earlier set.
    PutFile(m_strCalibration, std::string(1 << 20, '\x01'));
    std::string strError;
    EXPECT_EQ(m_archive.Store(Stalwart(), m_strCalibration, m_strMatrix, strError), "");
    EXPECT_NE(strError.find(m_strCalibration), std::string::npos) << strError;
    EXPECT_EQ(Ids(), std::vector<std::string>{strId});
}

TEST_F(CaptureArchiveTest, ForSerialGivesOneInstrumentsCapturesNewestFirst) {
    StoreOrFail(Stalwart("1234"));
    StoreOrFail(Stalwart("987", kChristmasEve + 10));
    StoreOrFail(Stalwart("1234", kChristmasEve + 20));
    // 12345 begins with 1234, so this capture would turn up below if serial numbers were matched
    // by their beginning.
    StoreOrFail(Stalwart("12345", kChristmasEve + 30));
    std::vector<std::string> vecIds;
    for (const ArchivedSet& set : m_archive.ForSerial("1234")) {
        vecIds.push_back(set.strId);
    }
    EXPECT_EQ(vecIds, (std::vector<std::string>{"1234-20261224T214025Z", "1234-20261224T214005Z"}));
    // An instrument with no captures gives an empty list, not an error.
    EXPECT_TRUE(m_archive.ForSerial("5").empty());
}

// Copies a set out to a folder, then again over an existing matrix, then the calibration alone.
TEST_F(CaptureArchiveTest, CopyOutCreatesNewFilesWithTheIdentityBeside) {
    const std::optional<ArchivedSet> set = m_archive.Find(StoreOrFail(Stalwart()));
    ASSERT_TRUE(set);
    const std::string strOut = m_folder / "out";
    ASSERT_EQ(::mkdir(strOut.c_str(), 0700), 0);
    const std::string strCalibration = strOut + "/halvard_flash.tmp";
    const std::string strMatrix = strOut + "/halvard_xform.tmp";
    std::string strError;
    ASSERT_TRUE(m_archive.CopyOut(*set, strCalibration, strMatrix, strError)) << strError;
    EXPECT_EQ(GetFile(strCalibration), kCalibration);
    EXPECT_EQ(GetFile(strMatrix), kMatrix);
    // The identity file takes the name of its backup file with .id in place of .tmp, so each of
    // the two copies has its own.
    EXPECT_EQ(ReadIdentityFile(strOut + "/halvard_flash.id"), Stalwart());
    EXPECT_EQ(ReadIdentityFile(strOut + "/halvard_xform.id"), Stalwart());
    for (const std::string& strName : platform::ListDirectory(strOut)) {
        EXPECT_EQ(ModeOf(strOut + "/" + strName), 0600u) << strName;
    }
    // Two backup files and two identity files. The loop above would also pass on an empty folder,
    // so the count is needed.
    EXPECT_EQ(platform::ListDirectory(strOut).size(), 4u);

    // The files there are not replaced: a second copy is refused whole.
    PutFile(strMatrix, "a newer matrix");
    // The calibration and its identity file are cleared away so that nothing blocks that half.
    // Only the matrix stands in the way, and the checks below show that the other half is not left
    // behind.
    ASSERT_EQ(::unlink(strCalibration.c_str()), 0);
    ASSERT_EQ(::unlink((strOut + "/halvard_flash.id").c_str()), 0);
    EXPECT_FALSE(m_archive.CopyOut(*set, strCalibration, strMatrix, strError));
    EXPECT_NE(strError.find(strMatrix), std::string::npos) << strError;
    EXPECT_EQ(GetFile(strMatrix), "a newer matrix");
    EXPECT_FALSE(std::filesystem::exists(strCalibration)) << "half a copy was left";
    EXPECT_FALSE(std::filesystem::exists(strOut + "/halvard_flash.id"));

    // Only what is asked for.
    ASSERT_TRUE(m_archive.CopyOut(*set, strCalibration, "", strError)) << strError;
    EXPECT_EQ(GetFile(strCalibration), kCalibration);
    EXPECT_EQ(GetFile(strMatrix), "a newer matrix");
}

TEST_F(CaptureArchiveTest, CopyOutNeverWritesThroughALink) {
    const std::optional<ArchivedSet> set = m_archive.Find(StoreOrFail(Stalwart()));
    ASSERT_TRUE(set);
    const std::string strVictim = m_folder / "victim";
    PutFile(strVictim, "precious");
    const std::string strTarget = m_folder / "halvard_flash.tmp";
    ASSERT_EQ(::symlink(strVictim.c_str(), strTarget.c_str()), 0);
    std::string strError;
    // Refused although the victim could be written: the link must still be a link afterwards, and
    // its target unchanged.
    EXPECT_FALSE(m_archive.CopyOut(*set, strTarget, "", strError));
    EXPECT_TRUE(IsLink(strTarget));
    EXPECT_EQ(GetFile(strVictim), "precious");
}

TEST_F(CaptureArchiveTest, ALinkAtTheRootOrAnInstrumentFolderIsRefused) {
    const std::string strElsewhere = m_folder / "elsewhere";
    ASSERT_EQ(::mkdir(strElsewhere.c_str(), 0700), 0);
    // Without the closing slash, because the path has to name the link itself; with a slash it
    // would be resolved to the folder behind it.
    const std::string strRootFolder = m_strRoot.substr(0, m_strRoot.size() - 1);
    for (const std::string& strLinked : {strRootFolder, m_strRoot + "1234"}) {
        SCOPED_TRACE(strLinked);
        // Clears what the previous pass left. remove_all deletes a link and not its target, so
        // strElsewhere stays.
        std::filesystem::remove_all(strRootFolder);
        // To link the instrument folder the root must be a real folder; to link the root, nothing
        // may stand at its name.
        if (strLinked != strRootFolder) {
            ASSERT_TRUE(platform::MakePrivateDirectories(m_strRoot));
        }
        ASSERT_EQ(::symlink(strElsewhere.c_str(), strLinked.c_str()), 0);

        std::string strError;
        EXPECT_EQ(m_archive.Store(Stalwart(), m_strCalibration, m_strMatrix, strError), "");
        EXPECT_NE(strError.find(strLinked), std::string::npos) << strError;
        EXPECT_TRUE(platform::ListDirectory(strElsewhere).empty()) << "written through the link";
    }
    // Entries reached through a link are not listed either.
    std::filesystem::remove_all(strRootFolder);
    // This archive opens the folder by its real path and fills it properly. The entry is therefore
    // valid, and only the way in through the link can hide it from m_archive.
    CCaptureArchive elsewhere(strElsewhere);
    std::string strError;
    ASSERT_FALSE(elsewhere.Store(Stalwart("55"), m_strCalibration, m_strMatrix, strError).empty()) << strError;
    ASSERT_EQ(::symlink(strElsewhere.c_str(), strRootFolder.c_str()), 0);
    // Shows that the entry can be listed, so the empty list on the next line is due to the link.
    EXPECT_EQ(elsewhere.List().size(), 1u);
    EXPECT_TRUE(m_archive.List().empty());
    EXPECT_EQ(m_archive.Find("55-20261224T214005Z"), std::nullopt);
}

TEST_F(CaptureArchiveTest, EntriesThatCannotBeReadArePassedOver) {
    struct Case {
        const char* pszSerial;
        // Gets the folder of an intact entry and damages one thing in it.
        std::function<void(const std::string& strEntry)> fnSpoil;
    };
    // One kind of damage per serial number: an identity that does not parse, one that is missing,
    // one behind a link, an oversized calibration, a matrix behind a link, and a FIFO where the
    // restored marker would be. In 3 and 5 the content behind the link is valid, so the link alone
    // must rule the entry out.
    const Case cases[] = {
        {"1", [](const std::string& s) { PutFile(s + "/identity", "not an identity\n"); }},
        {"2", [](const std::string& s) { ::unlink((s + "/identity").c_str()); }},
        {"3",
         [this](const std::string& s) {
             ::unlink((s + "/identity").c_str());
             PutFile(m_folder / "planted.id", FormatIdentity(Stalwart("3")));
             ::symlink((m_folder / "planted.id").c_str(), (s + "/identity").c_str());
         }},
        {"4", [](const std::string& s) { PutFile(s + "/halvard_flash.tmp", std::string(1 << 20, '\x01')); }},
        {"5",
         [this](const std::string& s) {
             ::rename((s + "/halvard_xform.tmp").c_str(), (m_folder / "moved").c_str());
             ::symlink((m_folder / "moved").c_str(), (s + "/halvard_xform.tmp").c_str());
         }},
        {"6", [](const std::string& s) { ::mkfifo((s + "/restored").c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        // Find must succeed before the damage is done, so every entry is known to have been good.
        c.fnSpoil(m_archive.Find(StoreOrFail(Stalwart(c.pszSerial)))->strFolder);
    }
    const std::string strGood = StoreOrFail(Stalwart("77"));
    // A second name does not spoil a file in the user's own archive: tools
    // that fold identical files into one give them.
    for (const char* pszName : {"/halvard_flash.tmp", "/identity"}) {
        // These are hard links, which raise the link count of files in the good entry; it must
        // still be listed.
        ASSERT_EQ(::link((m_strRoot + "77/20261224T214005Z" + pszName).c_str(), (m_folder / pszName).c_str()), 0);
    }
    // Names the archive never gives.
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strRoot + "77/not-a-time"));
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strRoot + "77/.incoming-20261224T214005Z-abc123"));
    // Numbering starts at -2 and has no leading zeros, so neither -1 nor -02 is a name the archive
    // gives.
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strRoot + "77/20261224T214005Z-1"));
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strRoot + "77/20261224T214005Z-02"));
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strRoot + "lost+found"));
    PutFile(m_strRoot + "notes.txt", "a person's notes");
    EXPECT_EQ(Ids(), std::vector<std::string>{strGood});

    // Only the part about foreign owners is skipped; the checks above have already run.
    if (!CanChangeOwners()) {
        GTEST_SKIP() << "giving an entry to another user needs root";
    }
    const std::string strForeign = m_archive.Find(StoreOrFail(Stalwart("88")))->strFolder;
    // Just the entry's folder changes hands, not the files in it. That alone must hide the entry.
    ASSERT_EQ(::chown(strForeign.c_str(), kForeignUid, kForeignUid), 0);
    EXPECT_EQ(Ids(), std::vector<std::string>{strGood});
    EXPECT_EQ(m_archive.Find("88-20261224T214005Z"), std::nullopt);
}

TEST_F(CaptureArchiveTest, OnlyNamesTheArchiveGivesAreLookedUp) {
    StoreOrFail(Stalwart());
    // A valid identity outside the archive: pasted into a path, the id "1234-../../identity" would
    // lead from archive/1234/ up two levels to this very file.
    PutFile(m_folder / "identity", FormatIdentity(Stalwart()));
    // Ids that are cut short, climb out of their folder, name another serial number or carry a
    // suffix never given. Several would reach something real if they were joined to the root
    // unchecked.
    const char* apszIds[] = {"",
                             "1234",
                             "1234-",
                             "1234-20261224T214005",
                             "1234-20261224T214005Z/..",
                             "..-..",
                             "1234-../../identity",
                             "1234/../1234-20261224T214005Z",
                             "x1234-20261224T214005Z",
                             "1234-20261224T214005Z-1"};
    for (const char* pszId : apszIds) {
        EXPECT_EQ(m_archive.Find(pszId), std::nullopt) << pszId;
    }
    // The well-formed id is found, so the refusals above are not caused by an empty archive.
    EXPECT_TRUE(m_archive.Find("1234-20261224T214005Z"));
}

TEST_F(CaptureArchiveTest, MarkRestoredAddsItsMarkerAndChangesNothingElse) {
    const std::optional<ArchivedSet> set = m_archive.Find(StoreOrFail(Stalwart()));
    ASSERT_TRUE(set);
    // 1,595 seconds after kChristmasEve: 21:40:05 plus 26:35 gives the 22:06:40 expected in the
    // marker.
    platform::CVirtualClock clock(0, {1798150000, 0});
    platform::CClockScope scope(clock);
    std::string strError;
    ASSERT_TRUE(m_archive.MarkRestored(*set, strError)) << strError;
    // Looked up again, because set is a copy from before the marking.
    EXPECT_TRUE(m_archive.Find(set->strId)->bRestored);
    EXPECT_EQ(GetFile(set->strFolder + "/restored"), "restored-utc: 2026-12-24T22:06:40Z\n");
    EXPECT_EQ(ModeOf(set->strFolder + "/restored"), 0600u);
    EXPECT_EQ(GetFile(set->strFolder + "/halvard_flash.tmp"), kCalibration);
    EXPECT_EQ(ReadIdentityFile(set->strFolder + "/identity"), Stalwart());

    // Once is enough: the first marker stays.
    clock.AdvanceMillis(60000);
    EXPECT_TRUE(m_archive.MarkRestored(*set, strError)) << strError;
    EXPECT_EQ(GetFile(set->strFolder + "/restored"), "restored-utc: 2026-12-24T22:06:40Z\n");

    ArchivedSet missing = *set;
    // Only the id is changed; strFolder still names the real folder, which already has a marker.
    // The call must go by the id, or it would succeed.
    missing.strId = "1234-20300101T000000Z";
    EXPECT_FALSE(m_archive.MarkRestored(missing, strError));
    EXPECT_NE(strError.find(missing.strId), std::string::npos) << strError;
}

TEST(CaptureArchiveRootTest, TheDefaultRootIsInTheUsersDataHome) {
    CEnvScope data("XDG_DATA_HOME", "/srv/field/data");
    EXPECT_EQ(CCaptureArchive::DefaultRoot(), "/srv/field/data/sondrel/archive/");
    // Built without an argument, an archive uses the default root.
    EXPECT_EQ(CCaptureArchive().Root(), "/srv/field/data/sondrel/archive/");
    // A root given without a closing slash gets one.
    EXPECT_EQ(CCaptureArchive("/srv/kept").Root(), "/srv/kept/");
}

// Which archive a run keeps its captures in follows what its port is.
TEST(CaptureArchiveRootTest, SimulatedInstrumentsKeepAnArchiveOfTheirOwn) {
    CEnvScope data("XDG_DATA_HOME", "/srv/field/data");
    // Simulated captures have a root beside the real one, so neither archive lists the other's
    // sets.
    EXPECT_EQ(CCaptureArchive::For(true).Root(), "/srv/field/data/sondrel/archive-simulated/");
    EXPECT_EQ(CCaptureArchive::For(false).Root(), CCaptureArchive().Root());
}

// The sets are filled in by hand, so nothing is read from disk and each field can be left out in
// turn.
TEST(ArchiveListingTest, OneBlockASet) {
    EXPECT_EQ(FormatArchiveListing({}, "/home/ann/.local/share/sondrel/archive/"),
              "No captures are kept in /home/ann/.local/share/sondrel/archive/.\n");

    ArchivedSet full;
    full.strId = "1234-20261224T214005Z-2";
    full.identity = Stalwart();
    full.identity.strBootCode = "5.10";
    full.bHasCalibration = true;
    full.bHasMatrix = true;
    full.vecItemIds = {1, 15, 17};
    full.bRestored = true;
    ArchivedSet bootCode;
    bootCode.strId = "unknown-20261224T200000Z";
    // 6,005 seconds are 1:40:05, so this prints as 20:00:00. Serial number, model, line settings
    // and capture kind stay unset, to show what is printed in their place.
    bootCode.identity.nTakenUnixSeconds = kChristmasEve - 6005;
    bootCode.identity.strPackage = "Stalwart 16.30";
    bootCode.bHasMatrix = true;
    // No time, no versions and no contents: nearly every line has to fall back to "unknown" or
    // "nothing".
    ArchivedSet empty;
    empty.strId = "unknown-20261224T190000Z";
    empty.identity.strModel = "Stalwart";
    empty.identity.strCapture = "items";

    // A copy of full, so it belongs to the same instrument and keeps both files; only the id and
    // the restored flag differ.
    ArchivedSet pending = full;
    pending.strId = "1234-20261225T080000Z";
    pending.bRestored = false;
    ArchivedSet later = pending;
    later.strId = "1234-20261225T090000Z";
    // Links this capture to the one that was still waiting when it was taken.
    later.identity.strTakenWhilePending = pending.strId;
    ArchivedSet retired = pending;
    retired.strId = "1234-20261225T100000Z";
    retired.bRetired = true;
    retired.strRetiredReason = "recalibrated at the factory";
    // Three sets are not restored, but the summary names the one from 08:00: the one from 10:00 is
    // retired, and the one from 09:00 was taken while 08:00 was pending. The last one written back
    // is full.
    const std::string strPending = FormatArchiveListing({retired, later, pending, full}, "/a/");
    // Per instrument: the one a run would write back, the last one it did.
    EXPECT_NE(strPending.find("S/N 1234\n  pending:           1234-20261225T080000Z\n"
                              "  last written back: 1234-20261224T214005Z-2\n"),
              std::string::npos)
        << strPending;
    EXPECT_NE(strPending.find("  retired:    recalibrated at the factory\n"), std::string::npos) << strPending;
    EXPECT_NE(strPending.find("  pending:    yes (sondrel --restore 1234-20261225T080000Z)\n"), std::string::npos);
    EXPECT_NE(strPending.find("  taken while 1234-20261225T080000Z was pending\n"), std::string::npos);
    // The parity 2 set in Stalwart() is printed as Even.
    EXPECT_NE(strPending.find("  line:       19200 baud, parity Even, stop bits 1\n"), std::string::npos);

    // The whole text, blank lines included. Only the set with a serial number gets a summary on
    // top, and having been restored it leaves "pending" at none. The capture kind "blocks" prints
    // as parameter blocks, "items" as setup recovery, and an unset kind with a matrix as matrix
    // only.
    EXPECT_EQ(FormatArchiveListing({full, bootCode, empty}, "/a/"),
              "Captures kept in /a/, newest first:\n"
              "\n"
              "S/N 1234\n"
              "  pending:           none\n"
              "  last written back: 1234-20261224T214005Z-2\n"
              "\n"
              "1234-20261224T214005Z-2\n"
              "  instrument: Stalwart S/N 1234\n"
              "  taken:      2026-12-24 21:40:05 UTC\n"
              "  versions:   firmware 16.05, boot code 5.10, package Stalwart 16.30\n"
              "  line:       19200 baud, parity Even, stop bits 1\n"
              "  capture:    parameter blocks\n"
              "  contents:   Beam Data, Feature Data, Serial Number, transformation matrix\n"
              "  restored:   yes\n"
              "\n"
              "unknown-20261224T200000Z\n"
              "  instrument: unknown\n"
              "  taken:      2026-12-24 20:00:00 UTC\n"
              "  versions:   package Stalwart 16.30\n"
              "  line:       unknown\n"
              "  capture:    matrix only\n"
              "  contents:   transformation matrix\n"
              "  restored:   no\n"
              "\n"
              "unknown-20261224T190000Z\n"
              "  instrument: Stalwart\n"
              "  taken:      unknown\n"
              "  versions:   unknown\n"
              "  line:       unknown\n"
              "  capture:    setup recovery\n"
              "  contents:   nothing\n"
              "  restored:   no\n");
}

}  // namespace
