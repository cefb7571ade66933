/*
 * Tests the small text record that says which instrument a backup came from, when it was taken and
 * with which line settings. Stalwart() and kStalwartRecord are the same identity as a structure
 * and as text, and most tests change one of them and compare it with the other. Formatting and
 * parsing are tested first as plain text functions, down to randomly damaged input; then come the
 * file functions, with their rules on links, owners and modes. The last test covers the one-line
 * description.
 */
#include "backup/backup_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <string>
#include <utility>

#include "support/file_facts.h"
#include "support/scoped_folder.h"

namespace {

using namespace std::string_literals;

// Parity 2 is written as "Even" and stop bits 0 as "1", so the stop bits field is a code and not a
// count.
BackupIdentity Stalwart() {
    BackupIdentity identity;
    identity.strSerialNumber = "1234";
    identity.strModel = "Stalwart";
    identity.strFirmware = "16.05";
    identity.strBootCode = "5.10";
    identity.strCapture = "blocks";
    identity.nTakenUnixSeconds = 1798148405;  // 2026-12-24T21:40:05Z
    identity.strPackage = "Stalwart 16.30";
    identity.nBaudRate = 19200;
    identity.nParity = 2;
    identity.nStopBits = 0;
    return identity;
}

// Has to agree with Stalwart() field by field. An empty value leaves nothing after the colon, not
// even a blank.
const std::string kStalwartRecord =
    "sondrel backup identity 1\n"
    "serial-number: 1234\n"
    "model: Stalwart\n"
    "firmware: 16.05\n"
    "boot-code: 5.10\n"
    "capture: blocks\n"
    "taken-utc: 2026-12-24T21:40:05Z\n"
    "package: Stalwart 16.30\n"
    "line-settings: 19200 baud, parity Even, stop bits 1\n"
    "taken-while-pending:\n";

// Only an extension of the last path component is replaced. The dot in archive.v2 belongs to a
// folder, and the one that starts .hidden makes no extension, so both names just get .id added.
TEST(BackupIdentityTest, TheNameBesideTheBackupFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/halvard_flash.tmp", "/tmp/halvard_flash.id"},
        {"/tmp/halvard_xform.tmp", "/tmp/halvard_xform.id"},
        {"halvard_flash.tmp", "halvard_flash.id"},
        {"/tmp/archive.v2/flash", "/tmp/archive.v2/flash.id"},
        {"/tmp/.hidden", "/tmp/.hidden.id"},
        {"/tmp/a.b.tmp", "/tmp/a.b.id"},
    };
    for (const auto& [pszBackup, pszIdentity] : cases) {
        EXPECT_EQ(IdentityPathFor(pszBackup), pszIdentity) << pszBackup;
    }
}

TEST(BackupIdentityTest, TheRecordIsOneKeyALineUnderItsHeader) {
    EXPECT_EQ(FormatIdentity(Stalwart()), kStalwartRecord);
    EXPECT_EQ(ParseIdentity(kStalwartRecord), Stalwart());
    // What is not known stays empty, a time not known too.
    EXPECT_EQ(FormatIdentity(BackupIdentity{}),
              "sondrel backup identity 1\nserial-number:\nmodel:\nfirmware:\nboot-code:\ncapture:\ntaken-utc:\n"
              "package:\nline-settings:\ntaken-while-pending:\n");
    // A capture taken while another was pending names it, and every line
    // setting reads back as written.
    BackupIdentity later = Stalwart();
    later.strTakenWhilePending = "1234-20261224T214005Z";
    // Codes other than those in Stalwart(), so that a parser that falls back to fixed settings
    // would be noticed.
    later.nParity = 4;
    later.nStopBits = 2;
    EXPECT_EQ(ParseIdentity(FormatIdentity(later)), later);
    // A record of an older version, without the line settings, still reads.
    const std::string strOlder = kStalwartRecord.substr(0, kStalwartRecord.find("line-settings"));
    EXPECT_EQ(ParseIdentity(strOlder)->nBaudRate, 0);
    EXPECT_EQ(ParseIdentity(FormatIdentity(BackupIdentity{})), BackupIdentity{});
}

