/*
 * Checks how serial devices are found, named and opened, using a fake device tree whose nodes lead
 * to pseudo-terminals. A device roots scope points the platform code at that tree, so the
 * machine's own ports play no part. Listing combines the devices in the tree with the bindings of
 * a port map, and the map has the last word on names. The second half follows the latency timer of
 * an adapter: a port held for use lowers it, closing puts the old value back, and a probe leaves
 * it alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_device_tree.h"
#include "platform/ports/port_listing.h"
#include "platform/ports/port_map.h"
#include "platform/ports/posix/termios_port.h"
#include "support/pty_pair.h"

namespace {

using platform::CPortMap;
using platform::PortListing;

// Turns listings into the text a user picks from, so that a test can compare name, target and
// description in one go.
std::vector<std::string> Entries(const std::vector<PortListing>& vecPorts) {
    std::vector<std::string> vecEntries;
    for (const PortListing& port : vecPorts) {
        vecEntries.push_back(platform::PortEntryText(port));
    }
    return vecEntries;
}

// A USB adapter, a built-in UART, a serial-core port without a UART, a
// virtual terminal, and an adapter sysfs knows whose node is missing.
class PortListingTest : public ::testing::Test {
protected:
    PortListingTest() {
        // An adapter with the default values, which appears below as ttyUSB0 with the serial
        // number A50285BI.
        m_tree.PlugUsb({});
        m_tree.MakeNode("ttyUSB0", m_pty.SlavePath());
        m_tree.AddUart("ttyS0", true);
        m_tree.MakeNode("ttyS0", m_uartPty.SlavePath());
        m_tree.AddUart("ttyS1", false);
        m_tree.AddVirtualTerminal("tty1");
        // This one gets no node, so the tree describes it but opening it must fail.
        CFakeDeviceTree::UsbAdapter silabs;
        silabs.strTty = "ttyUSB1";
        silabs.strProduct = "CP2102 USB to UART Bridge Controller";
        silabs.strManufacturer = "Silicon_Labs";
        silabs.strSerialNumber = "0001";
        silabs.strVendorId = "10c4";
        silabs.strProductId = "ea60";
        silabs.strDriver = "cp210x";
        silabs.strBusPort = "1-3";
        m_tree.PlugUsb(silabs);
        for (const char* pszScheme : {"sim", "rfc2217"}) {
            // The factories return no port. That is enough because these tests list the bound
            // names and never open them.
            m_map.RegisterScheme(pszScheme, [](const std::string&) { return std::unique_ptr<platform::CCommPort>(); });
        }
    }

    CPtyPair m_pty;
    CPtyPair m_uartPty;
    CFakeDeviceTree m_tree;
    // Takes its roots from m_tree, so it must be declared after it. It is in place before the
    // constructor body runs and is gone before the tree is destroyed.
    platform::CDeviceRootsScope m_roots{m_tree.Roots()};
    CPortMap m_map;
};

TEST_F(PortListingTest, EachPresentDeviceShowsItsComNamePathAndWhatItIs) {
    const std::vector<PortListing> vecPorts = platform::ListPorts(m_map);
    // The number in the node decides the COM name: ttyS0 becomes COM1, ttyUSB0 COM33 and ttyUSB1
    // COM34. ttyS1 has no UART and tty1 is a virtual terminal, so neither is listed, while the
    // adapter without a node is.
    EXPECT_EQ(Entries(vecPorts), (std::vector<std::string>{
                                     "COM1  /dev/ttyS0  serial port (serial8250)",
                                     "COM33  /dev/ttyUSB0  FT232R USB UART (A50285BI)",
                                     "COM34  /dev/ttyUSB1  CP2102 USB to UART Bridge Controller (0001)",
                                 }));
    for (const PortListing& port : vecPorts) {
        EXPECT_TRUE(port.bDevice) << port.strName;
        // The text shown must lead back to the name, since a choice made from the list comes back
        // as that text.
        EXPECT_EQ(platform::PortNameOfEntry(platform::PortEntryText(port)), port.strName);
    }
    const std::vector<platform::SerialDeviceInfo> vecDevices = platform::EnumerateSerialDevices();
    ASSERT_EQ(vecDevices.size(), 3u);
    // The devices come in the same order as the list above: the built-in UART first, then the two
    // adapters.
    const platform::SerialDeviceInfo& ftdi = vecDevices[1];
    EXPECT_EQ(ftdi.strPath, "/dev/ttyUSB0");
    EXPECT_EQ(ftdi.strDriver, "ftdi_sio");
    EXPECT_EQ(ftdi.strVendorId + ":" + ftdi.strProductId, "0403:6001");
    EXPECT_EQ(ftdi.strManufacturer, "FTDI");
    EXPECT_EQ(ftdi.strById, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_FALSE(vecDevices[0].bUsb);
}

TEST_F(PortListingTest, BoundPortsJoinTheDevicesInComOrder) {
    m_map.Bind("COM7", "sim://golden");
    m_map.Bind("COM8", "rfc2217://10.0.0.7:4001");
    // A factory has no target to show, so its entry is the bare name.
    m_map.BindFactory("COM9", [] { return std::unique_ptr<platform::CCommPort>(); });
    m_map.Bind("COM10", "none://");  // stands for nothing
    // The order is by number and not by text, which would put COM33 before COM7. COM10 is left out
    // because its target stands for nothing.
    EXPECT_EQ(Entries(platform::ListPorts(m_map)),
              (std::vector<std::string>{
                  "COM1  /dev/ttyS0  serial port (serial8250)",
                  "COM7  sim://golden  simulated instrument",
                  "COM8  rfc2217://10.0.0.7:4001  network serial port",
                  "COM9",
                  "COM33  /dev/ttyUSB0  FT232R USB UART (A50285BI)",
                  "COM34  /dev/ttyUSB1  CP2102 USB to UART Bridge Controller (0001)",
              }));
}

TEST_F(PortListingTest, TheMapDecidesTheNameADeviceGoesUnder) {
    struct Case {
        const char* pszWhat;
        const char* pszName;         // bound, or null
        const char* pszTarget;       //
        const char* pszAdapterName;  // what COM name the FTDI adapter is listed under; empty: not listed
    };
    const Case kCases[] = {
        {"bound by its device path", "COM5", "/dev/ttyUSB0", "COM5"},
        {"bound by its stable name", "COM6", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "COM6"},
        {"its default name bound elsewhere", "COM33", "none://", ""},
        {"nothing bound", nullptr, nullptr, "COM33"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Drops the binding of the previous row, which would otherwise still rename the adapter.
        m_map.Reset();
        if (c.pszName) {
            m_map.Bind(c.pszName, c.pszTarget);
        }
        std::string strListedAs;
        int nListings = 0;
        for (const PortListing& port : platform::ListPorts(m_map)) {
            if (port.strTarget == "/dev/ttyUSB0") {
                strListedAs = port.strName;
                ++nListings;
            }
        }
        EXPECT_EQ(strListedAs, c.pszAdapterName);
        // Guards against listing the device twice, once under the bound name and once under its
        // default.
        EXPECT_LE(nListings, 1);
    }
}

TEST_F(PortListingTest, ADeviceWithoutADefaultNameGetsAFreeOneThatOpensIt) {
    // A UART whose node name has no COM number of its own. With COM97 already bound it is given
    // COM98, and as the highest number it comes last in the list.
    m_tree.AddUart("ttyAMA0", true);
    m_map.Bind("COM97", "sim://golden");
    const std::vector<PortListing> vecPorts = platform::ListPorts(m_map);
    ASSERT_FALSE(vecPorts.empty());
    EXPECT_EQ(platform::PortEntryText(vecPorts.back()), "COM98  /dev/ttyAMA0  serial port (serial8250)");
    // Listing also records the given name in the map, so a name picked from the list can be
    // resolved and opened. The list therefore has to be made before this call.
    EXPECT_EQ(m_map.Resolve("COM98"), "/dev/ttyAMA0");
    // Listed again, it keeps its name.
    EXPECT_EQ(platform::ListPorts(m_map), vecPorts);
}

TEST_F(PortListingTest, TheTableSaysWhetherEachPortOpensNowAndWhyNot) {
    // Holds COM1 open until the table is made, so that the check of each port meets a lock there.
    // The other two rows show a free node and a missing one.
    const std::unique_ptr<platform::CCommPort> pHeld = platform::OpenTermiosPort(m_uartPty.SlavePath());
    ASSERT_NE(pHeld, nullptr);
    const std::string strTable = platform::FormatPortTable(platform::ListPorts(m_map), m_map);
    EXPECT_EQ(strTable,
              "PORT   DEVICE        WHAT                                         NOW\n"
              "COM1   /dev/ttyS0    serial port (serial8250)                     another program holds the port "
              "COM1 (/dev/ttyS0)\n"
              "COM33  /dev/ttyUSB0  FT232R USB UART (A50285BI)                   opens\n"
              "COM34  /dev/ttyUSB1  CP2102 USB to UART Bridge Controller (0001)  the port COM34 (/dev/ttyUSB1) is "
              "not there\n");
}

TEST(PortListingEmptyTest, AMachineWithoutSerialPortsSaysSo) {
    CFakeDeviceTree tree;
    tree.AddVirtualTerminal("tty1");
    const platform::CDeviceRootsScope roots(tree.Roots());
    CPortMap map;
    EXPECT_TRUE(platform::ListPorts(map).empty());
    // An empty list gives a sentence and not a table with nothing but headings.
    EXPECT_EQ(platform::FormatPortTable({}, map), "No serial port is there.\n");
}

// The adapter's latency timer, in the fake tree, found by the pseudo-
// terminal's device numbers as the kernel's would be by the adapter's.
class LowLatencyTest : public ::testing::Test {
protected:
    std::string Timer() const { return CFakeDeviceTree::ReadFile(m_strTimer); }

    CPtyPair m_pty;
    CFakeDeviceTree m_tree;
    // Made from both m_tree and m_pty, so it must come after them. The value 16 is what a close
    // has to bring back.
    std::string m_strTimer = m_tree.AddLatencyTimer(m_pty.SlavePath(), "16");
    platform::CDeviceRootsScope m_roots{m_tree.Roots()};
};

TEST_F(LowLatencyTest, AHeldPortRunsTheTimerAtOneAndPutsBackWhatWasThereOnClose) {
    std::unique_ptr<platform::CCommPort> pPort = platform::OpenTermiosPort(m_pty.SlavePath());
    ASSERT_NE(pPort, nullptr);
    EXPECT_EQ(Timer(), "1");
    // Destroying the port is what closes it and restores the timer; there is no separate call for
    // it.
    pPort.reset();
    EXPECT_EQ(Timer(), "16");
}

TEST_F(LowLatencyTest, AProbeAndAFailedOpenLeaveTheTimerAlone) {
    EXPECT_NE(platform::OpenTermiosPort(m_pty.SlavePath(), platform::TermiosUse::Probe), nullptr);
    EXPECT_EQ(Timer(), "16");

    std::unique_ptr<platform::CCommPort> pHeld = platform::OpenTermiosPort(m_pty.SlavePath());
    ASSERT_NE(pHeld, nullptr);
    // The second open fails on the lock: it must not take the first one's
    // low setting for what was there.
    EXPECT_EQ(platform::OpenTermiosPort(m_pty.SlavePath()), nullptr);
    // Still 1, because the failed open must not restore anything while the first port is in use.
    EXPECT_EQ(Timer(), "1");
    // The first port remembers 16 from before it lowered the timer. Had the failed open recorded
    // the 1 as the original, closing could leave the timer low for good.
    pHeld.reset();
    EXPECT_EQ(Timer(), "16");
}

TEST_F(LowLatencyTest, ThePortMapHoldsForUseAndProbesWithoutChanging) {
    // COM33 is /dev/ttyUSB0, whose node in the fake tree is the terminal.
    m_tree.MakeNode("ttyUSB0", m_pty.SlavePath());
    CPortMap map;
    // Both questions have to try the port to answer, and they do so as a probe: the timer still
    // reads 16 afterwards. An empty problem text means that the port opens.
    EXPECT_TRUE(map.CanOpenNow("COM33"));
    EXPECT_EQ(map.OpenProblem("COM33", "COM33"), "");
    EXPECT_EQ(Timer(), "16");
    std::unique_ptr<platform::CCommPort> pPort = map.Open("COM33");
    ASSERT_NE(pPort, nullptr);
    EXPECT_EQ(Timer(), "1");
    pPort.reset();
    EXPECT_EQ(Timer(), "16");
}

TEST(LowLatencyTimerTest, ATimerAlreadyAtOneOrAbsentStaysAsItIs) {
    CPtyPair pty;
    CFakeDeviceTree tree;
    const platform::CDeviceRootsScope roots(tree.Roots());
    {
        // No latency timer: the port opens and works as any other.
        EXPECT_NE(platform::OpenTermiosPort(pty.SlavePath()), nullptr);
    }
    const std::string strTimer = tree.AddLatencyTimer(pty.SlavePath(), "1");
    std::unique_ptr<platform::CCommPort> pPort = platform::OpenTermiosPort(pty.SlavePath());
    ASSERT_NE(pPort, nullptr);
    pPort.reset();
    // Putting back what was there means writing or keeping a 1, not raising the timer to some
    // usual value.
    EXPECT_EQ(CFakeDeviceTree::ReadFile(strTimer), "1");
}

}  // namespace
