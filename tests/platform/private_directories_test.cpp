/*
 * Runs the owner-only directory functions against real folders on disk. The fixture supplies a
 * scoped folder and the path of a base inside it, and the tests create that base themselves. A
 * typical test builds a tree, puts a link, a plain file or another user's folder in its way, then
 * checks both the result and the error code left behind. Between them the tests fix the central
 * rule: what lies below the base must be real folders of this user, while the base itself may be a
 * link or belong to someone else.
 */
#include "platform/private_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/user_dirs.h"
#include "support/env_scope.h"
#include "support/file_facts.h"
#include "support/scoped_folder.h"

namespace {

class PrivateDirectoriesTest : public ::testing::Test {
protected:
    CScopedFolder m_folder{"private_dirs"};
    // Built from m_folder, so it must stay declared after it, because members are initialised in
    // declaration order. It is only a path; nothing exists there until a test makes it.
    const std::string m_strBase = m_folder / "base";
};

TEST_F(PrivateDirectoriesTest, CreatesTheMissingFoldersOwnerOnly) {
    // Even a mask that would leave the owner unable to enter them.
    CUmaskScope mask(0277);
    // Under this mask a plain mkdir with mode 0700 would give 0700 & ~0277 = 0500, and an ordinary
    // owner could not create the next level inside that. The modes therefore have to come out
    // right at each step, not just at the end.
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strBase + "/sondrel/archive/1234", m_strBase));
    // The empty entry stands for the base itself, which did not exist either and must also come
    // out as 0700.
    for (const char* pszFolder : {"", "/sondrel", "/sondrel/archive", "/sondrel/archive/1234"}) {
        SCOPED_TRACE(pszFolder);
        EXPECT_EQ(ModeOf(m_strBase + pszFolder), 0700u);
    }
    // What is there already is entered as it is.
    ASSERT_EQ(::chmod((m_strBase + "/sondrel").c_str(), 0750), 0);
    // The trailing slash must not count as a further, nameless folder. Of this path only 5678 is
    // new, so sondrel has to keep the 0750 it was just given.
    EXPECT_TRUE(platform::MakePrivateDirectories(m_strBase + "/sondrel/archive/5678/", m_strBase));
    EXPECT_EQ(ModeOf(m_strBase + "/sondrel"), 0750u);
    EXPECT_EQ(ModeOf(m_strBase + "/sondrel/archive/5678"), 0700u);
}

TEST_F(PrivateDirectoriesTest, ALinkBelowTheBaseIsRefusedAtEveryDepth) {
    const std::string strElsewhere = m_folder / "elsewhere";
    ASSERT_EQ(::mkdir(strElsewhere.c_str(), 0700), 0);
    const char* apszDepths[] = {"/sondrel", "/sondrel/archive", "/sondrel/archive/1234"};
    for (const char* pszLinked : apszDepths) {
        SCOPED_TRACE(pszLinked);
        // Removes the link planted by the previous round without following it, so strElsewhere
        // survives and can serve for all depths.
        std::filesystem::remove_all(m_strBase);
        ASSERT_TRUE(platform::MakePrivateDirectories(m_strBase, m_folder.Path()));
        const std::string strLinked = m_strBase + pszLinked;
        // The folders above the link must be real. For "/sondrel" the parent is the base, which
        // already exists, so the second half is skipped; for "/sondrel/archive/1234" it creates
        // sondrel and archive first.
        ASSERT_TRUE(std::filesystem::path(strLinked).parent_path() == m_strBase ||
                    platform::MakePrivateDirectories(std::filesystem::path(strLinked).parent_path(), m_strBase));
        ASSERT_EQ(::symlink(strElsewhere.c_str(), strLinked.c_str()), 0);

        EXPECT_FALSE(platform::MakePrivateDirectories(m_strBase + "/sondrel/archive/1234", m_strBase));
        EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ELOOP));
        // Refusing is not enough: nothing may have been made on the far side of the link before
        // the error was noticed.
        EXPECT_TRUE(platform::ListDirectory(strElsewhere).empty()) << "created through the link";
    }
}

TEST_F(PrivateDirectoriesTest, TheBaseAndWhatHoldsItMayBeLinks) {
    // A home on another disk, reached through a link, is the user's choice.
    const std::string strReal = m_folder / "real";
    ASSERT_EQ(::mkdir(strReal.c_str(), 0755), 0);
    // Here the base itself is the link, so the folders requested below it must turn up inside
    // strReal.
    ASSERT_EQ(::symlink(strReal.c_str(), m_strBase.c_str()), 0);
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strBase + "/sondrel/archive", m_strBase));
    EXPECT_EQ(ModeOf(strReal + "/sondrel/archive"), 0700u);
    // Repeats the request with everything already there and the base written with a trailing
    // slash; neither may turn success into failure.
    EXPECT_TRUE(platform::MakePrivateDirectories(m_strBase + "/sondrel/archive", m_strBase + "/"));
}