// Each control character in a value is written as one question mark, so CR LF gives two. Blanks at
// the ends are trimmed: the package loses its outer spaces, but its NUL stays visible as a mark.
TEST(BackupIdentityTest, AValueCanNeverForgeALine) {
    BackupIdentity identity = Stalwart();
    identity.strSerialNumber = "1234\nmodel: Sentinel";
    identity.strFirmware = "16.05\r\ncapture: items\x7F";
    identity.strPackage = "  Stalwart\t16.30\0 "s;
    const std::string strText = FormatIdentity(identity);
    EXPECT_NE(strText.find("serial-number: 1234?model: Sentinel\n"), std::string::npos) << strText;
    EXPECT_NE(strText.find("firmware: 16.05??capture: items?\n"), std::string::npos) << strText;
    EXPECT_NE(strText.find("package: Stalwart?16.30?\n"), std::string::npos) << strText;

    const std::optional<BackupIdentity> read = ParseIdentity(strText);
    // Stops the test here if the record was refused, because the lines below use its content.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->strModel, "Stalwart");
    EXPECT_EQ(read->strCapture, "blocks");
    // The line is split at its first colon, so a later one stays part of the value.
    EXPECT_EQ(read->strSerialNumber, "1234?model: Sentinel");
}

TEST(BackupIdentityTest, ALongValueIsCutWhereItStaysReadable) {
    BackupIdentity identity = Stalwart();
    // Two-byte characters that straddle the cut.
    identity.strPackage = std::string(255, 'x') + "\xC3\xA9\xC3\xA9";
    const std::optional<BackupIdentity> read = ParseIdentity(FormatIdentity(identity));
    ASSERT_TRUE(read);
    // The first two-byte character takes bytes 256 and 257. It is dropped whole, as half of it
    // would not be valid UTF-8, and 255 bytes remain.
    EXPECT_EQ(read->strPackage, std::string(255, 'x'));

    identity.strModel = std::string(100000, 'm');
    // A record over kMaxIdentityBytes is refused on reading, so the writer must cut values or it
    // could write records it cannot read back.
    EXPECT_TRUE(ParseIdentity(FormatIdentity(identity)));
}

// One bad line refuses the whole record; nothing is returned in part. A known key may come only
// once, since two values would leave open which one holds, and the size limit applies even if the
// excess is in an unknown key.
TEST(BackupIdentityTest, WhatIsNotAnIdentityRecordIsRefused) {
    // The record without its header line, to be put under other headers.
    const std::string strBody = kStalwartRecord.substr(kStalwartRecord.find('\n') + 1);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"only a line feed", "\n"},
        {"another header", "sondrel backup identity\n" + strBody},
        {"a later version", "sondrel backup identity 2\n" + strBody},
        {"the header not first", strBody + "sondrel backup identity 1\n"},
        {"a calibration file", "\x01\x03\x10\x20\x30\x00"s},
        {"a line without a key", "sondrel backup identity 1\nStalwart 1234\n"},
        {"an empty key", "sondrel backup identity 1\n: 1234\n"},
        {"a key twice", kStalwartRecord + "model: Sentinel\n"},
        {"a carriage return", "sondrel backup identity 1\r\nmodel: Stalwart\r\n"},
        {"a NUL in a value", "sondrel backup identity 1\nmodel: Stal\0wart\n"s},
        {"a tab in a value", "sondrel backup identity 1\nmodel:\tStalwart\n"},
        {"an escape in a value", "sondrel backup identity 1\nmodel: \x1B[2JStalwart\n"},
        {"a time that is not UTC", "sondrel backup identity 1\ntaken-utc: 2026-12-24T21:40:05+01:00\n"},
        {"an impossible time", "sondrel backup identity 1\ntaken-utc: 2026-02-30T21:40:05Z\n"},
        {"a capture of another kind", "sondrel backup identity 1\ncapture: everything\n"},
        {"line settings without a rate", "sondrel backup identity 1\nline-settings: baud, parity Even, stop bits 1\n"},
        {"a parity that is none of the five",
         "sondrel backup identity 1\nline-settings: 19200 baud, parity Red, stop bits 1\n"},
        {"stop bits of another kind",
         "sondrel backup identity 1\nline-settings: 19200 baud, parity None, stop bits 3\n"},
        {"line settings and more",
         "sondrel backup identity 1\nline-settings: 19200 baud, parity None, stop bits 1 x\n"},
        {"too long", kStalwartRecord + "note: " + std::string(kMaxIdentityBytes, 'n') + "\n"},
    };
    for (const auto& [pszName, strText] : cases) {
        // The case name is printed because the texts differ in a few characters only, some of them
        // not printable.
        EXPECT_EQ(ParseIdentity(strText), std::nullopt) << pszName;
    }
}

