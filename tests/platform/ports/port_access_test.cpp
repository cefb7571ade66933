#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ports/port_access.h"
#include "support/fake_device_tree.h"
#include "support/pty_pair.h"

namespace {

using platform::ProcessHold;

std::string OwnName() { return ::getpwuid(::geteuid())->pw_name; }

// An FTDI adapter whose node is a pseudo-terminal, so it has device numbers
// and an owner as a real one has.
class PortAccessTest : public ::testing::Test {
protected:
    PortAccessTest() {
        m_tree.PlugUsb({});
        m_tree.MakeNode("ttyUSB0", m_pty.SlavePath());
    }

    CPtyPair m_pty;
    CFakeDeviceTree m_tree;
    platform::CDeviceRootsScope m_roots{m_tree.Roots()};
};

// Held through the node, through its stable name, or not at all; a modem
// manager whose open files are hidden is named apart.
TEST_F(PortAccessTest, FindsTheProcessesThatHoldTheNode) {
    const std::string strById = m_tree.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    m_tree.AddProcess(812, "ModemManager", {"/etc/hostname", m_tree.Dev("ttyUSB0")});
    m_tree.AddProcess(900, "minicom", {strById});
    m_tree.AddProcess(901, "bash", {"/etc/hostname", m_tree.Dev("serial")});
    m_tree.AddHiddenProcess(77, "brltty");
    m_tree.AddHiddenProcess(78, "cron");

    const platform::NodeAccess node = platform::ReadNodeAccess("/dev/ttyUSB0");

    ASSERT_TRUE(node.bThere);
    EXPECT_TRUE(node.bCharDevice);
    EXPECT_EQ(node.strTty, "ttyUSB0");
    EXPECT_EQ(node.vecHolders, (std::vector<ProcessHold>{{812, "ModemManager"}, {900, "minicom"}}));
    EXPECT_EQ(node.vecUnseen, (std::vector<ProcessHold>{{77, "brltty"}}));
}

TEST_F(PortAccessTest, TellsTheNodesOwnerGroupAndMode) {
    struct stat st {};
    ASSERT_EQ(::stat(m_pty.SlavePath().c_str(), &st), 0);
    m_tree.WriteGroupFile("users:x:64998:\nother:x:" + std::to_string(st.st_gid) + ":" + OwnName() + "\n");
    ASSERT_EQ(::chmod(m_pty.SlavePath().c_str(), 0640), 0);

    const platform::NodeAccess node =
        platform::ReadNodeAccess("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

    EXPECT_EQ(node.strTty, "ttyUSB0");
    EXPECT_EQ(node.strOwner, ::getpwuid(st.st_uid)->pw_name);
    EXPECT_EQ(node.group.strName, "other");
    EXPECT_TRUE(node.group.bListed);
    EXPECT_EQ(node.nMode, 0640u);
    // Root opens anything; others by the mode.
    EXPECT_EQ(node.bReadWrite, ::geteuid() == 0 || st.st_uid == ::geteuid());
    EXPECT_FALSE(platform::ReadNodeAccess("/dev/ttyUSB7").bThere);
}

// By the node's device numbers, as the program finds it when it holds the
// port; else under the tty's device in its class.
TEST_F(PortAccessTest, ReadsTheAdaptersLatencyTimer) {
    EXPECT_EQ(platform::ReadNodeAccess("/dev/ttyUSB0").strLatencyFile, "") << "none written yet";
    std::ofstream(m_tree.Sys("class/tty/ttyUSB0/device/latency_timer")) << "16\n";
    platform::NodeAccess node = platform::ReadNodeAccess("/dev/ttyUSB0");
    EXPECT_EQ(node.strLatencyFile, m_tree.Sys("class/tty/ttyUSB0/device/latency_timer"));
    EXPECT_EQ(node.strLatency, "16");
    EXPECT_TRUE(node.bLatencyWritable);

    const std::string strFile = m_tree.AddLatencyTimer(m_pty.SlavePath(), "2");
    node = platform::ReadNodeAccess("/dev/ttyUSB0");
    EXPECT_EQ(node.strLatencyFile, strFile);
    EXPECT_EQ(node.strLatency, "2");
}

struct GroupCase {
    const char* pszName;
    std::string strDialout;  // the group file's dialout line; %u the user, %g a group of the session
    bool bKnown;
    bool bListed;
    bool bInSession;
};

void PrintTo(const GroupCase& row, std::ostream* pStream) { *pStream << row.pszName; }

class DialoutTest : public PortAccessTest, public ::testing::WithParamInterface<GroupCase> {};

// A fresh usermod -aG is in the group file, not yet in the session.
TEST_P(DialoutTest, TellsTheGroupFileFromTheSession) {
    std::string strLine = GetParam().strDialout;
    for (const auto& [strMark, strValue] :
         {std::pair<std::string, std::string>{"%u", OwnName()}, {"%g", std::to_string(::getegid())}}) {
        if (const size_t nAt = strLine.find(strMark); nAt != std::string::npos) {
            strLine.replace(nAt, 2, strValue);
        }
    }
    m_tree.WriteGroupFile("tty:x:5:\n" + strLine + "floppy:x:25:\n");

    const platform::UserAccess user = platform::ReadUserAccess();

    EXPECT_EQ(user.strUser, OwnName());
    EXPECT_EQ(user.dialout.strName, "dialout");
    EXPECT_EQ(user.dialout.bKnown, GetParam().bKnown);
    EXPECT_EQ(user.dialout.bListed, GetParam().bListed);
    EXPECT_EQ(user.dialout.bInSession, GetParam().bInSession);
}

const GroupCase kGroups[] = {
    {"NoGroup", "", false, false, false},
    {"NotAMember", "dialout:x:64999:someone\n", true, false, false},
    {"AddedSinceTheLogin", "dialout:x:64999:someone,%u\n", true, true, false},
    {"ThePrimaryGroup", "dialout:x:%g:\n", true, true, true},
};

INSTANTIATE_TEST_SUITE_P(PortAccess, DialoutTest, ::testing::ValuesIn(kGroups),
                         [](const auto& row) { return std::string(row.param.pszName); });

}  // namespace
