/*
 * Checks how port names turn into targets and how those targets are opened. A name is first
 * normalised, then looked up among the bindings, and falls back to a default device by its number;
 * a target with a scheme goes to the function registered for it. The map is a single shared
 * object, so what a test binds has to be removed before the next one runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/port_map.h"
#include "platform/testing/scripted_line.h"

namespace {

using platform::CPortMap;

class PortMapTest : public ::testing::Test {
protected:
    // Takes away the bindings and schemes, some of which refer to lines and strings local to a
    // test.
    void TearDown() override { CPortMap::Instance().Reset(); }
    CPortMap& m_map = CPortMap::Instance();
};

TEST_F(PortMapTest, NamesAndDefaultDevices) {
    struct Case {
        const char* pszName;
        const char* pszNormal;
        const char* pszTarget;
    };
    // Three blocks of 32 numbers, each counting from 0: COM32 is ttyS31, COM33 is ttyUSB0, and
    // COM96 is ttyACM31. COM0 and COM97 lie outside and resolve to nothing, as do names that are
    // neither a port nor a device path.
    const Case kCases[] = {
        {"COM1", "COM1", "/dev/ttyS0"},        {"com32", "COM32", "/dev/ttyS31"},
        {"\\\\.\\COM12", "COM12", "/dev/ttyS11"}, {"COM33", "COM33", "/dev/ttyUSB0"},
        {"COM64", "COM64", "/dev/ttyUSB31"},   {"COM65", "COM65", "/dev/ttyACM0"},
        {"COM96", "COM96", "/dev/ttyACM31"},   {"COM97", "COM97", ""},
        {"COM0", "COM0", ""},                  {"/dev/pts/4", "/dev/pts/4", "/dev/pts/4"},
        {"COMX", "COMX", ""},          {"ports.txt", "ports.txt", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(CPortMap::NormalizeName(c.pszName), c.pszNormal);
        EXPECT_EQ(m_map.Resolve(c.pszName), c.pszTarget);
    }
}

TEST_F(PortMapTest, BindingsWinOverDefaultsUnderEitherSpellingOfTheName) {
    m_map.Bind("\\\\.\\com12", "/dev/ttyUSB3");
    EXPECT_EQ(m_map.Resolve("COM12"), "/dev/ttyUSB3");
    // Removing the binding brings the default back: 12 - 1 = 11.
    m_map.Unbind("COM12");
    EXPECT_EQ(m_map.Resolve("COM12"), "/dev/ttyS11");
}

TEST_F(PortMapTest, MapFileBindsNamesAndReportsAMalformedLine) {
    const std::string strPath = ::testing::TempDir() + "/ports.map";
    {
        std::ofstream file(strPath);
        // Puts comments, a blank line, stray spaces and a lower-case name into one file; none of
        // them may disturb the two bindings.
        file << "# field laptop\nCOM5 = /dev/ttyUSB3   # the orange cable\n\n  com1=sim://golden\n";
    }
    std::string strError;
    ASSERT_TRUE(m_map.LoadMapFile(strPath, strError)) << strError;
    EXPECT_EQ(m_map.Resolve("COM5"), "/dev/ttyUSB3");
    EXPECT_EQ(m_map.Resolve("COM1"), "sim://golden");

    {
        std::ofstream file(strPath);
        // COM6 has no equals sign. It stands on the file's second line, which the error text must
        // name as ":2:".
        file << "COM5 = /dev/ttyUSB3\nCOM6\n";
    }
    EXPECT_FALSE(m_map.LoadMapFile(strPath, strError));
    EXPECT_NE(strError.find(":2:"), std::string::npos) << strError;
    EXPECT_FALSE(m_map.LoadMapFile(strPath + ".missing", strError));
    std::remove(strPath.c_str());
}

TEST_F(PortMapTest, SchemesOpenTheirTargetsAndUnknownOnesFail) {
    platform::CVirtualClock clock;
    platform::CScriptedLine line(clock);
    std::string strSeen;
    m_map.RegisterScheme("test", [&](const std::string& strRest) {
        // The function receives only what follows "://", here bench-7.
        strSeen = strRest;
        return line.Open();
    });
    m_map.Bind("COM7", "test://bench-7");
    EXPECT_TRUE(m_map.Exists("COM7"));
    EXPECT_NE(m_map.Open("COM7"), nullptr);
    EXPECT_EQ(strSeen, "bench-7");

    m_map.Bind("COM8", "nowhere://x");
    // Cleared first, so that the code below is known to come from the failed Open.
    platform::SetLastError(0);
    EXPECT_FALSE(m_map.Exists("COM8"));
    EXPECT_EQ(m_map.Open("COM8"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(PortMapTest, APortHeldOpenExistsButCannotBeOpenedNow) {
    platform::CVirtualClock clock;
    platform::CScriptedLine line(clock);
    line.BindAs("COM3");
    EXPECT_TRUE(m_map.CanOpenNow("COM3"));
    EXPECT_FALSE(line.IsOpen());  // the probe closed what it opened
    // Keeps the port open to the end of the test; declared after the line, it is released before
    // the line is destroyed.
    auto pHeld = platform::OpenCommPort("\\\\.\\COM3");
    ASSERT_NE(pHeld, nullptr);
    platform::SetLastError(0);
    // Exists asks only whether the name leads to a port, while CanOpenNow tries it, so a held port
    // passes the first and fails the second.
    EXPECT_TRUE(m_map.Exists("COM3"));
    EXPECT_FALSE(m_map.CanOpenNow("COM3"));
    EXPECT_EQ(platform::OpenCommPort("COM3"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_BUSY);
    EXPECT_FALSE(m_map.Exists("COM97"));
}

}  // namespace