TEST(BackupIdentityTest, UnknownKeysAndLooseSpacingAreTolerated) {
    // substr(26) skips the header, which is 25 characters and a line feed. The cases also cover a
    // last line without a line feed and a time in the compact form 20261224T214005Z.
    const std::pair<const char*, std::string> cases[] = {
        {"unknown keys, also twice",
         "sondrel backup identity 1\nnote: a\nnote: b\n" + kStalwartRecord.substr(26) + "future-key: 1\n"},
        {"blanks around keys and values",
         "sondrel backup identity 1  \n serial-number :   1234  \nmodel:Stalwart\nfirmware: 16.05\n"
         "boot-code: 5.10\ncapture: blocks\ntaken-utc:  2026-12-24T21:40:05Z \npackage: Stalwart 16.30\n"
         "line-settings:   19200 baud, parity Even, stop bits 1 "},
        {"blank lines", "sondrel backup identity 1\n\n" + kStalwartRecord.substr(26) + "\n\n"},
        {"keys in another order",
         "sondrel backup identity 1\nline-settings: 19200 baud, parity Even, stop bits 1\npackage: Stalwart 16.30\n"
         "taken-utc: 20261224T214005Z\ncapture: blocks\n"
         "boot-code: 5.10\nfirmware: 16.05\nmodel: Stalwart\nserial-number: 1234\n"},
    };
    for (const auto& [pszName, strText] : cases) {
        EXPECT_EQ(ParseIdentity(strText), Stalwart()) << pszName;
    }
    // No key is required: a record with the boot code alone is valid, and the other fields stay at
    // their defaults.
    BackupIdentity partial;
    partial.strBootCode = "5.10";
    EXPECT_EQ(ParseIdentity("sondrel backup identity 1\nboot-code: 5.10\n"), partial);
}

TEST(BackupIdentityTest, DamagedRecordsNeverThrowAndWhatIsReadWritesBackAlike) {
    // Bytes changed, dropped and repeated at random: whatever the parser
    // accepts is a record that reads the same after writing it again.
    std::mt19937 random(20261224);
    const std::string strAlphabet = "sondrel backup identity 1:\n- \x01\xFFTZ0123456789";
    size_t nAccepted = 0;
    for (int nRound = 0; nRound < 3000; ++nRound) {
        // Every round starts from the intact record, so damage does not pile up beyond four
        // changes.
        std::string strText = kStalwartRecord;
        const int nChanges = 1 + static_cast<int>(random() % 4);
        // The check for empty text matters: an erase can remove the last bytes, and a remainder by
        // size 0 is undefined.
        for (int i = 0; i < nChanges && !strText.empty(); ++i) {
            const size_t nPos = random() % strText.size();
            switch (random() % 3) {
                case 0: strText[nPos] = strAlphabet[random() % strAlphabet.size()]; break;
                // Removes 1 to 8 bytes; near the end erase takes just what is left.
                case 1: strText.erase(nPos, 1 + random() % 8); break;
                // Repeats 1 to 40 bytes in place, which can double a whole line and so produce a
                // key that comes twice.
                default: strText.insert(nPos, strText.substr(nPos, 1 + random() % 40)); break;
            }
        }
        std::optional<BackupIdentity> read;
        ASSERT_NO_THROW(read = ParseIdentity(strText)) << strText;
        if (read) {
            ++nAccepted;
            // Compared by value and not as text, since an accepted record may have loose spacing
            // or unknown keys that are not written back.
            EXPECT_EQ(ParseIdentity(FormatIdentity(*read)), read) << strText;
        }
    }
    // Both kinds of answer were exercised.
    EXPECT_GT(nAccepted, 0u);
    // If every round were accepted or every one refused, the checks in the loop would have shown
    // little.
    EXPECT_LT(nAccepted, 3000u);
}

// The path is built from the folder, which must stay declared first.
class IdentityFileTest : public ::testing::Test {
protected:
    CScopedFolder m_folder{"identity_file"};
    const std::string m_strPath = m_folder / "halvard_flash.id";
};

TEST_F(IdentityFileTest, WrittenOwnerOnlyAndReadBack) {
    ASSERT_TRUE(WriteIdentityFile(m_strPath, Stalwart()));
    EXPECT_EQ(ModeOf(m_strPath), 0600u);
    EXPECT_EQ(GetFile(m_strPath), kStalwartRecord);
    EXPECT_EQ(ReadIdentityFile(m_strPath), Stalwart());

    BackupIdentity later = Stalwart();
    later.strCapture = "items";
    // A second write to the same path replaces the record completely; "items" is shorter than
    // "blocks", so leftover bytes would show.
    ASSERT_TRUE(WriteIdentityFile(m_strPath, later));
    EXPECT_EQ(ReadIdentityFile(m_strPath), later);
}

