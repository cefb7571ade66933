// The package folder asked for in the window: the chooser opens where the
// person chose last, the choice is remembered, and a cancel ends the
// program before anything else happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/exit_codes.h"
#include "app/package_folder.h"
#include "app/program.h"
#include "platform/files.h"
#include "platform/testing/scripted_user.h"
#include "platform/toolkit/property_sheet.h"
#include "support/env_scope.h"
#include "support/file_kinds.h"
#include "support/pty_pair.h"
#include "support/scoped_folder.h"
#include "ui/resource_ids.h"

namespace {

// Puts the package-folder question to a scripted user, first by calling it directly and then
// through whole simulated runs of the program. The fixture points HOME and the state, data and
// temporary folders into one scoped folder, so a choice remembered by one call is what the next
// call finds. Direct tests queue answers, ask, and then look at the start folders requested. Run
// tests set a script before the run starts; the user belongs to the program, so what it saw is
// copied into the fixture as it is destroyed and can be checked after the run returns.
class PackageFolderTest : public ::testing::Test {
protected:
    PackageFolderTest() : m_strPreviousDir(platform::GetCurrentDirectory()) {
        // m_home is already built here, since members are initialised before the constructor's
        // body. No state folder is made, so a test starts with nothing remembered.
        std::filesystem::create_directories(m_home / "packages/first");
        std::filesystem::create_directories(m_home / "packages/second");
    }
    // The body runs before the members are destroyed, so the process has left any folder inside
    // m_home by the time m_home goes.
    ~PackageFolderTest() override { platform::SetCurrentDirectory(m_strPreviousDir); }

    std::string Home(const std::string& strName) const { return m_home / strName; }

    // Must stay above the scopes below: they take their paths from it, and members are built in
    // the order declared and destroyed in reverse.
    CScopedFolder m_home{"package_folder"};
    CEnvScope m_homeVar{"HOME", m_home.Path()};
    CEnvScope m_stateVar{"XDG_STATE_HOME", m_home / "state"};
    // The runs' backup files, lock and archive are the test's own.
    CEnvScope m_tmpVar{"TMPDIR", m_home.Path()};
    CEnvScope m_dataVar{"XDG_DATA_HOME", m_home / "data"};
    std::string m_strPreviousDir;
};

TEST_F(PackageFolderTest, TheChooserOpensAtTheFolderChosenLast) {
    platform::CScriptedUser user;
    // Answers are used up in the order queued, one for each question; std::nullopt is a cancel.
    user.AnswerFolder(Home("packages/first"));
    user.AnswerFolder(Home("packages/second"));
    user.AnswerFolder(std::nullopt);

    EXPECT_EQ(AskForPackageFolder(), Home("packages/first"));
    EXPECT_EQ(AskForPackageFolder(), Home("packages/second"));
    EXPECT_EQ(AskForPackageFolder(), std::nullopt);

    ASSERT_EQ(user.FolderRequests().size(), 3u);
    EXPECT_EQ(user.FolderRequests()[0].strStartFolder, m_home.Path()) << "nothing chosen before: the home folder";
    EXPECT_EQ(user.FolderRequests()[1].strStartFolder, Home("packages/first"));
    EXPECT_EQ(user.FolderRequests()[2].strStartFolder, Home("packages/second"));
    EXPECT_EQ(LastPackageFolder(), Home("packages/second")) << "a cancel keeps the last choice";
    EXPECT_EQ(LastPackageFolderFile(), Home("state/sondrel/last-package"));
    EXPECT_FALSE(user.Failed()) << user.Failure();
}

TEST_F(PackageFolderTest, AFolderNameThatCannotBeOneLineIsNotRemembered) {
    // A good record comes first, so the refusals below are also shown to leave it as it was.
    ASSERT_TRUE(RememberPackageFolder(Home("packages/first")));
    EXPECT_FALSE(RememberPackageFolder(Home("two\nlines")));
    EXPECT_FALSE(RememberPackageFolder(""));
    EXPECT_EQ(LastPackageFolder(), Home("packages/first"));
}

// Anything but a small plain file at the record's name is no record: the
// chooser opens at the home folder, without a wait or a large read.
TEST_F(PackageFolderTest, ARecordThatIsNoPlainSmallFileIsPassedOver) {
    std::filesystem::create_directories(Home("state/sondrel"));
    platform::CScriptedUser user;
    for (const FileKindCase& kind : NonFileKinds()) {
        SCOPED_TRACE(kind.pszName);
        ASSERT_TRUE(MakeFileKind(LastPackageFolderFile(), kind.kind));
        // An empty string is how "nothing remembered" is told.
        EXPECT_EQ(LastPackageFolder(), "");
        // A cancel, because a chosen folder would be remembered and so write to the very path
        // under test.
        user.AnswerFolder(std::nullopt);
        EXPECT_EQ(AskForPackageFolder(), std::nullopt);
        ASSERT_FALSE(user.FolderRequests().empty());
        EXPECT_EQ(user.FolderRequests().back().strStartFolder, m_home.Path());
    }
    // Asked after the loop: being a peak, it still counts memory that was taken for one of the
    // kinds and given back since.
    EXPECT_LT(PeakMemoryMiB(), 200);
    EXPECT_FALSE(user.Failed()) << user.Failure();
}

// What the scripted user saw, kept past the run that owns the user.
struct UserRecord {
    std::vector<platform::FolderRequest> vecFolderRequests;
    std::vector<int> vecShown;
    std::string strFailure;
    std::optional<platform::ScreenView> connection;  // the connection page as last seen
};

class CRecordedUser final : public platform::CScriptedUser {
public:
    explicit CRecordedUser(UserRecord& record) : m_record(record) {}
    // Runs before the base class is destroyed, so the lists and screens can still be read. The
    // screen is copied because the pointer leads into the user, and it is null when the connection
    // page was never shown.
    ~CRecordedUser() override {
        const platform::ScreenView* pConnection = LastScreen(kDialogConnect);
        m_record = {FolderRequests(), Shown(), Failure(), pConnection ? std::optional(*pConnection) : std::nullopt};
    }

private:
    // Must outlive the user, which writes through it in its destructor; the fixture's own record
    // does.
    UserRecord& m_record;
};

// The program as the desktop entry starts it, with the scripted user as its
// window.
class ChosenFolderRunTest : public PackageFolderTest {
protected:
    int Run(const std::vector<std::string>& vecArgs) {
        return RunProgram(vecArgs, [this](platform::CRealClock&, std::string&) {
            auto pUser = std::make_unique<CRecordedUser>(m_record);
            // The script runs before the program gets its user, so the answers are in place at the
            // first question. m_fnScript must be set before Run: calling an empty std::function
            // throws.
            m_fnScript(*pUser);
            return std::unique_ptr<platform::CPresenter>(std::move(pUser));
        });
    }

