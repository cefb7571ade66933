#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "session/program_settings.h"
#include "session/upgrade_app.h"
#include "platform/files.h"
#include "platform/user_dirs.h"
#include "platform/version_info.h"
#include "support/scoped_folder.h"
#include "support/working_directory.h"

namespace {

// Runs each case in a folder of its own as the working directory.
class ConfigurationTest : public ::testing::Test {
protected:
    void WriteIni(const std::optional<std::string>& text) {
        std::filesystem::remove(m_strDir + "/setup.ini");
        if (text) {
            std::ofstream(m_strDir + "/setup.ini", std::ios::binary) << *text;
        }
    }

    CScopedFolder m_folder{"configuration"};
    const std::string& m_strDir = m_folder.Path();
    CScopedWorkingDirectory m_workingDirectory{m_strDir};
};

TEST_F(ConfigurationTest, SettingsWithTheirDefaultsAndCuts) {
    const std::string strLong(100, 'L');
    struct Case {
        const char* pszName;
        std::optional<std::string> ini;
        std::string strUnit;
        std::string strVersion;
        std::string strFile;
        bool bAllowChangeType;
        int32_t nBaudRate;
        int32_t nCommTimeout;
        std::string strAccessWord;
    };
    const Case kCases[] = {
        {"no setup.ini", std::nullopt, "Stalwart", "xx.xx", "os.a0", false, 115200, 2000, ""},
        {"empty file", "", "Stalwart", "xx.xx", "os.a0", false, 115200, 2000, ""},
        {"keys of another section", "[Other]\nUnit=Sentinel\nDefault Rate=9600\n", "Stalwart", "xx.xx", "os.a0", false,
         115200, 2000, ""},
        {"a whole package",
         "[Setup]\r\nUnit=Sentinel\r\nVersion=16.30\r\nFile=cpu.a0\r\nAllowChangeType=Yes\r\nDefault Rate=57600\r\n"
         "Comm Timeout=3500\r\nAccess Word=OPEN-UP!\r\n",
         "Sentinel", "16.30", "cpu.a0", true, 57600, 3500, "OPEN-UP!"},
        {"names in any case, blanks around everything",
         "  [ setup ]  \n  UNIT  =  Sentinel Deep  \n\tdefault rate =\t38400 \nCOMM TIMEOUT= 750\nfile = \"fw 2.a0\"\n",
         "Sentinel Deep", "xx.xx", "fw 2.a0", false, 38400, 750, ""},
        {"AllowChangeType yes", "[Setup]\nAllowChangeType=yes\n", "Stalwart", "xx.xx", "os.a0", true, 115200, 2000, ""},
        {"AllowChangeType YES", "[Setup]\nAllowChangeType=YES\n", "Stalwart", "xx.xx", "os.a0", true, 115200, 2000, ""},
        {"AllowChangeType yEs", "[Setup]\nAllowChangeType=yEs\n", "Stalwart", "xx.xx", "os.a0", true, 115200, 2000, ""},
        {"AllowChangeType Y", "[Setup]\nAllowChangeType=Y\n", "Stalwart", "xx.xx", "os.a0", false, 115200, 2000, ""},
        {"AllowChangeType True", "[Setup]\nAllowChangeType=True\n", "Stalwart", "xx.xx", "os.a0", false, 115200, 2000,
         ""},
        {"AllowChangeType 1", "[Setup]\nAllowChangeType=1\n", "Stalwart", "xx.xx", "os.a0", false, 115200, 2000, ""},
        {"AllowChangeType yes please", "[Setup]\nAllowChangeType=yes please\n", "Stalwart", "xx.xx", "os.a0", false,
         115200, 2000, ""},
        // A rate the connection page does not offer starts it at 9600.
        {"Default Rate abc", "[Setup]\nDefault Rate=abc\n", "Stalwart", "xx.xx", "os.a0", false, 9600, 2000, ""},
        {"Default Rate with a unit", "[Setup]\nDefault Rate=19200 baud\n", "Stalwart", "xx.xx", "os.a0", false, 19200,
         2000, ""},
        {"Default Rate empty", "[Setup]\nDefault Rate=\n", "Stalwart", "xx.xx", "os.a0", false, 9600, 2000, ""},
        // Without a limit every read would wait for ever; below 0 each would
        // end at once.
        {"Comm Timeout not a number", "[Setup]\nComm Timeout=soon\n", "Stalwart", "xx.xx", "os.a0", false, 115200, 2000,
         ""},
        {"Comm Timeout 0", "[Setup]\nComm Timeout=0\n", "Stalwart", "xx.xx", "os.a0", false, 115200, 2000, ""},
        {"Comm Timeout negative", "[Setup]\nComm Timeout=-500\n", "Stalwart", "xx.xx", "os.a0", false, 115200, 2000,
         ""},
        {"Comm Timeout 1", "[Setup]\nComm Timeout=1\n", "Stalwart", "xx.xx", "os.a0", false, 115200, 1, ""},
        {"Comm Timeout empty", "[Setup]\nComm Timeout=\n", "Stalwart", "xx.xx", "os.a0", false, 115200, 2000, ""},
        {"values longer than 79 characters",
         "[Setup]\nUnit=" + strLong + "\nFile=" + strLong + "\nAccess Word=" + strLong + "\n", strLong.substr(0, 79),
         "xx.xx", strLong.substr(0, 79), false, 115200, 2000, strLong.substr(0, 79)},
        {"the first of two keys counts", "[Setup]\nUnit=Stalwart II\nUnit=Sentinel\n", "Stalwart II", "xx.xx", "os.a0",
         false, 115200, 2000, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        WriteIni(c.ini);
        CUpgradeApp app;
        app.ReadConfiguration({});
        EXPECT_EQ(app.m_strUnit, c.strUnit);
        EXPECT_EQ(app.m_strVersion, c.strVersion);
        EXPECT_EQ(app.m_strFirmwarePath, m_strDir + "/" + c.strFile);
        EXPECT_EQ(app.m_bAllowChangeType, c.bAllowChangeType);
        EXPECT_FALSE(app.m_bSimulatorOnly) << "a package is for instruments unless it says otherwise";
        EXPECT_EQ(app.m_nBaudRate, c.nBaudRate);
        EXPECT_EQ(app.m_nCommTimeout, c.nCommTimeout);
        EXPECT_EQ(app.m_strAccessWord, c.strAccessWord);
        EXPECT_EQ(app.m_strSetupPath, c.ini ? m_strDir + "/setup.ini" : "");
        EXPECT_EQ(app.m_strPackageDir, m_strDir);
    }
}

TEST_F(ConfigurationTest, ADefaultRateTheConnectionPageDoesNotOfferIsKeptAsWrittenAndGives9600) {
    struct Case {
        const char* pszValue;
        bool bOffered;
        int32_t nBaudRate;
    };
    const Case kCases[] = {
        {"115200", true, 115200}, {"1200", true, 1200}, {"19200 baud", true, 19200},
        {"14400", false, 9600},   {"600", false, 9600}, {"300", false, 9600},
        {"abc", false, 9600},     {"", false, 9600},    {"-9600", false, 9600},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszValue);
        WriteIni(std::string("[Setup]\nDefault Rate=") + c.pszValue + "\n");
        CUpgradeApp app;
        app.ReadConfiguration({});
        EXPECT_EQ(app.m_bDefaultRateOffered, c.bOffered);
        EXPECT_EQ(app.m_strDefaultRate, c.pszValue);
        EXPECT_EQ(app.m_nBaudRate, c.nBaudRate);
    }
}

// Packages come from a system whose file names ignore case.
TEST_F(ConfigurationTest, SetupIniAndTheFirmwareFileAreFoundWhateverTheirCase) {
    struct Case {
        const char* pszName;
        const char* pszSetupName;
        const char* pszFileValue;
        const char* pszFirmwareOnDisk;  // beneath the package folder
    };
    const Case kCases[] = {
        {"upper-case names", "SETUP.INI", "OS.A0", "OS.A0"},
        {"the value's case differs from the file's", "Setup.Ini", "OS.A0", "os.a0"},
        {"a folder with a backslash", "setup.ini", "firmware\\OS.A0", "Firmware/os.A0"},
        {"two backslashes and a slash", "SETUP.ini", "pkg\\cpu/Os.a0", "PKG/CPU/os.a0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const std::filesystem::path firmware = std::filesystem::path(m_strDir) / c.pszFirmwareOnDisk;
        std::filesystem::create_directories(firmware.parent_path());
        std::ofstream(firmware) << "S0\n";
        std::ofstream(m_strDir + "/" + c.pszSetupName) << "[Setup]\nVersion=16.30\nFile=" << c.pszFileValue << "\n";

        CUpgradeApp app;
        app.ReadConfiguration({});
        EXPECT_EQ(app.m_strVersion, "16.30");
        EXPECT_EQ(app.m_strSetupPath, m_strDir + "/" + c.pszSetupName);
        EXPECT_EQ(app.m_strFirmwarePath, firmware.string());

        for (const auto& entry : std::filesystem::directory_iterator(m_strDir)) {
            std::filesystem::remove_all(entry.path());
        }
    }
}

TEST_F(ConfigurationTest, AnExactNameCountsBeforeOneThatDiffersOnlyInCase) {
    std::ofstream(m_strDir + "/SETUP.INI") << "[Setup]\nVersion=11.11\n";
    std::ofstream(m_strDir + "/setup.ini") << "[Setup]\nVersion=22.22\nFile=os.a0\n";
    std::ofstream(m_strDir + "/OS.A0") << "S0\n";
    std::ofstream(m_strDir + "/os.a0") << "S0\n";
    CUpgradeApp app;
    app.ReadConfiguration({});
    EXPECT_EQ(app.m_strVersion, "22.22");
    EXPECT_EQ(app.m_strFirmwarePath, m_strDir + "/os.a0");
}

// The access word is the program's own setting: the user's file counts
// before the installed one, and a package's setup.ini may name its own.
TEST_F(ConfigurationTest, TheAccessWordComesFromSetupIniThenTheUsersThenTheInstalledSettings) {
    const std::string strUser = m_strDir + "/user.ini";
    const std::string strInstalled = m_strDir + "/installed.ini";
    const std::string strNowhere = m_strDir + "/missing.ini";
    struct Case {
        const char* pszName;
        std::optional<std::string> setup;
        std::optional<std::string> user;
        std::optional<std::string> installed;
        std::string strAccessWord;
    };
    const Case kCases[] = {
        {"installed only", std::nullopt, std::nullopt, "[Instrument]\nAccess Word=SEAFLOW!\n", "SEAFLOW!"},
        {"the user's before the installed", std::nullopt, "[instrument]\naccess word = MINE-ONE\n",
         "[Instrument]\nAccess Word=SEAFLOW!\n", "MINE-ONE"},
        {"an empty value of the user's does not count", std::nullopt, "[Instrument]\nAccess Word=\n",
         "[Instrument]\nAccess Word=SEAFLOW!\n", "SEAFLOW!"},
        {"another section does not count", std::nullopt, "[Setup]\nAccess Word=MINE-ONE\n",
         "[Instrument]\nAccess Word=SEAFLOW!\n", "SEAFLOW!"},
        {"setup.ini before both", "[Setup]\nAccess Word=PACKAGED\n", "[Instrument]\nAccess Word=MINE-ONE\n",
         "[Instrument]\nAccess Word=SEAFLOW!\n", "PACKAGED"},
        {"setup.ini without the key", "[Setup]\nUnit=Stalwart\n", std::nullopt, "[Instrument]\nAccess Word=SEAFLOW!\n",
         "SEAFLOW!"},
        {"none anywhere", "[Setup]\nUnit=Stalwart\n", "[Instrument]\n", std::nullopt, ""},
    };
    const auto Write = [](const std::string& strPath, const std::optional<std::string>& text) {
        std::filesystem::remove(strPath);
        if (text) {
            std::ofstream(strPath, std::ios::binary) << *text;
        }
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        WriteIni(c.setup);
        Write(strUser, c.user);
        Write(strInstalled, c.installed);
        CUpgradeApp app;
        app.ReadConfiguration({strNowhere, strUser, strInstalled});
        EXPECT_EQ(app.m_strAccessWord, c.strAccessWord);
    }
}

TEST(ProgramSettingsTest, TheUsersFileComesFirstThenTheSystemsThenTheCopyBesideTheProgram) {
    const std::string strProgram = platform::GetModuleFileName();
    const std::string strFolder = strProgram.substr(0, strProgram.rfind('/') + 1);
    const std::string strSystem = SONDREL_SYSTEM_SETTINGS;
    const std::vector<std::string> vecFiles = ProgramSettingsFiles();
    ASSERT_EQ(vecFiles.size(), 3u);
    EXPECT_EQ(vecFiles[0], platform::GetConfigHome() + "sondrel/sondrel.ini");
    // /etc/sondrel/ for a program of /usr; another prefix's etc/sondrel/,
    // reached from the program's bin folder.
    EXPECT_TRUE(strSystem.ends_with("etc/sondrel/sondrel.ini")) << strSystem;
    EXPECT_EQ(vecFiles[1], strSystem.starts_with('/') ? strSystem : strFolder + strSystem);
    EXPECT_EQ(vecFiles[2], strFolder + "sondrel.ini");
}

TEST_F(ConfigurationTest, TheSamplePackageDescribesItsOwnFirmware) {
    std::filesystem::current_path(SONDREL_PACKAGE_DIR);
    CUpgradeApp app;
    app.ReadConfiguration();
    EXPECT_EQ(app.m_strUnit, "Stalwart");
    EXPECT_EQ(app.m_strVersion, "16.30");
    EXPECT_FALSE(app.m_bAllowChangeType);
    EXPECT_TRUE(app.m_bSimulatorOnly) << "its firmware is made up";
    EXPECT_EQ(app.m_nBaudRate, 115200);
    EXPECT_EQ(app.m_nCommTimeout, 2000);
    // The package names no access word: the copy of the program's settings
    // beside the test program does.
    EXPECT_EQ(app.m_strAccessWord, "SEAFLOW!");
    CUpgradeApp bare;
    bare.ReadConfiguration({});
    EXPECT_EQ(bare.m_strAccessWord, "");
    // Shared, as the runs read it: another test or a demo run from this tree
    // may be reading it now.
    CBackupFile firmware;
    EXPECT_TRUE(firmware.Open(app.m_strFirmwarePath, platform::FileOpenMode::ReadShared)) << app.m_strFirmwarePath;
}

TEST(UpgradeAppTest, StartsWithTheInitialValuesAndClosedFiles) {
    CUpgradeApp app;
    EXPECT_EQ(CUpgradeApp::Instance(), &app);
    EXPECT_EQ(app.m_nBaudRate, 9600);
    EXPECT_EQ(app.m_nCommTimeout, 0);
    EXPECT_EQ(app.m_nParity, 0);
    EXPECT_EQ(app.m_nStopBits, 0);
    EXPECT_FALSE(app.m_bInBootCode || app.m_bSaveCalibration || app.m_bUsePercentCommand || app.m_bNeedCompassUpgrade ||
                 app.m_bSetupRecovery || app.m_bAllowChangeType || app.m_bOrvietaFinish);
    EXPECT_TRUE(app.m_strVersion.empty() && app.m_strUnit.empty() && app.m_strTitle.empty());
    EXPECT_EQ(app.m_pSheet, nullptr);
    EXPECT_FALSE(app.m_calFile.IsOpen());
    EXPECT_FALSE(app.m_xformFile.IsOpen());
    // The backup files sit in a directory others can write to.
    EXPECT_EQ(app.m_calFile.GetTrust(), platform::FileTrust::OwnOnly);
    EXPECT_EQ(app.m_xformFile.GetTrust(), platform::FileTrust::OwnOnly);
}

}  // namespace