TEST_F(IdentityFileTest, NothingButAPlainFileOfOursIsRead) {
    const std::string strOther = m_folder / "other.id";
    PutFile(strOther, kStalwartRecord);
    // Shows that this file is accepted as it stands, so the refusal at the end of the test can
    // only come from its new owner.
    ASSERT_EQ(ReadIdentityFile(strOther), Stalwart());

    EXPECT_EQ(ReadIdentityFile(m_folder / "missing.id"), std::nullopt);
    ASSERT_EQ(::symlink(strOther.c_str(), m_strPath.c_str()), 0);
    EXPECT_EQ(ReadIdentityFile(m_strPath), std::nullopt) << "read through a link";
    ASSERT_EQ(::unlink(m_strPath.c_str()), 0);
    ASSERT_EQ(::mkfifo(m_strPath.c_str(), 0600), 0);
    // Must return at once, although nobody has the FIFO open for writing.
    EXPECT_EQ(ReadIdentityFile(m_strPath), std::nullopt);
    ASSERT_EQ(::unlink(m_strPath.c_str()), 0);
    // The content starts with a valid record, so it is the size alone that refuses it.
    PutFile(m_strPath, kStalwartRecord + "note: " + std::string(kMaxIdentityBytes, 'n') + "\n");
    EXPECT_EQ(ReadIdentityFile(m_strPath), std::nullopt);

    // Comes last, so that without root all the checks above have still run.
    if (!CanChangeOwners()) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    ASSERT_EQ(::chown(strOther.c_str(), kForeignUid, kForeignUid), 0);
    EXPECT_EQ(ReadIdentityFile(strOther), std::nullopt) << "another user's record was taken for ours";
}

// Writing replaces the name itself, so the link goes and the file it pointed to keeps its content.
TEST_F(IdentityFileTest, APlantedLinkIsReplacedNotWrittenThrough) {
    const std::string strVictim = m_folder / "victim";
    PutFile(strVictim, "precious");
    ASSERT_EQ(::symlink(strVictim.c_str(), m_strPath.c_str()), 0);
    ASSERT_TRUE(WriteIdentityFile(m_strPath, Stalwart()));
    EXPECT_FALSE(IsLink(m_strPath));
    EXPECT_EQ(GetFile(strVictim), "precious");
    EXPECT_EQ(ReadIdentityFile(m_strPath), Stalwart());
}

TEST(DescribeIdentityTest, KnownPartsOnly) {
    // Builds a case from Stalwart() without its boot code, then applies one change, so each row
    // shows what a single missing part does to the sentence.
    const auto fnWith = [](auto fnChange) {
        BackupIdentity identity = Stalwart();
        identity.strBootCode.clear();
        fnChange(identity);
        return identity;
    };
    // A part that is not known takes its words with it: without a time, "taken" goes but "with
    // package" stays. Seconds are left out, so 21:40:05 reads 21:40.
    const std::pair<BackupIdentity, const char*> cases[] = {
        {fnWith([](BackupIdentity&) {}),
         "Stalwart S/N 1234, firmware 16.05, taken 2026-12-24 21:40 UTC with package Stalwart 16.30"},
        {Stalwart(),
         "Stalwart S/N 1234, firmware 16.05, boot code 5.10, taken 2026-12-24 21:40 UTC with package Stalwart 16.30"},
        {fnWith([](BackupIdentity& i) { i.strModel.clear(); }),
         "S/N 1234, firmware 16.05, taken 2026-12-24 21:40 UTC with package Stalwart 16.30"},
        {fnWith([](BackupIdentity& i) { i.strSerialNumber.clear(); }),
         "Stalwart, firmware 16.05, taken 2026-12-24 21:40 UTC with package Stalwart 16.30"},
        {fnWith([](BackupIdentity& i) { i.strFirmware.clear(); }),
         "Stalwart S/N 1234, taken 2026-12-24 21:40 UTC with package Stalwart 16.30"},
        {fnWith([](BackupIdentity& i) { i.strPackage.clear(); }),
         "Stalwart S/N 1234, firmware 16.05, taken 2026-12-24 21:40 UTC"},
        {fnWith([](BackupIdentity& i) { i.nTakenUnixSeconds = 0; }),
         "Stalwart S/N 1234, firmware 16.05, with package Stalwart 16.30"},
        // An instrument in its boot code tells nothing but that.
        {fnWith([](BackupIdentity& i) {
             // With neither model nor serial number the text says "unknown instrument", but only
             // while something else is known; an entirely empty identity reads "of unknown
             // origin".
             i.strSerialNumber.clear();
             i.strModel.clear();
             i.strFirmware.clear();
             i.strBootCode = "5.10";
         }),
         "unknown instrument, boot code 5.10, taken 2026-12-24 21:40 UTC with package Stalwart 16.30"},
        {BackupIdentity{}, "of unknown origin"},
    };
    for (const auto& [identity, pszText] : cases) {
        EXPECT_EQ(DescribeIdentity(identity), pszText);
    }
}

}  // namespace