    std::function<void(platform::CScriptedUser&)> m_fnScript;
    UserRecord m_record;
};

TEST_F(ChosenFolderRunTest, ACancelledChooserEndsTheProgramQuietly) {
    m_fnScript = [](platform::CScriptedUser& user) { user.AnswerFolder(std::nullopt); };

    EXPECT_EQ(Run({"--choose-dir", "--simulate"}), kExitCancelled);

    EXPECT_EQ(m_record.vecFolderRequests.size(), 1u);
    EXPECT_TRUE(m_record.vecShown.empty()) << "no page was shown";
    EXPECT_EQ(m_record.strFailure, "");
    EXPECT_EQ(platform::GetCurrentDirectory(), m_strPreviousDir);
    EXPECT_FALSE(std::filesystem::exists(m_home / "state/sondrel/logs")) << "nothing was run, so nothing is logged";
}

TEST_F(ChosenFolderRunTest, TheWizardRunsInTheChosenFolder) {
    // Without the recursive option, copy takes the files directly in the package folder and leaves
    // out its subfolders.
    std::filesystem::copy(SONDREL_PACKAGE_DIR, m_home / "packages/chosen");
    m_fnScript = [this](platform::CScriptedUser& user) {
        user.AnswerFolder(Home("packages/chosen"));
        user.On(kDialogWelcome).Press(platform::WizardButton::Cancel);
    };

    // A cancelled chooser gives the same exit code, so it is the list of pages below that proves
    // the wizard was reached.
    EXPECT_EQ(Run({"--choose-dir", "--simulate"}), kExitCancelled);

    EXPECT_EQ(m_record.vecShown, std::vector<int>{kDialogWelcome});
    EXPECT_EQ(m_record.strFailure, "");
    EXPECT_EQ(platform::GetCurrentDirectory(), Home("packages/chosen"));
    EXPECT_EQ(LastPackageFolder(), Home("packages/chosen"));
}

// The sample package's made-up firmware, in a folder of any name: the
// connection page offers no serial device for it, and says why.
TEST_F(ChosenFolderRunTest, TheSamplePackageOffersNoSerialDevice) {
    std::filesystem::copy(SONDREL_PACKAGE_DIR, m_home / "packages/chosen");
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    // The stream is a temporary, closed at the end of this statement, so the map is complete on
    // disk before the run reads it.
    std::ofstream(Home("ports.map")) << "COM5 = " << pty.SlavePath() << "\n";
    m_fnScript = [this](platform::CScriptedUser& user) {
        user.AnswerFolder(Home("packages/chosen"));
        user.On(kDialogWelcome).Press(platform::WizardButton::Next);
        user.On(kDialogConnect).Press(platform::WizardButton::Cancel);
    };

    EXPECT_EQ(Run({"--choose-dir", "--simulate", "--port-map", Home("ports.map")}), kExitCancelled);

    ASSERT_TRUE(m_record.connection) << m_record.strFailure;
    const platform::ControlView* pPorts = m_record.connection->Find(kConnectPortBox);
    ASSERT_NE(pPorts, nullptr);
    // rfind from position 0 can match at the start alone, so this counts the items that begin with
    // the port's name.
    EXPECT_EQ(std::count_if(pPorts->vecItems.begin(), pPorts->vecItems.end(),
                            [](const std::string& strItem) { return strItem.rfind("COM5", 0) == 0; }),
              0);
    EXPECT_NE(std::count_if(pPorts->vecItems.begin(), pPorts->vecItems.end(),
                            [](const std::string& strItem) { return strItem.rfind("COM1", 0) == 0; }),
              0)
        << "the simulated instrument is offered";
    EXPECT_NE(m_record.connection->Text(kConnectStatusText)
                  .find("COM5 (" + pty.SlavePath() + ") is a serial device: the package's firmware is made up"),
              std::string::npos)
        << m_record.connection->Text(kConnectStatusText);
    std::string strSent;
    // Leaving the device out of the list is not enough: nothing may have been written to it
    // either.
    EXPECT_FALSE(pty.ReadAvailable(strSent, 4096)) << "the device was sent " << strSent;
}

}  // namespace
