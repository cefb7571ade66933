#pragma once
// A fake device database for tests: a sysfs tree and a device folder in a
// scratch folder, laid out as the kernel and udev lay them out, with USB
// adapters, UARTs and virtual terminals put in and taken out as a test says;
// beside them a /proc of processes with their open files, and a group file.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ports/device_roots.h"
#include "support/scoped_folder.h"

class CFakeDeviceTree {
public:
    struct UsbAdapter {
        std::string strTty = "ttyUSB0";
        std::string strProduct = "FT232R USB UART";
        std::string strManufacturer = "FTDI";
        std::string strSerialNumber = "A50285BI";
        std::string strVendorId = "0403";
        std::string strProductId = "6001";
        std::string strDriver = "ftdi_sio";
        std::string strBusPort = "1-2";  // where it is plugged in
    };

    CFakeDeviceTree() : m_folder("devices") {
        std::filesystem::create_directories(Sys("class/tty"));
        std::filesystem::create_directories(Dev("serial/by-id"));
    }

    platform::DeviceRoots Roots() const {
        return {m_folder / "sys", m_folder / "dev", m_folder / "proc", m_folder / "etc/group"};
    }

    // A process with its comm and its open files, each a link to what it has open.
    void AddProcess(int nPid, const std::string& strComm, const std::vector<std::string>& vecOpen) {
        const std::string strDir = Proc(std::to_string(nPid));
        std::filesystem::create_directories(strDir + "/fd");
        std::ofstream(strDir + "/comm") << strComm << '\n';
        for (size_t i = 0; i < vecOpen.size(); ++i) {
            Link(vecOpen[i], strDir + "/fd/" + std::to_string(i + 3));
        }
    }

    // A process of another user: its open files cannot be listed.
    void AddHiddenProcess(int nPid, const std::string& strComm) {
        const std::string strDir = Proc(std::to_string(nPid));
        std::filesystem::create_directories(strDir);
        std::ofstream(strDir + "/comm") << strComm << '\n';
        std::ofstream(strDir + "/fd") << "";  // not a folder: listing it fails as a denied one does
    }

    void WriteGroupFile(const std::string& strText) {
        std::filesystem::create_directories(m_folder / "etc");
        std::ofstream(m_folder / "etc/group") << strText;
    }

    // A USB adapter as usb-serial drivers (ftdi_sio) lay it out: the tty under
    // a port device under the USB interface; a stable name in by-id.
    void PlugUsb(const UsbAdapter& adapter) {
        const std::string strDevice = "devices/pci0000:00/0000:00:14.0/usb1/" + adapter.strBusPort;
        Write(strDevice + "/idVendor", adapter.strVendorId);
        Write(strDevice + "/idProduct", adapter.strProductId);
        if (!adapter.strProduct.empty()) {
            Write(strDevice + "/product", adapter.strProduct);
        }
        if (!adapter.strManufacturer.empty()) {
            Write(strDevice + "/manufacturer", adapter.strManufacturer);
        }
        if (!adapter.strSerialNumber.empty()) {
            Write(strDevice + "/serial", adapter.strSerialNumber);
        }
        const std::string strInterface = strDevice + "/" + adapter.strBusPort + ":1.0";
        Write(strInterface + "/bInterfaceNumber", "00");
        const std::string strPort = strInterface + "/" + adapter.strTty;
        AddTty(strPort, adapter.strTty, adapter.strDriver);
        if (!adapter.strSerialNumber.empty()) {
            Link("../../" + adapter.strTty,
                 Dev("serial/by-id/usb-" + adapter.strManufacturer + "_" + Underscored(adapter.strProduct) + "_" +
                     adapter.strSerialNumber + "-if00-port0"));
        }
    }

    // A UART of the serial core; without a UART at its address its type is 0.
    void AddUart(const std::string& strTty, bool bUartThere) {
        const std::string strPort = "devices/platform/serial8250/" + strTty;
        AddTty(strPort, strTty, "serial8250");
        Write(TtyDir(strPort, strTty) + "/type", bUartThere ? "4" : "0");
    }

    // A virtual terminal: in the tty class, with no device behind it.
    void AddVirtualTerminal(const std::string& strTty) {
        const std::string strDir = "devices/virtual/tty/" + strTty;
        Write(strDir + "/uevent", "MAJOR=4\nMINOR=1\nDEVNAME=" + strTty);
        Link("../../" + strDir, Sys("class/tty/" + strTty));
    }

    // The device node udev would make, standing in as a link to a node that opens.
    void MakeNode(const std::string& strTty, const std::string& strOpens) { Link(strOpens, Dev(strTty)); }

    // The adapter is pulled out: its tty, its node and its stable names go.
    void Unplug(const std::string& strTty) {
        std::error_code ec;
        std::filesystem::remove(Sys("class/tty/" + strTty), ec);
        std::filesystem::remove(Dev(strTty), ec);
        for (const auto& entry : std::filesystem::directory_iterator(Dev("serial/by-id"), ec)) {
            if (std::filesystem::read_symlink(entry.path(), ec).filename() == strTty) {
                std::filesystem::remove(entry.path(), ec);
            }
        }
    }

    // The latency timer of the device behind a node, found as the kernel
    // finds it: by the node's device numbers.
    std::string AddLatencyTimer(const std::string& strNode, const std::string& strValue) {
        struct stat st {};
        EXPECT_EQ(::stat(strNode.c_str(), &st), 0) << strNode;
        const std::string strChar =
            "dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        const std::string strFile = strChar + "/device/latency_timer";
        Write(strFile, strValue);
        Link(Sys("class/tty"), Sys(strChar + "/subsystem"));
        return Sys(strFile);
    }

    std::string Sys(const std::string& strRelative) const { return m_folder / ("sys/" + strRelative); }
    std::string Dev(const std::string& strRelative) const { return m_folder / ("dev/" + strRelative); }
    std::string Proc(const std::string& strRelative) const { return m_folder / ("proc/" + strRelative); }

    static std::string ReadFile(const std::string& strPath) {
        std::ifstream file(strPath);
        std::string strLine;
        std::getline(file, strLine);
        return strLine;
    }

private:
    static std::string TtyDir(const std::string& strPort, const std::string& strTty) {
        return strPort + "/tty/" + strTty;
    }

    void AddTty(const std::string& strPort, const std::string& strTty, const std::string& strDriver) {
        std::filesystem::create_directories(Sys("bus/drivers/" + strDriver));
        std::filesystem::create_directories(Sys(strPort));
        std::error_code ec;
        std::filesystem::remove(Sys(strPort + "/driver"), ec);
        std::filesystem::create_symlink(Sys("bus/drivers/" + strDriver), Sys(strPort + "/driver"));
        const std::string strTtyDir = TtyDir(strPort, strTty);
        Write(strTtyDir + "/uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + strTty);
        Link("../..", Sys(strTtyDir + "/device"));
        Link("../../" + strTtyDir, Sys("class/tty/" + strTty));
    }

    void Write(const std::string& strRelative, const std::string& strValue) {
        std::filesystem::create_directories(std::filesystem::path(Sys(strRelative)).parent_path());
        std::ofstream(Sys(strRelative)) << strValue << '\n';
    }

    static void Link(const std::string& strTarget, const std::string& strAt) {
        std::error_code ec;
        std::filesystem::remove(strAt, ec);
        std::filesystem::create_symlink(strTarget, strAt);
    }

    static std::string Underscored(std::string str) {
        for (char& ch : str) {
            ch = ch == ' ' ? '_' : ch;
        }
        return str;
    }

    CScopedFolder m_folder;
};
