/*
 * Checks SHA-256 over memory and over files. Hashed feeds a message to the hasher piece by piece
 * and returns the digest as text; it is first held against known digests and then serves as the
 * reference for the file hash. The file tests also cover the copy of the first bytes that HashFile
 * returns and the kinds of path it turns down.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/last_error.h"
#include "support/file_facts.h"
#include "support/scoped_folder.h"

namespace {

using platform::CSha256;
using platform::Sha256Text;

// nPiece must not be 0, or the loop would never advance. The last piece is cut to what is left, so
// 100 bytes in pieces of 63 go in as 63 and 37. An empty message skips the loop and reaches Final
// without any Update.
std::string Hashed(const std::string& strBytes, size_t nPiece) {
    CSha256 sha;
    for (size_t nAt = 0; nAt < strBytes.size(); nAt += nPiece) {
        sha.Update(strBytes.data() + nAt, std::min(nPiece, strBytes.size() - nAt));
    }
    return Sha256Text(sha.Final());
}

// The standard test vectors; fed whole and in pieces that fall on, before and
// after the 64-byte block boundaries, where a streaming fault shows.
TEST(Sha256Test, StandardVectorsInAnyPieces) {
    struct Case {
        const char* pszName;
        std::string strMessage;
        const char* pszDigest;
    };
    // The lengths matter. 56 bytes plus the padding byte and the 8-byte length make 65, one too
    // many for a single block, so the padding spills into a second. A million bytes are exactly
    // 15625 blocks, so there the padding gets a block of its own.
    const Case kCases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : kCases) {
        for (const size_t nPiece : {size_t{1000000}, size_t{1}, size_t{63}, size_t{64}, size_t{65}}) {
            SCOPED_TRACE(testing::Message() << c.pszName << " in pieces of " << nPiece);
            EXPECT_EQ(Hashed(c.strMessage, nPiece), c.pszDigest);
        }
    }
}

TEST(Sha256Test, FinalStartsAnew) {
    CSha256 sha;
    sha.Update("junk", 4);
    // The digest is dropped on purpose; the call is there to reset the object. If "junk" lingered,
    // the next digest would be that of "junkabc".
    sha.Final();
    sha.Update("abc", 3);
    EXPECT_EQ(Sha256Text(sha.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, AFileIsHashedWholeAndItsHeadKept) {
    CScopedFolder folder("sha256");
    const std::string strPath = folder / "file";
    std::string strBytes;
    for (int i = 0; i < 200000; ++i) {
        // i * 7 alone would repeat every 256 bytes. Adding i / 256 shifts each run by one, so
        // neighbouring runs differ and a chunk read twice or out of place is likely to change the
        // digest.
        strBytes += static_cast<char>(i * 7 + i / 256);
    }
    PutFile(strPath, strBytes);
    // The head is a limit, not a demand: 300000 exceeds the 200000 bytes in the file and simply
    // yields all of it, just as substr does. The digest and byte count must cover the whole file
    // whatever the head.
    for (const size_t nHead : {size_t{0}, size_t{10}, size_t{70000}, size_t{300000}}) {
        SCOPED_TRACE(nHead);
        platform::FileHash hash;
        ASSERT_TRUE(platform::HashFile(strPath, nHead, hash));
        EXPECT_EQ(hash.nBytes, strBytes.size());
        EXPECT_EQ(Sha256Text(hash.digest), Hashed(strBytes, strBytes.size()));
        EXPECT_EQ(hash.strHead, strBytes.substr(0, nHead));
    }
}

TEST(Sha256Test, OnlyAPlainFileIsHashed) {
    CScopedFolder folder("sha256");
    PutFile(folder / "target", "abc");
    ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);
    // A fifo has no writer here, so an ordinary blocking open for reading would wait for ever; the
    // test has to come back with an error.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* pszName;
        uint32_t nError;
    };
    // The link points to a file that could be hashed, so its ELOOP shows that the link itself is
    // refused.
    const Case kCases[] = {
        {"link", ELOOP},
        {"fifo", platform::ERROR_ACCESS_DENIED},
        {"missing", platform::ERROR_FILE_NOT_FOUND},
        {"", platform::ERROR_ACCESS_DENIED},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        platform::FileHash hash;
        EXPECT_FALSE(platform::HashFile(folder / c.pszName, 16, hash));
        EXPECT_EQ(platform::GetLastError(), c.nError);
    }
}

}  // namespace
