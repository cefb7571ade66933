/*
 * Drives the serial driver against a scripted line and a clock the tests advance by hand, so byte
 * counts and break times can be compared exactly. A test gives the line input or a planted
 * failure, calls m_driver, then checks the result, platform::GetLastError() and what the line
 * recorded. The last error is shared state, so tests that expect it unchanged set a known value
 * first. A planted failure hits one call and is then spent. The last part runs CIOSerial and
 * compares its trace file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "devio_fixture.h"
#include "platform/last_error.h"
#include "platform/trace.h"
#include "serial/io_serial.h"
#include "serial/serial_vdsc.h"

namespace {

using platform::CScriptedLine;
using Operation = platform::CScriptedLine::Operation;

class SerialVDSCTest : public DeviceIoFixture {
protected:
    // Both queues hold 1024 bytes and the format is 8N1, at 9600 unless asked otherwise. The room
    // limits and drain rate in the WritePort tests are worked out from these values.
    int OpenDriver(const char* pszName = "COM1", uint32_t nBaudRate = 9600) {
        return m_driver.Open(pszName, nBaudRate, platform::NOPARITY, platform::ONESTOPBIT, 8, 1024, 1024);
    }

    CSerialVDSC m_driver;
};

TEST(ValidBaudRateTest, KeepsTheSupportedRatesAndReplacesAllOthersBy9600) {
    for (uint32_t nRate : {50u, 110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 38400u, 56000u, 57600u,
                           115200u, 128000u, 256000u})
        EXPECT_EQ(ValidBaudRate(nRate), nRate);
    // Rates off the list are neither rounded to a neighbour nor capped: 28800 lies between 19200
    // and 38400, and 460800 above the highest entry, yet both give 9600.
    for (uint32_t nRate : {0u, 1u, 75u, 1000u, 9601u, 28800u, 230400u, 460800u, 0xFFFFFFFFu})
        EXPECT_EQ(ValidBaudRate(nRate), 9600u) << nRate;
}

TEST_F(SerialVDSCTest, OpenConfiguresOnlyTheNamedPartsOfTheLineState) {
    // The seed sets the flow control and abort flags that Open must clear, and also nXonLim, chEof
    // and bParityCheck, which it must leave as found. Comparing with an edited copy of the seed
    // catches both a field left unset and one overwritten needlessly.
    platform::CommState driverState;
    driverState.nXonLim = 100;
    driverState.chEof = 0x1A;
    driverState.bParityCheck = true;
    driverState.bOutxCtsFlow = true;
    driverState.bOutxDsrFlow = true;
    driverState.bOutX = true;
    driverState.bInX = true;
    driverState.bDsrSensitivity = true;
    driverState.bAbortOnError = true;
    driverState.nDtrControl = platform::DTR_CONTROL_HANDSHAKE;
    driverState.nRtsControl = platform::RTS_CONTROL_TOGGLE;
    m_line.SetDriverState(driverState);

    ASSERT_EQ(m_driver.Open("COM1", 19200, platform::EVENPARITY, platform::TWOSTOPBITS, 7, 1024, 512), 1);
    EXPECT_TRUE(m_driver.IsOpen());
    EXPECT_TRUE(m_driver.HasEvents());

    platform::CommState expected = driverState;
    expected.nBaudRate = 19200;
    expected.nParity = platform::EVENPARITY;
    expected.nStopBits = platform::TWOSTOPBITS;
    expected.nByteSize = 7;
    expected.bBinary = true;
    expected.bOutxCtsFlow = false;
    expected.bOutxDsrFlow = false;
    expected.nDtrControl = platform::DTR_CONTROL_ENABLE;
    expected.bDsrSensitivity = false;
    expected.bOutX = false;
    expected.bInX = false;
    expected.nRtsControl = platform::RTS_CONTROL_ENABLE;
    expected.bAbortOnError = false;
    EXPECT_EQ(m_line.State(), expected);
    EXPECT_EQ(m_line.InQueueSize(), 1024u);
    EXPECT_EQ(m_line.OutQueueSize(), 512u);
    EXPECT_EQ(m_line.Timeouts(), (platform::CommTimeouts{0, 0, 2000, 0, 0}));
}

TEST_F(SerialVDSCTest, ZeroQueueSizesLeaveTheDriverQueuesAlone) {
    // With both sizes zero the planted SetupQueues failure is not met and Open succeeds, which
    // shows that the call is skipped. The line then keeps its own 4096-byte input queue.
    m_line.Fail(Operation::SetupQueues, platform::ERROR_GEN_FAILURE);
    ASSERT_EQ(m_driver.Open("COM1", 9600, 0, 0, 8, 0, 0), 1);
    EXPECT_EQ(m_line.InQueueSize(), 4096u);
}

TEST_F(SerialVDSCTest, UnsupportedRateOpensAt9600) {
    for (auto [nAsked, nOpened] : std::vector<std::pair<uint32_t, uint32_t>>{{1000, 9600}, {256000, 256000}}) {
        ASSERT_EQ(OpenDriver("COM1", nAsked), 1);
        EXPECT_EQ(m_line.State().nBaudRate, nOpened);
        EXPECT_EQ(m_driver.BaudRate(), nOpened);
        m_driver.Close();
    }
}

TEST_F(SerialVDSCTest, TwoDigitPortsOpenUnderTheDevicePrefix) {
    CScriptedLine line12(m_clock);
    line12.BindAs("COM12");
    ASSERT_EQ(OpenDriver("COM12"), 1);
    EXPECT_EQ(m_driver.DeviceName(), "\\\\.\\COM12");
    EXPECT_TRUE(line12.IsOpen());
    m_driver.Close();
    ASSERT_EQ(OpenDriver("COM1"), 1);
    EXPECT_EQ(m_driver.DeviceName(), "COM1");
}

TEST_F(SerialVDSCTest, MissingPortLeavesTheDriverClosedWithFileNotFound) {
    EXPECT_EQ(OpenDriver("COM97"), 0);
    EXPECT_FALSE(m_driver.IsOpen());
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    char chByte = 0;
    EXPECT_EQ(m_driver.ReadPort(&chByte, 1), 0u);
    EXPECT_EQ(platform::GetLastError(), SVDSC_ERR_BAD_HANDLE);
}

class FailingConfigTest : public SerialVDSCTest, public ::testing::WithParamInterface<Operation> {};

// The rows fail a step that comes after the port is opened. Open must then undo its work, and
// closing the port must not replace the step's error code, which the caller reads after getting 0.
// The failure is spent by then, so the second Open succeeds.
TEST_P(FailingConfigTest, ClosesThePortAndKeepsThePlatformError) {
    m_line.Fail(GetParam(), platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(OpenDriver(), 0);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE);
    EXPECT_FALSE(m_driver.IsOpen());
    EXPECT_FALSE(m_line.IsOpen());
    EXPECT_FALSE(m_driver.HasEvents());
    // The next attempt starts afresh.
    EXPECT_EQ(OpenDriver(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingConfigTest,
                         ::testing::Values(Operation::GetState, Operation::SetState, Operation::SetupQueues,
                                           Operation::SetTimeouts),
                         [](const ::testing::TestParamInfo<Operation>& row) {
                             switch (row.param) {
                                 case Operation::GetState: return "GetState";
                                 case Operation::SetState: return "SetState";
                                 case Operation::SetupQueues: return "SetupQueues";
                                 // SetTimeouts is named by the default label, so an Operation
                                 // added to the list above needs its own case. Otherwise two rows
                                 // would share a name, and GoogleTest rejects duplicates.
                                 default: return "SetTimeouts";
                             }
                         });

TEST_F(SerialVDSCTest, ConfigPortWithoutAPortReportsABadHandle) {
    EXPECT_FALSE(m_driver.ConfigPort());
    EXPECT_EQ(platform::GetLastError(), SVDSC_ERR_BAD_HANDLE);
}

TEST_F(SerialVDSCTest, ReadPortTakesOnlyWhatHasArrivedAndNeverWaits) {
    ASSERT_EQ(OpenDriver(), 1);
    m_line.ArriveInMillis(2, "abc");
    m_line.ArriveInMillis(50, "de");
    char szBuffer[10] = {};

    // The planted value shows that an empty read is no error: 0 comes back and the last error
    // stays 12345. The clock must stay at 0 because the read returns at once instead of waiting
    // for the bytes due at 2 ms.
    platform::SetLastError(12345);
    EXPECT_EQ(m_driver.ReadPort(szBuffer, 10), 0u);
    EXPECT_EQ(platform::GetLastError(), 12345u);
    EXPECT_EQ(m_clock.NowMillis(), 0u);

    m_clock.AdvanceMillis(2);
    EXPECT_EQ(m_driver.ReadPort(szBuffer, 2), 2u);
    EXPECT_EQ(m_driver.ReadPort(szBuffer + 2, 10), 1u);
    EXPECT_EQ(std::string(szBuffer, 3), "abc");
    EXPECT_EQ(m_line.FutureInput(), 2u);

    // A zero-length request also returns 0 but sets an error, so only the last error tells it from
    // a line with nothing to read.
    EXPECT_EQ(m_driver.ReadPort(szBuffer, 0), 0u);
    EXPECT_EQ(platform::GetLastError(), SVDSC_ERR_ZERO_READ);
}

TEST_F(SerialVDSCTest, ReadPortFailuresOfThePortGiveZeroAndThePlatformError) {
    ASSERT_EQ(OpenDriver(), 1);
    m_line.ArriveInMillis(0, "abc");
    char szBuffer[10] = {};
    // Neither failure uses up input: the three bytes are still there for the read after the loop.
    // The last error is cleared on each pass so that the second cannot succeed on the code left by
    // the first.
    for (Operation op : {Operation::GetStatus, Operation::Read}) {
        m_line.Fail(op, platform::ERROR_GEN_FAILURE);
        platform::SetLastError(0);
        EXPECT_EQ(m_driver.ReadPort(szBuffer, 10), 0u);
        EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE);
    }
    EXPECT_EQ(m_driver.ReadPort(szBuffer, 10), 3u);
}

TEST_F(SerialVDSCTest, WritePortSendsOnlyWhatLeavesRoomInTheOutputQueue) {
    ASSERT_EQ(OpenDriver(), 1);
    const std::string strBlock(1024, 'x');
    // A block goes only if the bytes queued plus its length stay below the queue size, and it goes
    // whole or not at all. With an empty 1024-byte queue, 1024 is refused and 1023 passes.
    EXPECT_EQ(m_driver.WritePort(strBlock.data(), 1024), 0u);
    EXPECT_EQ(platform::GetLastError(), SVDSC_ERR_NO_ROOM);
    EXPECT_TRUE(m_line.Writes().empty());

    platform::SetLastError(0);
    EXPECT_EQ(m_driver.WritePort(strBlock.data(), 1023), 1023u);
    EXPECT_EQ(m_line.Written(), strBlock.substr(0, 1023));
    EXPECT_EQ(platform::GetLastError(), 0u);

    // While that drains, only what fits below the queue's size goes.
    m_clock.AdvanceMillis(100);  // 96 bytes at 9600 8N1
    const uint32_t nQueued = m_line.OutQueueCount();
    // With 96 of 1023 bytes gone, about 927 are queued and nRoom is about 97: a block of 97 would
    // fill the queue and is refused, while 96 goes. The assertion makes sure the queue is still
    // mostly full here.
    ASSERT_GT(nQueued, 900u);
    const uint32_t nRoom = 1024 - nQueued;
    EXPECT_EQ(m_driver.WritePort(strBlock.data(), nRoom), 0u);
    EXPECT_EQ(platform::GetLastError(), SVDSC_ERR_NO_ROOM);
    EXPECT_EQ(m_driver.WritePort(strBlock.data(), nRoom - 1), nRoom - 1);
    EXPECT_EQ(m_line.Writes().size(), 2u);
}

TEST_F(SerialVDSCTest, WritePortRefusals) {
    EXPECT_EQ(m_driver.WritePort("x", 1), 0u);
    EXPECT_EQ(platform::GetLastError(), SVDSC_ERR_BAD_HANDLE);
    char chByte = 0;
    EXPECT_EQ(m_driver.ReadPort(&chByte, 1), 0u);
    EXPECT_EQ(platform::GetLastError(), SVDSC_ERR_BAD_HANDLE);

    ASSERT_EQ(OpenDriver(), 1);
    EXPECT_EQ(m_driver.WritePort("x", 0), 0u);
    EXPECT_EQ(platform::GetLastError(), SVDSC_ERR_ZERO_WRITE);
    for (Operation op : {Operation::GetStatus, Operation::Write}) {
        m_line.Fail(op, platform::ERROR_GEN_FAILURE);
        EXPECT_EQ(m_driver.WritePort("x", 1), 0u);
        EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE);
    }
    EXPECT_TRUE(m_line.Writes().empty());
}

TEST_F(SerialVDSCTest, SendBreakPurgesInputThenHoldsTheBreakForItsLength) {
    ASSERT_EQ(OpenDriver(), 1);
    m_line.ArriveInMillis(0, "junk");
    m_clock.AdvanceMillis(1);
    // The break starts at 1 ms, where the clock was left, and lasts 300 ms, recorded as 300,000
    // microseconds. SendBreak returns only after the hold, so the break is already off.
    EXPECT_TRUE(m_driver.SendBreak(300));
    EXPECT_EQ(m_line.PendingInput(), 0u);
    EXPECT_EQ(m_line.PurgeCount(), 1);
    ASSERT_EQ(m_line.Breaks().size(), 1u);
    EXPECT_EQ(m_line.Breaks()[0].nStartMicros, 1'000u);
    EXPECT_EQ(m_line.Breaks()[0].nLengthMicros, 300'000u);
    EXPECT_FALSE(m_line.IsBreakOn());
}

TEST_F(SerialVDSCTest, SendBreakFailures) {
    ASSERT_EQ(OpenDriver(), 1);
    // A failed purge ends the call before the break, and a failed SetBreak ends it before the
    // hold. The clock still at 0 shows that no time was spent.
    m_line.Fail(Operation::Purge, platform::ERROR_GEN_FAILURE);
    EXPECT_FALSE(m_driver.SendBreak(300));
    m_line.Fail(Operation::SetBreak, platform::ERROR_GEN_FAILURE);
    EXPECT_FALSE(m_driver.SendBreak(300));
    EXPECT_TRUE(m_line.Breaks().empty());
    EXPECT_EQ(m_clock.NowMillis(), 0u);

    // A break that will not clear still counts as sent.
    m_line.Fail(Operation::ClearBreak, platform::ERROR_GEN_FAILURE);
    EXPECT_TRUE(m_driver.SendBreak(300));
    EXPECT_EQ(m_line.Breaks().size(), 1u);

    m_driver.Close();
    EXPECT_FALSE(m_driver.SendBreak(300));
}

TEST_F(SerialVDSCTest, CloseReleasesEverythingOnceAndTheDriverReopens) {
    ASSERT_EQ(OpenDriver(), 1);
    m_driver.Close();
    EXPECT_FALSE(m_driver.IsOpen());
    EXPECT_FALSE(m_driver.HasEvents());
    EXPECT_FALSE(m_line.IsOpen());
    m_driver.Close();
    EXPECT_FALSE(m_line.IsOpen());
    EXPECT_EQ(m_line.OpenCount(), 1);
    EXPECT_EQ(m_driver.DeviceName(), "COM1");  // settings outlive the port

    ASSERT_EQ(OpenDriver(), 1);
    EXPECT_EQ(m_line.OpenCount(), 2);
}

TEST_F(SerialVDSCTest, EventsLeftByAFailedOpenGoWithTheNextClose) {
    ASSERT_EQ(OpenDriver(), 1);
    // HasEvents() stays true after this failed Open although the port is gone. A driver that was
    // never opened answers ReadPort with SVDSC_ERR_BAD_HANDLE; here the call gets further and ends
    // with the platform's ERROR_INVALID_HANDLE.
    EXPECT_EQ(OpenDriver("COM97"), 0);
    EXPECT_FALSE(m_driver.IsOpen());
    EXPECT_TRUE(m_driver.HasEvents());
    char chByte = 0;
    // Events without a port: the read fails on the missing port, not on the event.
    EXPECT_EQ(m_driver.ReadPort(&chByte, 1), 0u);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
    m_driver.Close();
    EXPECT_FALSE(m_driver.HasEvents());
}

// ---- diagnostics

class TraceTextTest : public DeviceIoFixture {
protected:
    // m_strPath is already set, since member initializers run before the constructor body. A file
    // left under the same name is removed before tracing starts, so its lines cannot mix with this
    // test's.
    TraceTextTest() {
        std::remove(m_strPath.c_str());
        platform::SetTraceFile(m_strPath);
    }
    ~TraceTextTest() override {
        platform::SetTraceFile("");
        std::remove(m_strPath.c_str());
    }
    std::string Traced() const {
        std::ifstream file(m_strPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Of this process alone: tests run side by side.
    std::string m_strPath = ::testing::TempDir() + "devio_trace_" + std::to_string(::getpid()) + ".txt";
};

TEST_F(TraceTextTest, FailuresAreTracedWithTheirValues) {
    {
        // The inner block ends with the device still open on purpose: the destructor's line is
        // part of the expected text and must be written before Traced() runs.
        CIOSerial device;
        device.Open(Params("COM97"));
        ASSERT_EQ(device.Open(Params()), 1);
        const std::string strBlock(1024, 'x');
        device.Write(strBlock.data(), 1024);
        m_line.Fail(Operation::SetBreak, 0x1234ABCD);
        device.SendBreak(300);
    }
    EXPECT_EQ(Traced(),
              "CSerialVDSC::Open: Can't open serial port; port='\\\\.\\COM97'; Error code=2\n"
              "CSerialVDSC::WritePort: Not enough room in driver buffer[1024 freee] for data[1024 bytes]\n"
              "CSerialVDSC::SendBreak: Can't send a break;  Error=0x1234ABCD!\n"
              "CIOSerial::~IOSerial: ***Serial port object deleted while open!\n");
}

}  // namespace
