/*
 * Checks the diagnosis of why a serial port will not open, first on made-up facts and then on a
 * fake system. The facts start as a healthy set, and each fault case spoils a copy in one way;
 * Diagnose must then give exactly one wrong finding, with its check, its text and the command that
 * mends it. FormatDoctorText is checked on the same findings. The last test runs RunDoctor as a
 * whole on a fake device tree, for text, JSON and a refused port.
 */
#include "app/doctor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/ports/port_map.h"
#include "support/fake_device_tree.h"
#include "support/pty_pair.h"
#include "support/stream_capture.h"
#include "support/test_world.h"

namespace {

using platform::ProcessHold;

// A user in dialout with a session that has it, one adapter that opens and
// whose timer is already low, the settings files reading.
DoctorFacts WellFacts() {
    DoctorFacts facts;
    // The user is not root, and all that is asked about the group holds; the cases below take
    // these flags away one by one.
    facts.user = {"alice", false, {"dialout", true, true, true}};
    platform::NodeAccess node;
    node.strPath = "/dev/ttyUSB0";
    node.strTty = "ttyUSB0";
    node.bThere = true;
    node.bCharDevice = true;
    node.strOwner = "root";
    node.group = {"dialout", true, true, true};
    // Octal, as for chmod: 0660 is shown as crw-rw---- in the findings, and 0600 as crw-------.
    node.nMode = 0660;
    // A fact of its own, not worked out from group and mode. A case that spoils either of those
    // must clear this one too.
    node.bReadWrite = true;
    node.strLatencyFile = "/sys/dev/char/188:0/device/latency_timer";
    node.strLatency = "1";
    facts.vecPorts.push_back({"COM33", "", node});
    // The user's file comes first and the installed one last; the cases reach them by front() and
    // back(), so the order matters.
    facts.vecSettings.push_back({"/home/alice/.config/sondrel/sondrel.ini", false, false, "", false});
    facts.vecSettings.push_back({"/usr/share/sondrel/sondrel.ini", true, false, "", true});
    return facts;
}

// Diagnose also reports what is in order. This keeps only the faults, in the order they were
// found.
std::vector<DoctorFinding> Wrong(const DoctorFacts& facts) {
    std::vector<DoctorFinding> vecWrong;
    for (const DoctorFinding& finding : Diagnose(facts)) {
        if (finding.bWrong) {
            vecWrong.push_back(finding);
        }
    }
    return vecWrong;
}

TEST(DoctorTest, NothingWrongWhenEverythingLetsThePortOpen) {
    const std::vector<DoctorFinding> vecFindings = Diagnose(WellFacts());
    EXPECT_TRUE(Wrong(WellFacts()).empty());
    // The group finding comes first, and it is worded for the good case too.
    EXPECT_EQ(vecFindings.front().strText, "alice is in the dialout group, and this session has it");
    EXPECT_TRUE(FormatDoctorText(vecFindings).ends_with("Nothing keeps you from the ports.\n"));
}

struct FaultCase {
    const char* pszName;
    std::function<void(DoctorFacts&)> fnBreak;
    const char* pszCheck;
    const char* pszFound;  // a part of what is found
    const char* pszFix;    // a part of the fix
};

// Lets GoogleTest print the name of a failing case in place of its bytes.
void PrintTo(const FaultCase& row, std::ostream* pStream) { *pStream << row.pszName; }

// Gives a reference, so a case changes the facts themselves. It needs at least one port, and the
// reference is no longer good once the list is cleared.
platform::NodeAccess& Node(DoctorFacts& facts) { return facts.vecPorts.front().node; }

const FaultCase kFaults[] = {
    {"NotInDialout",
     [](DoctorFacts& f) {
         // Out of the group means out of it in the session too, so both flags fall. The fix then
         // has two steps, joining and a new login.
         f.user.dialout = {"dialout", true, false, false};
     },
     "group", "alice is not in the dialout group", "sudo usermod -aG dialout alice, then log out and log in again"},
    {"AddedSinceTheLogin", [](DoctorFacts& f) { f.user.dialout.bInSession = false; }, "group",
     "this login session does not have it yet", "log out and log in again (in this shell alone: newgrp dialout)"},
    {"TheNodesGroupNotJoined",
     [](DoctorFacts& f) {
         // The user stays in dialout, so the group check finds nothing wrong and the fault is
         // reported at the port alone.
         Node(f).bReadWrite = false;
         Node(f).group = {"uucp", true, false, false};
     },
     "port", "group uucp, mode crw-rw----; alice may not open it read-write", "sudo usermod -aG uucp alice"},
    {"TheNodesGroupNotInTheSession",
     [](DoctorFacts& f) {
         Node(f).bReadWrite = false;
         // Still a member, but this session does not have the group: the fix is newgrp or a new
         // login, not usermod.
         Node(f).group.bInSession = false;
     },
     "port", "may not open it read-write", "newgrp dialout"},
    {"TheGroupMayNotWrite",
     [](DoctorFacts& f) {
         Node(f).bReadWrite = false;
         // Joining a group would not help here, because the mode gives the group nothing; the fix
         // is a udev rule that sets the mode.
         Node(f).nMode = 0600;
     },
     "port", "mode crw-------", "KERNEL==\"ttyUSB0\", GROUP=\"dialout\", MODE=\"0660\""},
    {"HeldByTheModemManager",
     [](DoctorFacts& f) {
         // The failed open and the known holder are one fault. It must come out once, under
         // "holder", and not a second time under "port".
         f.vecPorts.front().strOpenProblem = "another program holds the port COM33 (/dev/ttyUSB0)";
         Node(f).vecHolders = {{812, "ModemManager"}};
     },
     "holder", "ModemManager (pid 812) holds /dev/ttyUSB0", "sudo systemctl disable --now ModemManager"},
    {"HeldByTheBrailleDriver",
     [](DoctorFacts& f) {
         // No failed open is set here: a holder alone is enough for a finding.
         Node(f).vecHolders = {{77, "brltty"}};
     },
     "holder", "brltty (pid 77) holds", "sudo systemctl mask --now brltty-udev.service brltty.service"},
    {"HeldByAnotherProgram",
     [](DoctorFacts& f) {
         // A program without a fix of its own gets the general one, kill with its process id.
         Node(f).vecHolders = {{900, "minicom"}};
     },
     "holder", "minicom (pid 900) holds", "kill 900"},
    {"BusyWithAModemManagerUnseen",
     [](DoctorFacts& f) {
         f.vecPorts.front().strOpenProblem = "another program holds the port COM33 (/dev/ttyUSB0)";
         // The manager is running but is not seen to hold the port, so the finding stays under
         // "port", and only its fix names the manager.
         Node(f).vecUnseen = {{812, "ModemManager"}};
     },
     "port", "another program holds the port", "sudo systemctl disable --now ModemManager"},
    {"BusyByNoOneSeen",
     [](DoctorFacts& f) { f.vecPorts.front().strOpenProblem = "another program holds the port COM33"; }, "port",
     "another program holds the port", "sudo fuser -v /dev/ttyUSB0"},
    {"NotThere",
     [](DoctorFacts& f) {
         // Starts from an empty node so that no owner, mode or timer is left over to cause a
         // second finding.
         Node(f) = platform::NodeAccess();
         Node(f).strPath = "/dev/ttyUSB0";
     },
     "port", "/dev/ttyUSB0 is not there", "plug the adapter in"},
    {"NotADevice", [](DoctorFacts& f) { Node(f).bCharDevice = false; }, "port", "/dev/ttyUSB0 is no serial device",
     "sondrel --list-ports"},
    {"NoPortAtAll", [](DoctorFacts& f) { f.vecPorts.clear(); }, "port", "no serial device is there",
     "sondrel --list-ports"},
    {"SlowTimerTheUserMayNotSet", [](DoctorFacts& f) { Node(f).strLatency = "16"; }, "latency", "latency timer 16 ms",
     "ATTR{latency_timer}=\"1\""},
    {"UnreadableInstalledSettings",
     [](DoctorFacts& f) {
         // Only the installed file is unreadable, and the fix opens it for reading to all with
         // sudo.
         f.vecSettings.back().bDenied = true;
         f.vecSettings.back().strProblem = "/usr/share/sondrel/sondrel.ini cannot be read: Permission denied";
     },
     "settings", "Permission denied", "sudo chmod a+r /usr/share/sondrel/sondrel.ini"},
    {"AFifoAtTheUsersSettings",
     [](DoctorFacts& f) {
         // The user's own file can be moved out of the way without sudo, so the fix is a plain mv.
         f.vecSettings.front() = {"/home/alice/.config/sondrel/sondrel.ini", true, false,
                                  "/home/alice/.config/sondrel/sondrel.ini is a FIFO", false};
     },
     "settings", "is a FIFO",
     "mv /home/alice/.config/sondrel/sondrel.ini /home/alice/.config/sondrel/sondrel.ini.away"},
};

class DoctorFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Each fault is one finding, with the command that mends it.
TEST_P(DoctorFaultTest, NamesTheFaultAndItsFix) {
    DoctorFacts facts = WellFacts();
    GetParam().fnBreak(facts);
    const std::vector<DoctorFinding> vecWrong = Wrong(facts);
    // Exactly one: a fault that also sets off another check would send the user after two fixes.
    ASSERT_EQ(vecWrong.size(), 1u) << FormatDoctorText(Diagnose(facts));
    EXPECT_EQ(vecWrong[0].strCheck, GetParam().pszCheck);
    EXPECT_NE(vecWrong[0].strText.find(GetParam().pszFound), std::string::npos) << vecWrong[0].strText;
    EXPECT_NE(vecWrong[0].strFix.find(GetParam().pszFix), std::string::npos) << vecWrong[0].strFix;
    const std::string strText = FormatDoctorText(Diagnose(facts));
    EXPECT_NE(strText.find("       fix: " + vecWrong[0].strFix + "\n"), std::string::npos) << strText;
    // The count is in the singular for one fault: "1 thing", not "1 things".
    EXPECT_TRUE(strText.ends_with("1 thing to mend.\n")) << strText;
}

INSTANTIATE_TEST_SUITE_P(Doctor, DoctorFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& row) { return std::string(row.param.pszName); });

