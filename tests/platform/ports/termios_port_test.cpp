// The real serial backend, run on a pseudo-terminal: the test holds the
// master side and sees through it what the port did to the line.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/ports/port_map.h"
#include "platform/ports/posix/termios_port.h"
#include "support/descriptor_wait.h"
#include "support/pty_pair.h"
#include "line_state.h"

namespace {

using platform::CommState;
using platform::CommStatus;
using platform::GetLastError;

// Bytes cross a pseudo-terminal through a kernel work queue, so they show up
// a moment after they were written; waits give up after this long.
constexpr int kPatienceMillis = 5000;

// The set includes NUL, CR, LF, XON, XOFF and bytes with the top bit set, which a terminal that is
// not raw could alter, swallow or act on.
std::string AllByteValues() {
    std::string str;
    for (int i = 0; i < 256; ++i) {
        str.push_back(static_cast<char>(i));
    }
    return str;
}

class CPseudoTerminal : public CPtyPair {
public:
    // What the slave wrote, up to nCount bytes; fewer when nothing more comes
    // or bStop is raised. Blocks on the master between reads.
    std::string Receive(size_t nCount, const std::atomic<bool>& bStop = s_bNever) {
        std::string strGot;
        while (strGot.size() < nCount && !bStop) {
            if (!ReadAvailable(strGot, nCount - strGot.size()) &&
                !test_support::WaitReadable(MasterFd(), kPatienceMillis)) {
                break;
            }
        }
        return strGot;
    }

private:
    // The default argument binds a reference, so it needs an object that outlives the call; being
    // const, it stays false.
    static inline const std::atomic<bool> s_bNever{false};
};

class TermiosPortTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests may use m_pPort
    // without checking it for null.
    void SetUp() override {
        ASSERT_FALSE(m_pty.SlavePath().empty()) << "no pseudo-terminal: " << errno;
        m_pPort = platform::OpenTermiosPort(m_pty.SlavePath());
        ASSERT_NE(m_pPort, nullptr) << GetLastError();
        ASSERT_TRUE(m_pPort->SetState(CommState{})) << GetLastError();
    }

    // Waits until the port's input queue holds nCount bytes; the last status.
    // The first byte is waited for on the port's descriptor; the rest of one
    // write follows within the same pass of the kernel's work queue.
    CommStatus WaitForInput(uint32_t nCount) {
        CommStatus status;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMillis);
        while (std::chrono::steady_clock::now() < end) {
            if (!m_pPort->GetStatus(status)) {
                ADD_FAILURE() << "GetStatus failed: " << GetLastError();
                break;
            }
            if (status.cbInQue >= nCount) {
                break;
            }
            if (status.cbInQue == 0 && !test_support::WaitReadable(m_pPort->WaitDescriptor(), kPatienceMillis)) {
                break;
            }
            std::this_thread::yield();
        }
        return status;
    }

    // Declared before the port, so the port closes first, while the pseudo-terminal still exists.
    CPseudoTerminal m_pty;
    std::unique_ptr<platform::CCommPort> m_pPort;
};