TEST_F(PrivateDirectoriesTest, WithoutABaseTheUsersHomeOrTheLastFoldersParentIsTheBase) {
    const std::string strReal = m_folder / "real";
    ASSERT_EQ(::mkdir(strReal.c_str(), 0700), 0);
    const std::string strDataHome = m_folder / "data";
    ASSERT_EQ(::symlink(strReal.c_str(), strDataHome.c_str()), 0);
    CEnvScope data("XDG_DATA_HOME", strDataHome);

    // With one argument the base is worked out from the path. The data home is a link to strReal,
    // yet the call succeeds, so it is treated as the base and not as a folder below it.
    ASSERT_TRUE(platform::MakePrivateDirectories(platform::GetDataHome() + "sondrel/archive/"));
    EXPECT_EQ(ModeOf(strReal + "/sondrel/archive"), 0700u);
    // Swaps the real sondrel for a link to the same folder under a new name. The target is still
    // this user's own 0700 folder, so the refusal that follows can only be due to the link.
    ASSERT_EQ(::rename((strReal + "/sondrel").c_str(), (m_folder / "moved").c_str()), 0);
    ASSERT_EQ(::symlink((m_folder / "moved").c_str(), (strReal + "/sondrel").c_str()), 0);
    EXPECT_FALSE(platform::MakePrivateDirectories(platform::GetDataHome() + "sondrel/archive/"));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ELOOP));

    // Elsewhere only the last folder is held to the rules.
    const std::string strOutside = m_folder / "outside";
    ASSERT_EQ(::symlink(strReal.c_str(), strOutside.c_str()), 0);
    // Outside the data home the parent of the last folder acts as the base. For outside/archive
    // that is the link "outside", which is allowed; for "outside" alone the link is itself the
    // last folder and is refused.
    EXPECT_TRUE(platform::MakePrivateDirectories(strOutside + "/archive"));
    EXPECT_FALSE(platform::MakePrivateDirectories(strOutside));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ELOOP));
}

TEST_F(PrivateDirectoriesTest, OtherThingsInTheWayAreRefused) {
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strBase, m_folder.Path()));
    PutFile(m_strBase + "/sondrel", "a file where a folder should be");
    EXPECT_FALSE(platform::MakePrivateDirectories(m_strBase + "/sondrel/archive", m_strBase));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ENOTDIR));

    // A step back up could leave the base.
    EXPECT_FALSE(platform::MakePrivateDirectories(m_strBase + "/a/../../escaped", m_strBase));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "escaped"));
    // A base that does not hold the path.
    EXPECT_FALSE(platform::MakePrivateDirectories(m_folder / "other/x", m_strBase));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER);
}

TEST_F(PrivateDirectoriesTest, AFolderOfAnotherUserIsRefused) {
    if (!CanChangeOwners()) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strBase + "/sondrel", m_folder.Path()));
    // The base stays with this user and only the folder below it changes hands, so the EPERM comes
    // from checking an existing folder on the way, not the last one.
    ASSERT_EQ(::chown((m_strBase + "/sondrel").c_str(), kForeignUid, kForeignUid), 0);
    EXPECT_FALSE(platform::MakePrivateDirectories(m_strBase + "/sondrel/archive", m_strBase));
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EPERM));
    EXPECT_FALSE(platform::IsOwnDirectory(m_strBase + "/sondrel"));
    // Above the base the system's folders are entered as they are.
    ASSERT_EQ(::chown(m_strBase.c_str(), kForeignUid, kForeignUid), 0);
    // Gives sondrel back first, since it would otherwise be refused as before. Only the base is
    // now foreign, and that must not matter.
    ASSERT_EQ(::chown((m_strBase + "/sondrel").c_str(), ::geteuid(), ::getegid()), 0);
    EXPECT_TRUE(platform::MakePrivateDirectories(m_strBase + "/sondrel/archive", m_strBase));
}

TEST_F(PrivateDirectoriesTest, ListingGivesSortedNamesAndNeverFollowsALink) {
    ASSERT_TRUE(platform::MakePrivateDirectories(m_strBase, m_folder.Path()));
    for (const char* pszName : {"b", "a", ".hidden", "c"}) {
        PutFile(m_strBase + "/" + pszName, "x");
    }
    ASSERT_EQ(::mkdir((m_strBase + "/folder").c_str(), 0700), 0);
    // The files are created as b, a, .hidden, c, so this order can only come from sorting. Dot
    // files are listed, with the dot sorting before the letters, but the entries "." and ".." are
    // not.
    const std::vector<std::string> vecExpected = {".hidden", "a", "b", "c", "folder"};
    EXPECT_EQ(platform::ListDirectory(m_strBase), vecExpected);
    EXPECT_EQ(platform::ListDirectory(m_strBase + "/"), vecExpected);

    const std::string strLink = m_folder / "link";
    ASSERT_EQ(::symlink(m_strBase.c_str(), strLink.c_str()), 0);
    // Both spellings are needed: with a trailing slash the system itself resolves a link in last
    // place, so a check that works for "link" can miss "link/".
    for (const std::string& strPath : {strLink, strLink + "/"}) {
        SCOPED_TRACE(strPath);
        EXPECT_TRUE(platform::ListDirectory(strPath).empty());
        EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ELOOP));
        EXPECT_FALSE(platform::IsOwnDirectory(strPath));
    }
    EXPECT_TRUE(platform::IsOwnDirectory(m_strBase + "/"));
    EXPECT_FALSE(platform::IsOwnDirectory(m_strBase + "/a"));
}

TEST_F(PrivateDirectoriesTest, TemporaryFoldersAreNewAndOwnerOnly) {
    const std::string strFirst = platform::MakePrivateTemporaryDirectory(m_folder / ".incoming-");
    const std::string strSecond = platform::MakePrivateTemporaryDirectory(m_folder / ".incoming-");
    ASSERT_FALSE(strFirst.empty());
    ASSERT_FALSE(strSecond.empty());
    EXPECT_NE(strFirst, strSecond);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(strFirst.rfind(m_folder / ".incoming-", 0), 0u);
    EXPECT_EQ(ModeOf(strFirst), 0700u);
    EXPECT_TRUE(platform::RemoveDirectory(strFirst));
    // The second removal shows that the first one really took the folder away.
    EXPECT_FALSE(platform::RemoveDirectory(strFirst));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    // The parent is not created on demand; failure is reported as an empty name.
    EXPECT_TRUE(platform::MakePrivateTemporaryDirectory(m_folder / "missing/x-").empty());
}

}  // namespace
