/*
 * Checks how a port name becomes an open port, and what is said when it does not. A name is first
 * normalized, then looked up among the bindings, then among the default device ranges; the target
 * found is a device path or a scheme with its own opener. Failures travel through the platform's
 * last error, which the tests clear before a call whose code they check. Scripted lines, failing
 * factories and pseudo-terminals take the place of serial hardware.
 */
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/net/rfc2217_port.h"
#include "platform/ports/port_map.h"
#include "platform/testing/scripted_line.h"
#include "support/pty_pair.h"
#include "support/test_world.h"

namespace {

using platform::CPortMap;

class PortMapTest : public ::testing::Test {
protected:
    CTestWorld m_world;
    // The same map that platform::OpenCommPort looks names up in, so what a test binds or refuses
    // here also governs ports opened through that function.
    CPortMap& m_map = CPortMap::Instance();
};

TEST_F(PortMapTest, NamesAndDefaultDevices) {
    struct Case {
        const char* pszName;
        const char* pszNormal;
        const char* pszTarget;
    };
    // Three runs of 32 names: COM1 to COM32 count from ttyS0, COM33 to COM64 from ttyUSB0, COM65
    // to COM96 from ttyACM0, so COM64 is ttyUSB31 (64 - 33). COM0 and COM97 fall just outside and
    // resolve to nothing. Only COM names change case; a path stands for itself.
    const Case kCases[] = {
        {"COM1", "COM1", "/dev/ttyS0"},
        {"com32", "COM32", "/dev/ttyS31"},
        {"\\\\.\\COM12", "COM12", "/dev/ttyS11"},
        {"COM33", "COM33", "/dev/ttyUSB0"},
        {"COM64", "COM64", "/dev/ttyUSB31"},
        {"COM65", "COM65", "/dev/ttyACM0"},
        {"COM96", "COM96", "/dev/ttyACM31"},
        {"COM97", "COM97", ""},
        {"COM0", "COM0", ""},
        {"/dev/pts/4", "/dev/pts/4", "/dev/pts/4"},
        {"COMX", "COMX", ""},
        {"ports.txt", "ports.txt", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(CPortMap::NormalizeName(c.pszName), c.pszNormal);
        EXPECT_EQ(m_map.Resolve(c.pszName), c.pszTarget);
    }
}

TEST_F(PortMapTest, ADeviceGoesBackToItsDefaultName) {
    // The way back is strict: ttyUSB32 would run into the ACM names, and a leading zero, a missing
    // number or trailing letters give no name, so that two devices never share one.
    const std::pair<const char*, const char*> kCases[] = {
        {"/dev/ttyS0", "COM1"},    {"/dev/ttyS31", "COM32"},   {"/dev/ttyUSB0", "COM33"}, {"/dev/ttyUSB31", "COM64"},
        {"/dev/ttyACM0", "COM65"}, {"/dev/ttyACM31", "COM96"}, {"/dev/ttyUSB32", ""},     {"/dev/ttyUSB01", ""},
        {"/dev/ttyS", ""},         {"/dev/ttyAMA0", ""},       {"/dev/ttyS1x", ""},       {"/dev/pts/3", ""},
    };
    for (const auto& [pszDevice, pszName] : kCases) {
        SCOPED_TRACE(pszDevice);
        EXPECT_EQ(CPortMap::DefaultName(pszDevice), pszName);
        if (*pszName != '\0') {
            EXPECT_EQ(m_map.Resolve(pszName), pszDevice);
        }
    }
}

TEST_F(PortMapTest, BindingsWinOverDefaultsUnderEitherSpellingOfTheName) {
    // Bound with the prefix and in lower case, then looked up and unbound as plain COM12: all
    // three calls have to normalize the name alike.
    m_map.Bind("\\\\.\\com12", "/dev/ttyUSB3");
    EXPECT_EQ(m_map.Resolve("COM12"), "/dev/ttyUSB3");
    m_map.Unbind("COM12");
    EXPECT_EQ(m_map.Resolve("COM12"), "/dev/ttyS11");
}

TEST_F(PortMapTest, MapFileBindsNamesAndReportsAMalformedLine) {
    const std::string strPath = ::testing::TempDir() + "/ports_" + std::to_string(::getpid()) + ".map";
    {
        // The inner block closes the stream, so the text is on disk before the map reads it.
        std::ofstream file(strPath);
        file << "# field laptop\nCOM5 = /dev/ttyUSB3   # the orange cable\n\n  com1=sim://golden\n";
    }
    std::string strError;
    ASSERT_TRUE(m_map.LoadMapFile(strPath, strError)) << strError;
    EXPECT_EQ(m_map.Resolve("COM5"), "/dev/ttyUSB3");
    EXPECT_EQ(m_map.Resolve("COM1"), "sim://golden");

    {
        std::ofstream file(strPath);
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
    // The opener receives only what follows "://", here "bench-7", and its result becomes the
    // result of Open.
    m_map.RegisterScheme("test", [&](const std::string& strRest) {
        strSeen = strRest;
        return line.Open();
    });
    m_map.Bind("COM7", "test://bench-7");
    EXPECT_TRUE(m_map.Exists("COM7"));
    EXPECT_NE(m_map.Open("COM7"), nullptr);
    EXPECT_EQ(strSeen, "bench-7");

    m_map.Bind("COM8", "nowhere://x");
    // Cleared first, so that the code read below comes from these calls and not from an earlier
    // failure.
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
    // Kept in a variable to hold the port for the rest of the test; the prefixed spelling reaches
    // the same line as plain COM3, which is why the later open finds it busy.
    auto pHeld = platform::OpenCommPort("\\\\.\\COM3");
    ASSERT_NE(pHeld, nullptr);
    platform::SetLastError(0);
    EXPECT_TRUE(m_map.Exists("COM3"));
    EXPECT_FALSE(m_map.CanOpenNow("COM3"));
    EXPECT_EQ(platform::OpenCommPort("COM3"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_BUSY);
    EXPECT_FALSE(m_map.Exists("COM97"));
}

TEST_F(PortMapTest, RefusedDevicesDoNotOpenWhileSimulatedPortsStillDo) {
    // A pseudo-terminal gives a real device path to refuse, without any hardware.
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    m_map.Bind("COM7", pty.SlavePath());
    platform::CVirtualClock clock;
    platform::CScriptedLine line(clock);
    line.BindAs("COM3");
    m_map.RefuseDevices(true);
    platform::SetLastError(0);
    EXPECT_EQ(platform::OpenCommPort("COM7"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
    // The refusal goes by the target, so giving the path directly does not get round it.
    EXPECT_EQ(platform::OpenCommPort(pty.SlavePath()), nullptr);
    EXPECT_NE(platform::OpenCommPort("COM3"), nullptr);
    EXPECT_EQ(m_map.OpenProblem("COM7", "COM7"), "the port COM7 (" + pty.SlavePath() +
                                                     ") is a serial device: a sped-up clock talks to simulated "
                                                     "instruments only");
    // A second refusal replaces the reason after the colon; the port and its device are told as
    // before.
    m_map.RefuseDevices(true, "its firmware is made up");
    EXPECT_EQ(m_map.OpenProblem("COM7", "COM7"),
              "the port COM7 (" + pty.SlavePath() + ") is a serial device: its firmware is made up");
    m_map.RefuseDevices(false);
    // The opened port is a temporary that closes at the end of the statement, so the next open of
    // the device does not find it held.
    EXPECT_NE(platform::OpenCommPort("COM7"), nullptr);
    m_map.RefuseDevices(true);
    m_map.Reset();  // a run's refusal ends with it
    // Opened by its path, so the check does not depend on the COM7 binding outlasting the reset.
    EXPECT_NE(platform::OpenCommPort(pty.SlavePath()), nullptr);
}

}  // namespace

namespace {

// What a person is told about a port that does not open: which failure it
// was, with the remedy where there is one.
TEST_F(PortMapTest, APortThatDoesNotOpenIsToldWhy) {
    struct Case {
        const char* pszName;
        uint32_t nError;  // the factory's failure; 0: the port is not bound
        const char* pszProblem;
    };
    const Case kCases[] = {
        {"COM200", 0, "the port COM200 is not there"},
        // No device node to tell whose it is: no remedy guessed.
        {"COM4", EACCES, "permission denied on COM4"},
        {"COM5", platform::ERROR_BUSY, "another program holds the port COM5"},
        {"COM6", EIO, "the port COM6 does not open: Input/output error"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        if (c.nError != 0) {
            // The error is captured by value, because the map keeps the factory beyond this block.
            m_map.BindFactory(c.pszName, [nError = c.nError]() -> std::unique_ptr<platform::CCommPort> {
                platform::SetLastError(nError);
                return nullptr;
            });
        }
        // An arbitrary mark: the factory overwrites the last error while OpenProblem probes, so
        // finding 123 afterwards shows that the caller's value was put back.
        platform::SetLastError(123);
        EXPECT_EQ(m_map.OpenProblem(c.pszName, c.pszName), c.pszProblem);
        EXPECT_EQ(platform::GetLastError(), 123u);
    }
}

// A network port's host that the resolver does not know is named for that,
// in the resolver's words; an empty label fails before any query is sent.
TEST_F(PortMapTest, ANameThatDoesNotResolveIsCalledThat) {
    platform::RegisterRfc2217Scheme();
    m_map.Bind("COM11", "rfc2217://no..such:4001");
    EXPECT_EQ(m_map.OpenProblem("COM11", "COM11"),
              "the name no..such of the network port no..such:4001 does not resolve: Name or service not known");
    // The failure is kept by address without the scheme, and is read after OpenProblem has tried
    // to connect.
    EXPECT_TRUE(platform::IsNameNotResolved(platform::Rfc2217ConnectionError("no..such:4001")));
    // These codes go straight into the text function, so temporary and fatal resolver failures
    // need no broken network.
    const std::pair<int, const char*> kResolverCodes[] = {
        {EAI_NONAME, "Name or service not known"},
        {EAI_AGAIN, "Temporary failure in name resolution"},
        {EAI_FAIL, "Non-recoverable failure in name resolution"},
    };
    for (const auto& [nCode, pszText] : kResolverCodes) {
        // The brackets only part the IPv6 address from port 23: they stay in the port's name and
        // are left out of the host's.
        EXPECT_EQ(
            platform::UnresolvedNameText("[fe80::1%eth9]:23", platform::NameNotResolvedError(nCode)),
            std::string("the name fe80::1%eth9 of the network port [fe80::1%eth9]:23 does not resolve: ") + pszText);
    }
}

// A real device: a pseudo-terminal that opens, then one that another
// program holds, and one bound by the map that is not there, named as given.
TEST_F(PortMapTest, ARealDeviceIsToldHeldOrGoneUnderTheNameTheUserGave) {
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    const std::string strSlave = pty.SlavePath();
    m_map.Bind("COM9", strSlave);
    // An empty text means the port opens. The probe must also let it go again, or the open that
    // follows would fail.
    EXPECT_EQ(m_map.OpenProblem("COM9", "COM9"), "");
    const std::unique_ptr<platform::CCommPort> pHeld = m_map.Open("COM9");
    ASSERT_NE(pHeld, nullptr);
    EXPECT_EQ(m_map.OpenProblem("COM9", "COM9"), "another program holds the port COM9 (" + strSlave + ")");
    // Asked for by its path, the port is named once; the device in parentheses appears only where
    // a name stands for it.
    EXPECT_EQ(m_map.OpenProblem(strSlave, strSlave), "another program holds the port " + strSlave);
    m_map.Bind("COM10", "/dev/ttyNOSUCH7");
    EXPECT_EQ(m_map.OpenProblem("COM10", "COM10"), "the port COM10 (/dev/ttyNOSUCH7) is not there");
}

}  // namespace