TEST_F(TermiosPortTest, SetStateGivesARawLineAtTheExactRateAndFormat) {
    struct Case {
        uint32_t nBaudRate;
        uint8_t nByteSize;
        uint8_t nParity;
        uint8_t nStopBits;
        // What a pseudo-terminal shows; it hides PARENB and keeps CS8.
        bool bCstopb;
        bool bParodd;
        bool bCmspar;
    };
    // Rates such as 14400, 128000 and 256000 have no Bxxx constant in Linux, so they need the
    // numeric speed fields of termios2. Mark and space parity use CMSPAR, with PARODD telling them
    // apart: set for mark, clear for space. At 5 data bits CSTOPB means one and a half stop bits,
    // hence true in the 300 baud row.
    const Case kCases[] = {
        {9600, 8, platform::NOPARITY, platform::ONESTOPBIT, false, false, false},
        {14400, 8, platform::ODDPARITY, platform::ONESTOPBIT, false, true, false},
        {128000, 8, platform::EVENPARITY, platform::TWOSTOPBITS, true, false, false},
        {256000, 8, platform::MARKPARITY, platform::ONESTOPBIT, false, true, true},
        {115200, 7, platform::SPACEPARITY, platform::TWOSTOPBITS, true, false, true},
        {300, 5, platform::NOPARITY, platform::ONE5STOPBITS, true, false, false},
        {921600, 6, platform::ODDPARITY, platform::TWOSTOPBITS, true, true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nBaudRate);
        CommState state = LineState(c.nBaudRate, c.nByteSize, c.nParity, c.nStopBits);
        state.nDtrControl = platform::DTR_CONTROL_DISABLE;
        state.chXon = 0x21;
        ASSERT_TRUE(m_pPort->SetState(state)) << GetLastError();

        const termios2 tio = m_pty.SlaveSettings();
        EXPECT_EQ(tio.c_ospeed, c.nBaudRate);
        EXPECT_EQ(tio.c_ispeed, c.nBaudRate);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.bCstopb);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.bParodd);
        EXPECT_EQ((tio.c_cflag & CMSPAR) != 0, c.bCmspar);
        // CLOCAL ignores the modem control lines and CREAD enables the receiver.
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        // Left on, these would change the data: ICRNL turns CR into LF, ISTRIP clears the top bit,
        // and IXON takes the flow control characters out of the input.
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // ICANON would hold input back until a line end, ECHO would send received bytes back, and
        // ISIG would turn some of them into signals.
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
        // With VMIN and VTIME both zero, a read returns at once with whatever is queued, even
        // nothing.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);

        CommState got;
        ASSERT_TRUE(m_pPort->GetState(got)) << GetLastError();
        EXPECT_EQ(got.nBaudRate, c.nBaudRate);
        // The 300 baud row must come back as ONE5STOPBITS, although the line shows the same CSTOPB
        // bit as for two stop bits.
        EXPECT_EQ(got.nStopBits, c.nStopBits);
        EXPECT_EQ(got.nDtrControl, platform::DTR_CONTROL_DISABLE);
        EXPECT_EQ(got.chXon, 0x21);
        EXPECT_FALSE(got.bOutxCtsFlow || got.bOutX || got.bInX);
    }
}