// What root may do, and a timer the program lowers itself, are no faults.
TEST(DoctorTest, RootAndAWritableTimerAreNoFaults) {
    DoctorFacts facts = WellFacts();
    // Root is in neither the group nor the session's list, which would be a fault for alice.
    facts.user = {"root", true, {"dialout", true, false, false}};
    Node(facts).strLatency = "16";
    // The timer is at 16 as in the fault case above; that it can be written is the only
    // difference.
    Node(facts).bLatencyWritable = true;
    // A modem manager that is merely running is no fault as long as the port opens.
    Node(facts).vecUnseen = {{812, "ModemManager"}};
    EXPECT_TRUE(Wrong(facts).empty()) << FormatDoctorText(Diagnose(facts));
}

// The whole command in a fake world: the adapter sysfs knows under its COM
// name, held by a modem manager, its timer at 16 ms; JSON as asked.
TEST(DoctorTest, RunsInTheWorldItIsPointedAt) {
    CTestWorld world;
    CPtyPair pty;
    CFakeDeviceTree tree;
    // The order matters: the adapter's folders must be there before its timer file is written, and
    // the node before a process is said to hold it.
    tree.PlugUsb({});
    tree.MakeNode("ttyUSB0", pty.SlavePath());
    tree.AddProcess(812, "ModemManager", {tree.Dev("ttyUSB0")});
    tree.WriteGroupFile("dialout:x:64999:\n");
    // The stream is a temporary, so the file is closed and complete at the end of this line,
    // before the doctor reads it.
    std::ofstream(tree.Sys("class/tty/ttyUSB0/device/latency_timer")) << "16\n";
    const platform::CDeviceRootsScope roots(tree.Roots());
    platform::CPortMap map;
    // A simulated port in the map, there to show that a check without --port leaves it out.
    map.Bind("COM5", "sim://golden");

    CStreamCapture text;
    // Returns 1 when something is wrong; the report goes to the stream it is given.
    EXPECT_EQ(RunDoctor(map, ProgramOptions(), text.File()), 1);
    EXPECT_NE(text.Text().find("WRONG  COM33 (/dev/ttyUSB0): ModemManager (pid 812) holds /dev/ttyUSB0\n"),
              std::string::npos)
        << text.Text();
    EXPECT_EQ(text.Text().find("COM5"), std::string::npos) << "only serial devices";

    // The options come from the real parser, so the command line and the doctor are tried
    // together.
    ProgramOptions options = ParseCommandLine({"--doctor", "--json", "--port", "/dev/ttyUSB0"}).options;
    CStreamCapture json;
    EXPECT_EQ(RunDoctor(map, options, json.File()), 1);
    EXPECT_TRUE(json.Text().starts_with("{\"ok\": false, \"user\": ")) << json.Text();
    EXPECT_NE(json.Text().find("{\"check\": \"holder\", \"subject\": \"/dev/ttyUSB0\", \"ok\": false, \"found\": "
                               "\"ModemManager (pid 812) holds /dev/ttyUSB0\", \"fix\": \"sudo systemctl disable "
                               "--now ModemManager\"}"),
              std::string::npos)
        << json.Text();

    // Asked for by name, the simulated port is refused with 2, which is kept apart from the 1 of a
    // fault found.
    options.vecPorts = {"COM5"};
    CStreamCapture refused;
    EXPECT_EQ(RunDoctor(map, options, refused.File()), 2);
}

}  // namespace