TEST_F(TermiosPortTest, SetStateRefusesWhatNoLineCanDoAndLeavesTheLineAlone) {
    // The baseline differs from the rows below in its rate and has CSTOPB clear, so a refused
    // state that was applied in part would show.
    ASSERT_TRUE(m_pPort->SetState(LineState(19200, 8, platform::NOPARITY, platform::ONESTOPBIT)));

    struct Case {
        const char* pszWhat;
        uint32_t nBaudRate;
        uint8_t nByteSize;
        uint8_t nParity;
        uint8_t nStopBits;
    };
    const Case kCases[] = {
        {"one and a half stop bits with 8 data bits", 9600, 8, platform::NOPARITY, platform::ONE5STOPBITS},
        {"one and a half stop bits with 7 data bits", 9600, 7, platform::EVENPARITY, platform::ONE5STOPBITS},
        {"4 data bits", 9600, 4, platform::NOPARITY, platform::ONESTOPBIT},
        {"9 data bits", 9600, 9, platform::NOPARITY, platform::ONESTOPBIT},
        {"parity code 5", 9600, 8, 5, platform::ONESTOPBIT},
        {"stop-bits code 3", 9600, 8, platform::NOPARITY, 3},
        {"no rate", 0, 8, platform::NOPARITY, platform::ONESTOPBIT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Cleared for each row, so the code left by the previous refusal cannot pass for this one.
        platform::SetLastError(0);
        EXPECT_FALSE(m_pPort->SetState(LineState(c.nBaudRate, c.nByteSize, c.nParity, c.nStopBits)));
        EXPECT_EQ(GetLastError(), platform::ERROR_INVALID_PARAMETER);
        const termios2 tio = m_pty.SlaveSettings();
        EXPECT_EQ(tio.c_ospeed, 19200u);
        EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
    }
}

TEST_F(TermiosPortTest, EveryByteValuePassesUnchangedBothWays) {
    const std::string strAll = AllByteValues();

    m_pty.Send(strAll);
    // Waiting for the full 256 bytes first makes the split reads below predictable; otherwise the
    // first could find fewer than 100.
    const CommStatus status = WaitForInput(256);
    EXPECT_EQ(status.cbInQue, 256u);
    EXPECT_EQ(status.nErrors, 0u);  // a pseudo-terminal counts no line errors

    std::string strRead(300, '\0');
    uint32_t nRead = 0;
    ASSERT_TRUE(m_pPort->ReadAvailable(strRead.data(), 100, nRead)) << GetLastError();
    EXPECT_EQ(nRead, 100u);
    // There is room for 200 bytes but only 256 - 100 = 156 are left, so the call must return a
    // short count instead of waiting.
    uint32_t nRest = 0;
    ASSERT_TRUE(m_pPort->ReadAvailable(strRead.data() + 100, 200, nRest)) << GetLastError();
    EXPECT_EQ(nRest, 156u);
    // Cuts the 300 byte buffer to the 256 bytes read, so that unused filler does not spoil the
    // comparison.
    strRead.resize(nRead + nRest);
    EXPECT_EQ(strRead, strAll);
    ASSERT_TRUE(m_pPort->ReadAvailable(strRead.data(), 10, nRead));
    EXPECT_EQ(nRead, 0u);  // nothing left, and no wait for more

    uint32_t nWritten = 0;
    ASSERT_TRUE(m_pPort->WriteAll(strAll.data(), 256, nWritten)) << GetLastError();
    EXPECT_EQ(nWritten, 256u);
    EXPECT_EQ(m_pty.Receive(256), strAll);
}

TEST_F(TermiosPortTest, WriteAllWaitsWhileTheFarEndDrainsABlockLargerThanTheBuffers) {
    std::string strBlock(256 * 1024, '\0');
    for (size_t i = 0; i < strBlock.size(); ++i) {
        // The i * 7 part repeats every 256 bytes; i / 251 adds one more every 251, so a lost or
        // repeated 256 byte chunk changes the pattern. Byte 251, for example, is (1757 + 1) & 0xFF
        // = 222.
        strBlock[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    std::atomic<bool> bStop{false};
    std::string strReceived;
    // The reader must run alongside the write: WriteAll can finish only if somebody empties the
    // buffers. The main thread leaves strReceived alone until the join.
    std::thread reader([&] { strReceived = m_pty.Receive(strBlock.size(), bStop); });
    uint32_t nWritten = 0;
    const bool bWritten = m_pPort->WriteAll(strBlock.data(), static_cast<uint32_t>(strBlock.size()), nWritten);
    // After a failed write the missing bytes will not come, so the reader is told to quit; after a
    // good one it goes on until it has the rest.
    bStop = !bWritten;
    reader.join();
    // Asserted only after the join, because returning early with a joinable std::thread would end
    // the process through std::terminate.
    ASSERT_TRUE(bWritten) << GetLastError();
    EXPECT_EQ(nWritten, strBlock.size());
    // Comparing inside EXPECT_TRUE keeps 256 KiB of binary data out of the failure message.
    EXPECT_TRUE(strReceived == strBlock) << "received " << strReceived.size() << " bytes";
}

// A far end that reads nothing: the write waits no longer than its bytes at
// the line rate and its write limit, then fails as a time-out. A fast line
// and a short limit keep the wait short.
TEST_F(TermiosPortTest, AWriteToAFarEndThatStopsReadingEndsAsATimeOut) {
    constexpr uint32_t kFastRate = 4'000'000;
    CommState state;
    state.nBaudRate = kFastRate;
    ASSERT_TRUE(m_pPort->SetState(state)) << GetLastError();
    ASSERT_TRUE(m_pPort->SetTimeouts({0, 0, 0, 0, 50}));
    const std::string strBlock(64 * 1024, 'x');
    const auto start = std::chrono::steady_clock::now();
    uint32_t nWritten = 0;
    EXPECT_FALSE(m_pPort->WriteAll(strBlock.data(), static_cast<uint32_t>(strBlock.size()), nWritten));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ETIMEDOUT));
    const auto nMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    const auto nDeadline = static_cast<int64_t>(platform::ExchangeDeadlineMillis(50, strBlock.size(), kFastRate));
    EXPECT_GE(nMicros, nDeadline * 1000);
    EXPECT_LT(nMicros, (nDeadline + 500) * 1000);
    EXPECT_LT(nWritten, strBlock.size());
}

TEST_F(TermiosPortTest, PurgeInputEmptiesTheInputQueue) {
    m_pty.Send("CB?\r\nwaiting answer");
    // 3 + 2 + 14 = 19 bytes. They must have arrived before the purge, or late ones would still
    // turn up in the queue after it.
    ASSERT_EQ(WaitForInput(19).cbInQue, 19u);
    ASSERT_TRUE(m_pPort->PurgeInput()) << GetLastError();
    CommStatus status;
    ASSERT_TRUE(m_pPort->GetStatus(status));
    EXPECT_EQ(status.cbInQue, 0u);
    char ch = 0;
    // Starts at 1 so that the zero expected below must have been written by the call.
    uint32_t nRead = 1;
    EXPECT_TRUE(m_pPort->ReadAvailable(&ch, 1, nRead));
    EXPECT_EQ(nRead, 0u);
}

TEST_F(TermiosPortTest, AHeldPortIsBusyUntilItIsClosed) {
    // This holds for root as well, whom the tty's exclusive flag lets through.
    platform::SetLastError(0);
    EXPECT_EQ(platform::OpenTermiosPort(m_pty.SlavePath()), nullptr);
    EXPECT_EQ(GetLastError(), platform::ERROR_BUSY);

    // Destroying the port object is what releases the device; the same path must then open again.
    m_pPort.reset();
    auto pAgain = platform::OpenTermiosPort(m_pty.SlavePath());
    EXPECT_NE(pAgain, nullptr) << GetLastError();
}

// A program that holds the port by the tty's exclusive flag alone, not the
// lock: the port is not taken, by root neither, and its flag is left set.
TEST(TermiosExclusiveTest, APortAnotherProgramHoldsByTheExclusiveFlagIsNotTaken) {
    CPtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    const int nOther = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(nOther, 0);
    ASSERT_EQ(::ioctl(nOther, TIOCEXCL), 0);
    platform::SetLastError(0);
    EXPECT_EQ(platform::OpenTermiosPort(pty.SlavePath()), nullptr);
    EXPECT_EQ(GetLastError(), platform::ERROR_BUSY);
    int nExclusive = 0;
    ASSERT_EQ(::ioctl(nOther, TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 1) << "the other program's flag was cleared";

    // Released, the port opens, and its close clears the flag it set.
    ASSERT_EQ(::ioctl(nOther, TIOCNXCL), 0);
    auto pPort = platform::OpenTermiosPort(pty.SlavePath());
    ASSERT_NE(pPort, nullptr) << GetLastError();
    ASSERT_EQ(::ioctl(nOther, TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 1);
    pPort.reset();
    ASSERT_EQ(::ioctl(nOther, TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 0);
    ::close(nOther);
}

TEST_F(TermiosPortTest, ThePortMapOpensBoundDevicePathsHere) {
    // The map is reached through a shared instance, so a binding made here outlasts the test
    // unless it is removed.
    platform::CPortMap& map = platform::CPortMap::Instance();
    map.Bind("COM7", m_pty.SlavePath());
    EXPECT_TRUE(map.Exists("COM7"));
    EXPECT_FALSE(map.CanOpenNow("COM7"));  // the fixture holds it

    m_pPort.reset();
    // The check must not keep the device held, since the open that follows has to succeed.
    EXPECT_TRUE(map.CanOpenNow("COM7"));
    m_pPort = platform::OpenCommPort("\\\\.\\COM7");
    // Unbound before the assertion, so a failed open does not leave COM7 bound for later tests.
    // The open port goes on working without the binding.
    map.Unbind("COM7");
    ASSERT_NE(m_pPort, nullptr) << GetLastError();
    ASSERT_TRUE(m_pPort->SetState(CommState{}));
    uint32_t nWritten = 0;
    ASSERT_TRUE(m_pPort->WriteAll("PS0\n", 4, nWritten));
    // The newline must arrive as a single byte; terminal output processing could have made it CR
    // LF, and the first four bytes would then end in CR.
    EXPECT_EQ(m_pty.Receive(4), "PS0\n");
}

TEST(TermiosPortOpenTest, FailuresLeaveTheReason) {
    struct Case {
        const char* pszPath;
        uint32_t nError;
    };
    // The first row expects a platform code, the second the plain errno value, so callers can meet
    // both kinds in the last error.
    const Case kCases[] = {
        {"/dev/no-such-serial-port", platform::ERROR_FILE_NOT_FOUND},
        {"/dev/null", ENOTTY},  // a device that is no terminal
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszPath);
        platform::SetLastError(0);
        EXPECT_EQ(platform::OpenTermiosPort(c.pszPath), nullptr);
        EXPECT_EQ(GetLastError(), c.nError);
    }
}

TEST(SerialDevicesTest, ExistenceMeansATerminalDevice) {
    CPseudoTerminal pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    // A pseudo-terminal's slave counts as existing when asked for by path, although the
    // enumeration must leave such devices out.
    EXPECT_TRUE(platform::SerialDeviceExists(pty.SlavePath()));
    EXPECT_FALSE(platform::SerialDeviceExists("/dev/no-such-serial-port"));
    EXPECT_FALSE(platform::SerialDeviceExists("/dev/null"));
    // A directory, so not a device at all.
    EXPECT_FALSE(platform::SerialDeviceExists("/dev"));
    // The multiplexer is a terminal device in sysfs, but no hardware stands behind it.
    if (::access("/sys/dev/char/5:2", F_OK) == 0) {
        EXPECT_FALSE(platform::SerialDeviceExists("/dev/ptmx"));
    }
}

TEST(SerialDevicesTest, EnumerationListsPresentHardwareInPathOrder) {
    // The list depends on the machine and may be empty; the loop then checks nothing and the test
    // passes.
    const auto vecDevices = platform::EnumerateSerialDevices();
    // Virtual consoles, the console and pseudo-terminals have no hardware.
    const std::regex virtualTerminal("/dev/(tty[0-9]*|console|ptmx|pts/.*)");
    for (size_t i = 0; i < vecDevices.size(); ++i) {
        const std::string& strPath = vecDevices[i].strPath;
        SCOPED_TRACE(strPath);
        // A device sysfs knows is listed also when its node is missing (the
        // listing then says it is not there); one whose node is there is hardware.
        if (::access(strPath.c_str(), F_OK) == 0) {
            EXPECT_TRUE(platform::SerialDeviceExists(strPath));
        }
        // regex_match compares the whole path, so /dev/tty and /dev/tty1 match, but /dev/ttyS0
        // does not.
        EXPECT_FALSE(std::regex_match(strPath, virtualTerminal));
        if (i > 0) {
            // Strictly less, so duplicates fail too. The order is by character, which puts
            // /dev/ttyS10 before /dev/ttyS2.
            EXPECT_LT(vecDevices[i - 1].strPath, strPath);
        }
    }
}

}  // namespace
