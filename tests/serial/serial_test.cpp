/*
 * Drives CSerial against a scripted line on a virtual clock, so that results, consumed bytes and
 * the exact millisecond at which each wait ends can be checked. A typical test opens the port,
 * schedules bytes with an arrival time, calls one read and compares the clock with the sum worked
 * out by hand. Waits run the thread's message pump, and AtMillis hooks into that pump to post
 * messages, stop the run or stall the clock in the middle of a read. The parameterized suites put
 * several kinds of read through the same situation.
 */
#include "serial/serial.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/exchange_deadline.h"
#include "platform/ports/port_map.h"
#include "platform/stop_signals.h"
#include "platform/testing/scripted_line.h"
#include "support/test_world.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/timers.h"
#include "platform/trace.h"

namespace {

using platform::CScriptedLine;
using Operation = CScriptedLine::Operation;

// The limit of the reads that take none of their own, such as ReadByte, ReadExact and ReadLine. It
// has to match what CSerial sets when it opens the port.
constexpr uint32_t kReadLimit = 2000;
// A wait ends once MORE than its limit has passed: on the first tick after it.
constexpr uint64_t kReadLimitEnd = kReadLimit + 1;

// Binds the line as COM3 and names that port to the CSerial, but leaves opening to the tests,
// since some set up the driver, the settings or a failure first. A derived fixture may choose the
// tick count at which the world starts.
class DirectSerialTest : public ::testing::Test {
protected:
    explicit DirectSerialTest(uint32_t nStartTick = 0) : m_world(nStartTick) {
        // A wait that never ends aborts after a minute of virtual time.
        m_clock.SetLimitMicros(60'000'000);
        m_line.BindAs("COM3");
        m_serial.SetPortName("COM3");
    }
    // The queue is the thread's and outlives the test, while the hooks installed in it refer to
    // this fixture or to locals of the test body. Left in place, they would be called with
    // dangling references by a later test.
    ~DirectSerialTest() override {
        platform::ThreadQueue().SetPendingSource(nullptr);
        platform::ThreadQueue().RemoveWindowProc(kWindow);
    }

    // A failed ASSERT returns from this helper alone, not from the test that called it.
    void OpenPort() { ASSERT_EQ(m_serial.Open(), 1); }
    uint64_t NowMillis() const { return m_clock.NowMillis(); }
    // Runs fnAction from the message pump once the virtual time has come.
    void AtMillis(uint64_t nMillis, std::function<void()> fnAction) {
        // The pump asks its pending source again and again, so bDone makes the action run once. It
        // is set before the action runs, because the action may move the clock or pump messages
        // itself. The lambda is mutable because bDone lives inside it.
        platform::ThreadQueue().SetPendingSource(
            [this, nMillis, fnAction = std::move(fnAction), bDone = false](platform::CMessageQueue&) mutable {
                // Compared with >= because a clock that leaps may pass the wanted moment without
                // stopping on it.
                if (!bDone && NowMillis() >= nMillis) {
                    bDone = true;
                    fnAction();
                }
            });
    }

    // From a silent start: a wait ends one time-out after the last byte,
    // here after ten bytes one every half time-out, none of them the prompt.
    void ExpectWaitBoundedBySilence() {
        const uint64_t nFirst = NowMillis();
        EXPECT_EQ(m_serial.WaitForChar('>', 1000), 0);
        EXPECT_EQ(NowMillis(), nFirst + 1001);
        const uint64_t nStart = NowMillis();
        // The bytes come at 500, 1000 and so on up to 5000 ms after nStart. No gap reaches the
        // limit of 1000, so the wait ends 1001 ms after the last byte, at 6001.
        m_line.ArriveSpaced(500, 500, "0123456789");
        EXPECT_EQ(m_serial.WaitForChar('>', 1000), 0);
        EXPECT_EQ(NowMillis(), nStart + 5000 + 1001);
        // Bytes that are not the awaited character are consumed all the same.
        EXPECT_EQ(m_line.PendingInput(), 0u);
    }

    static constexpr platform::WindowId kWindow = 7;

    // The order of these members matters: the clock belongs to the world and the line runs on the
    // clock. Destruction goes the other way, so the CSerial is gone before the line it may still
    // have open.
    CTestWorld m_world;
    platform::CVirtualClock& m_clock = m_world.Clock();
    CScriptedLine m_line{m_clock};
    CSerial m_serial;
};

// ------------------------------------------------------------------ Open

TEST_F(DirectSerialTest, OpenRaisesDtrAndRtsWithoutFlowControlAndKeepsTheDriversOtherFields) {
    // Fields that Open has to set start with the opposite value here, and those it must keep start
    // with unusual ones, so that a missed or an extra assignment shows in the comparison.
    platform::CommState driver;
    driver.bBinary = false;
    driver.bOutxCtsFlow = driver.bOutxDsrFlow = driver.bDsrSensitivity = true;
    driver.bOutX = driver.bInX = driver.bAbortOnError = true;
    driver.nDtrControl = platform::DTR_CONTROL_HANDSHAKE;
    driver.nRtsControl = platform::RTS_CONTROL_TOGGLE;
    driver.bParityCheck = driver.bTxContinueOnXoff = driver.bErrorChar = driver.bNull = true;
    driver.nXonLim = 100;
    driver.nXoffLim = 200;
    driver.chXon = 'q';
    driver.chXoff = 's';
    driver.chError = '?';
    driver.chEof = 0x1A;
    driver.chEvt = '\n';
    m_line.SetDriverState(driver);

    m_serial.SetBaudRate(115200);
    m_serial.SetParity(platform::EVENPARITY);
    m_serial.SetStopBits(platform::TWOSTOPBITS);
    m_serial.SetDataBits(7);
    OpenPort();

    // Starting from a copy of the driver's state makes the test demand that each field not named
    // below, such as the XON limits and the special characters, comes through unchanged.
    platform::CommState expected = driver;
    expected.nBaudRate = 115200;
    expected.nByteSize = 7;
    expected.nParity = platform::EVENPARITY;
    expected.nStopBits = platform::TWOSTOPBITS;
    expected.bBinary = true;
    expected.bOutxCtsFlow = expected.bOutxDsrFlow = expected.bDsrSensitivity = false;
    expected.bOutX = expected.bInX = expected.bAbortOnError = false;
    expected.nDtrControl = platform::DTR_CONTROL_ENABLE;
    expected.nRtsControl = platform::RTS_CONTROL_ENABLE;
    EXPECT_EQ(m_line.State(), expected);
    // The write tests rest on the 128 bytes of output queue, and the 2000 in the time-outs below
    // is the same read limit as kReadLimit.
    EXPECT_EQ(m_line.InQueueSize(), 4096u);
    EXPECT_EQ(m_line.OutQueueSize(), 128u);
    EXPECT_EQ(m_line.Timeouts(), (platform::CommTimeouts{0, 0, 2000, 0, 0}));
}

TEST_F(DirectSerialTest, SettingsApplyAtTheNextOpenAndSurviveClose) {
    OpenPort();
    m_serial.SetBaudRate(19200);
    EXPECT_EQ(m_line.State().nBaudRate, 9600u);  // the open port is left alone
    m_serial.Close();
    EXPECT_FALSE(m_line.IsOpen());
    m_serial.Close();  // a second Close does nothing
    OpenPort();
    EXPECT_EQ(m_line.State().nBaudRate, 19200u);
    EXPECT_EQ(m_serial.GetPortName(), "COM3");
    EXPECT_EQ(m_line.OpenCount(), 2);
}

TEST_F(DirectSerialTest, PortsAreOpenedUnderEitherSpellingOfTheirName) {
    // The second name is the Windows device path, the form that platform requires for ports above
    // COM9.
    for (const char* pszName : {"COM12", "\\\\.\\COM15"}) {
        SCOPED_TRACE(pszName);
        CScriptedLine line(m_clock);
        line.BindAs(pszName);
        CSerial serial;
        serial.SetPortName(pszName);
        EXPECT_EQ(serial.Open(), 1);
        EXPECT_TRUE(line.IsOpen());
    }
}

// Names the step of Open that is made to fail, and whether the port is still held afterwards. It
// is held for each step that comes after the opening itself.
struct OpenFailureCase {
    Operation op;
    bool bPortStaysOpen;
};

// GoogleTest finds this by argument-dependent lookup and prints the case with it instead of
// dumping its bytes.
void PrintTo(const OpenFailureCase& c, std::ostream* pStream) { *pStream << "operation " << static_cast<int>(c.op); }

class DirectSerialOpenFailureTest : public DirectSerialTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(DirectSerialOpenFailureTest, FailingStepGivesZeroAndLeavesThePortForClose) {
    m_line.Fail(GetParam().op, platform::ERROR_GEN_FAILURE);
    // With a byte already waiting, the failing reads below can't be put down to an empty line.
    m_line.ArriveInMillis(0, "x");
    EXPECT_EQ(m_serial.Open(), 0);
    EXPECT_EQ(m_line.IsOpen(), GetParam().bPortStaysOpen);
    // The port never got ready, so nothing goes through it.
    EXPECT_EQ(m_serial.WriteString("A"), 0);
    EXPECT_EQ(m_serial.ReadByte(), -1);
    char chByte = 0;
    EXPECT_EQ(m_serial.ReadExact(&chByte, 1), 0);
    EXPECT_EQ(m_line.Written(), "");
    EXPECT_EQ(m_line.PendingInput(), 1u);
    // No virtual time has passed, so the reads on a port that never got ready failed at once
    // instead of waiting.
    EXPECT_EQ(NowMillis(), 0u);

    m_serial.Close();
    EXPECT_FALSE(m_line.IsOpen());
    EXPECT_EQ(m_serial.Open(), 1);  // the failure was a single one
}

INSTANTIATE_TEST_SUITE_P(Steps, DirectSerialOpenFailureTest,
                         ::testing::Values(OpenFailureCase{Operation::Open, false},
                                           OpenFailureCase{Operation::GetState, true},
                                           OpenFailureCase{Operation::SetState, true},
                                           OpenFailureCase{Operation::SetupQueues, true},
                                           OpenFailureCase{Operation::SetTimeouts, true}));

TEST_F(DirectSerialTest, MissingOrHeldPortFailsWithThePlatformsErrorAndEverythingAfterFailsQuietly) {
    struct Case {
        const char* pszName;
        uint32_t nError;
    };
    // The handle has to live to the end of the test; letting go of it would free COM3 and the
    // second case would no longer find the port busy.
    auto pHeld = m_line.Open();  // another program has COM3
    for (const Case& c : {Case{"COM200", platform::ERROR_FILE_NOT_FOUND}, Case{"COM3", platform::ERROR_BUSY}}) {
        SCOPED_TRACE(c.pszName);
        CSerial serial;
        serial.SetPortName(c.pszName);
        platform::SetLastError(0);
        EXPECT_EQ(serial.Open(), 0);
        EXPECT_EQ(platform::GetLastError(), c.nError);
        EXPECT_EQ(serial.WriteString("CZ\r"), 0);
        EXPECT_EQ(serial.SendBreak(300), 0);
        EXPECT_EQ(serial.ReadByte(), -1);
        // Filled with text so that the check of its first character shows the failed reads leaving
        // an empty string behind.
        char szBuffer[8] = "junk";
        EXPECT_EQ(serial.ReadUntil('\n', szBuffer, 5, 100), -1);
        EXPECT_EQ(serial.ReadLine(szBuffer, sizeof szBuffer), nullptr);
        EXPECT_EQ(szBuffer[0], '\0');
        serial.FlushInput();
        serial.Close();
    }
    EXPECT_EQ(NowMillis(), 0u);
    EXPECT_TRUE(m_line.Breaks().empty());
}

// ---------------------------------------------------------------- writes

TEST_F(DirectSerialTest, AWriteMustLeaveRoomInTheOutputQueue) {
    struct Case {
        size_t nLength;
        int nResult;
    };
    OpenPort();
    // The length must stay below the queue size of 128: 127 bytes go out and 128 are refused. A
    // refused write sends nothing at all rather than the part that would fit.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{127, 127}, Case{128, 0}, Case{300, 0}}) {
        SCOPED_TRACE(c.nLength);
        const std::string strBytes(c.nLength, 'w');
        m_line.ClearWrites();
        EXPECT_EQ(m_serial.WriteString(strBytes), c.nResult);
        // The expected result also serves as a condition: where it is 0, nothing may have reached
        // the line.
        EXPECT_EQ(m_line.Written(), c.nResult ? strBytes : "");
        // 127 bytes take about 132 ms at 9600 baud, so the queue is empty again before WriteBytes
        // is held to the same rule.
        m_clock.AdvanceMillis(1000);  // the line drains
        EXPECT_EQ(m_serial.WriteBytes(strBytes.data(), strBytes.size()), c.nResult);
        m_clock.AdvanceMillis(1000);
    }
}

TEST_F(DirectSerialTest, OutputStillQueuedShrinksTheRoom) {
    OpenPort();
    ASSERT_EQ(m_serial.WriteString(std::string(100, 'a')), 100);  // ~104 ms at 9600 baud
    EXPECT_EQ(m_serial.WriteString(std::string(28, 'b')), 0);     // 128 - 100 = 28: no room for 28
    EXPECT_EQ(m_serial.WriteString(std::string(27, 'c')), 27);
    // 100 and 27 bytes are queued, which leaves one place, and filling the last place is refused.
    EXPECT_EQ(m_serial.WriteString("d"), 0);
    EXPECT_EQ(m_line.Written(), std::string(100, 'a') + std::string(27, 'c'));
    m_clock.AdvanceMillis(50);  // about 48 bytes have left
    const uint32_t nQueued = m_line.OutQueueCount();
    // Bounds instead of one exact number: 127 less about 48 is near 79, and the two writes below
    // compute their sizes from the count actually found.
    ASSERT_GT(nQueued, 70u);
    ASSERT_LT(nQueued, 90u);
    // With 79 bytes queued, for example, 49 more would fill the queue and are refused, while 48
    // are accepted.
    EXPECT_EQ(m_serial.WriteString(std::string(128 - nQueued, 'e')), 0);
    EXPECT_EQ(m_serial.WriteString(std::string(127 - nQueued, 'f')), static_cast<int>(127 - nQueued));
}

TEST_F(DirectSerialTest, WriteFailuresSendNothingAndGiveZero) {
    OpenPort();
    // A write first asks for the queue's status and then writes. Each scripted failure hits once,
    // so the loop covers the two steps separately.
    for (const Operation op : {Operation::GetStatus, Operation::Write}) {
        m_line.Fail(op, platform::ERROR_GEN_FAILURE);
        EXPECT_EQ(m_serial.WriteString("CZ\r"), 0);
    }
    EXPECT_EQ(m_line.Written(), "");
    m_serial.Close();
    EXPECT_EQ(m_serial.WriteString("CZ\r"), 0);  // closed after an open
}

// ------------------------------------------------------------- ReadExact

TEST_F(DirectSerialTest, ReadExactTakesNothingUntilTheWholeCountIsQueued) {
    OpenPort();
    // Three bytes at 10, 20 and 30 ms for a request of four: the read has to wait, then give up.
    m_line.ArriveSpaced(10, 10, "abc");
    // While bytes wait in the queue the pump handles no message, not even a quit.
    AtMillis(100, [] { platform::PostQuitMessage(0); });
    // One place more than is read, and zeroed, so that the four bytes can be compared as a string.
    char szBuffer[5] = {};
    EXPECT_EQ(m_serial.ReadExact(szBuffer, 4), -1);
    EXPECT_EQ(NowMillis(), kReadLimitEnd);
    EXPECT_EQ(m_line.PendingInput(), 3u);  // the time-out consumed nothing
    // The quit is still pending and would stop the next wait, so it is removed first.
    platform::ThreadQueue().Clear();

    m_line.ArriveInMillis(500, "d");
    const uint64_t nStart = NowMillis();
    // The three bytes left by the timed-out call are joined by the fourth. The wait ends the
    // moment the count is complete, after 500 ms.
    EXPECT_EQ(m_serial.ReadExact(szBuffer, 4), 4);
    EXPECT_EQ(NowMillis(), nStart + 500);
    EXPECT_STREQ(szBuffer, "abcd");
    // A request for zero bytes gives 0, the same value that a failing port gives.
    EXPECT_EQ(m_serial.ReadExact(szBuffer, 0), 0);
}

TEST_F(DirectSerialTest, AWaitWhileOwnOutputDrainsStillSeesTheAnswer) {
    OpenPort();
    // The answer comes 50 ms after the write, whose three bytes need about 3 ms to leave, so the
    // wait begins while output is still queued.
    m_line.SetResponder([](CScriptedLine& line, const CScriptedLine::WriteRecord&) { line.ArriveInMillis(50, "D"); });
    ASSERT_EQ(m_serial.WriteString("CZ\r"), 3);
    EXPECT_EQ(m_serial.WaitForChar('D', kReadLimit), 1);
    EXPECT_EQ(NowMillis(), 50u);
}

TEST_F(DirectSerialTest, ReadFailuresGiveZeroOrMinusOne) {
    OpenPort();
    // Enough bytes wait for each read, so the results below come from the scripted failures.
    // ReadExact tells a failure (0) from a time-out (-1), whereas ReadByte gives -1 for either.
    m_line.ArriveInMillis(0, "abcd");
    char szBuffer[4];
    m_line.Fail(Operation::GetStatus, platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(m_serial.ReadExact(szBuffer, 2), 0);
    m_line.Fail(Operation::Read, platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(m_serial.ReadExact(szBuffer, 2), 0);
    m_line.Fail(Operation::GetStatus, platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(m_serial.ReadByte(), -1);
    m_line.Fail(Operation::Read, platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(m_serial.ReadByte(), -1);
    // None of the four failed reads has consumed a byte.
    EXPECT_EQ(m_line.PendingInput(), 4u);
}

// ----------------------------------------------------------- WaitForChar

TEST_F(DirectSerialTest, WaitForCharConsumesUpToAndIncludingTheCharacter) {
    OpenPort();
    // The prompt is the fourth byte and comes at 40 ms; 'x' and 'y' follow at 50 and 60.
    m_line.ArriveSpaced(10, 10, "abc>xy");
    EXPECT_EQ(m_serial.WaitForChar('>', kReadLimit), 1);
    EXPECT_EQ(NowMillis(), 40u);
    // Lets the two later bytes arrive, so that the count shows they were left in the queue.
    m_clock.AdvanceMillis(100);
    EXPECT_EQ(m_line.PendingInput(), 2u);
    EXPECT_EQ(m_serial.ReadByte(), 'x');
}

TEST_F(DirectSerialTest, WaitForCharIsBoundedBySilenceNotByTotalTime) {
    OpenPort();
    ExpectWaitBoundedBySilence();
}

TEST_F(DirectSerialTest, TemporaryReadLimitsArePutBack) {
    OpenPort();
    char szBuffer[8];
    EXPECT_EQ(m_serial.WaitForChar('>', 100), 0);
    EXPECT_EQ(m_serial.ReadUntil('\n', szBuffer, 5, 300), -1);
    // Both waits obey the limits passed to them, 100 and 300, and each ends one millisecond after
    // its own.
    EXPECT_EQ(NowMillis(), 101u + 301u);
    const uint64_t nStart = NowMillis();
    EXPECT_EQ(m_serial.ReadByte(), -1);
    // Had the 300 stayed in force, ReadByte would have ended after 301 ms instead of 2001.
    EXPECT_EQ(NowMillis(), nStart + kReadLimitEnd);
}

// A clock that leaps to each wait's limit ends the waits at the same
// moments as one that steps through every millisecond.
class LeapingSerialTest : public DirectSerialTest {
protected:
    LeapingSerialTest() { m_clock.SetLeapsToLimits(true); }
};

TEST_F(LeapingSerialTest, WaitsEndAtTheSameMomentsAsOnAStepByStepClock) {
    OpenPort();
    // The same expectations as on the stepping clock, run through the shared helper.
    ExpectWaitBoundedBySilence();

    const uint64_t nSecond = NowMillis();
    m_line.ArriveSpaced(10, 10, "abc>xy");
    EXPECT_EQ(m_serial.WaitForChar('>', kReadLimit), 1);
    EXPECT_EQ(NowMillis(), nSecond + 40);
    EXPECT_EQ(m_serial.ReadByte(), 'x');
    EXPECT_EQ(m_serial.ReadByte(), 'y');
    const uint64_t nSilent = NowMillis();
    EXPECT_EQ(m_serial.ReadByte(), -1);
    EXPECT_EQ(NowMillis(), nSilent + kReadLimitEnd);
}

TEST_F(LeapingSerialTest, AMessageDueDuringAWaitIsStillHandledAtItsTime) {
    OpenPort();
    uint64_t nHandledAt = 0;
    platform::ThreadQueue().SetWindowProc(kWindow, [&](const platform::Message& msg) -> intptr_t {
        if (msg.nMessage == platform::WM_TIMER) {
            nHandledAt = NowMillis();
            // A timer goes on firing until it is killed, and a second message would overwrite the
            // recorded time.
            platform::ThreadTimers().Kill(kWindow, msg.wParam);
        }
        return 0;
    });
    // Due at 700 ms, well inside the read limit. A leap straight to the limit would handle it
    // late, at 2001.
    platform::ThreadTimers().Set(kWindow, 1, 700);
    EXPECT_EQ(m_serial.ReadByte(), -1);
    // Handling the message neither ended the wait nor gave it more time.
    EXPECT_EQ(NowMillis(), kReadLimitEnd);
    EXPECT_EQ(nHandledAt, 700u);
}

// ------------------------------------------------------------- ReadUntil

struct ReadUntilCase {
    const char* pszName;
    std::string strInput;
    // Counts the bytes kept without the NUL, so the buffer needs one place more.
    size_t nMaximum;
    // The index of the last byte kept, not a count: "OK" with its line feed gives 2, and -1 means
    // that nothing was kept.
    int nResult;
    std::string strBuffer;  // up to and including the NUL
    size_t nLeftQueued;
    uint64_t nEndMillis;  // after the first byte came at 10 ms, one every ms
};

void PrintTo(const ReadUntilCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class DirectSerialReadUntilTest : public DirectSerialTest, public ::testing::WithParamInterface<ReadUntilCase> {};

TEST_P(DirectSerialReadUntilTest, KeepsBytesUpToTheTerminatorOrTheMaximum) {
    const ReadUntilCase& c = GetParam();
    OpenPort();
    m_line.ArriveSpaced(10, 1, c.strInput);
    constexpr char kGuard = '#';
    // Room for the maximum, the NUL and eight guard bytes that have to stay untouched.
    std::vector<char> vecBuffer(c.nMaximum + 1 + 8, kGuard);
    EXPECT_EQ(m_serial.ReadUntil('\n', vecBuffer.data(), c.nMaximum, 4000), c.nResult);
    EXPECT_EQ(NowMillis(), c.nEndMillis);
    m_clock.AdvanceMillis(100);
    EXPECT_EQ(m_line.PendingInput(), c.nLeftQueued);
    // Compared by length because the expected text includes its NUL. For the silent case it is
    // empty, so nothing is compared.
    EXPECT_EQ(std::string(vecBuffer.data(), c.strBuffer.size()), c.strBuffer);
    for (size_t i = c.nMaximum + 1; i < vecBuffer.size(); ++i) {
        ASSERT_EQ(vecBuffer[i], kGuard) << "written past the buffer at " << i;
    }
}

const std::string k30Bytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

// The end times follow from the first byte at 10 ms and one more each millisecond. "AB" ends at 11
// and its silence 4001 ms later. The two NUL bytes take up 11 and 12, so that line feed comes at
// 14. The 26th byte, which ends a read with a maximum of 25, comes at 35.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectSerialReadUntilTest,
    ::testing::Values(ReadUntilCase{"Terminator", "OK\n", 25, 2, std::string("OK\n\0", 4), 0, 12},
                      ReadUntilCase{"TerminatorLeavesTheRest", "OK\nMORE", 25, 2, std::string("OK\n\0", 4), 4, 12},
                      ReadUntilCase{"Silence", "", 25, -1, "", 0, 4001},
                      ReadUntilCase{"TimeOutAfterSomeBytes", "AB", 25, 1, std::string("AB\0", 3), 0, 11 + 4001},
                      ReadUntilCase{"NulBytesAreNotKept", std::string("A\0\0B\n", 5), 25, 2, std::string("AB\n\0", 4),
                                    0, 14},
                      // 25 kept, the 26th consumed and dropped under the NUL, 4 left queued.
                      ReadUntilCase{"Maximum", k30Bytes, 25, 24, k30Bytes.substr(0, 25) + std::string(1, '\0'), 4, 35},
                      ReadUntilCase{"TerminatorAtTheMaximumIsDropped", std::string(25, 'x') + "\n", 25, 24,
                                    std::string(25, 'x') + std::string(1, '\0'), 0, 35}),
    [](const auto& row) { return std::string(row.param.pszName); });

// -------------------------------------------------------------- ReadLine

TEST_F(DirectSerialTest, ReadLineGivesEachLineOfCrLfTerminatedText) {
    OpenPort();
    // A line ends at its carriage return, and the call for the next line skips the line feed left
    // behind. Two line ends in a row therefore give an empty line.
    m_line.ArriveSpaced(10, 1, "ABC\r\nDEF\r\n\r\nGHI\r\n");
    char szLine[64];
    for (const char* pszExpected : {"ABC", "DEF", "", "GHI"}) {
        ASSERT_EQ(m_serial.ReadLine(szLine, sizeof szLine), szLine);
        EXPECT_STREQ(szLine, pszExpected);
    }
    m_clock.AdvanceMillis(10);
    EXPECT_EQ(m_line.PendingInput(), 1u);  // the last line feed waits for the next call
}

TEST_F(DirectSerialTest, ReadLineStartingAtACarriageReturnKeepsIt) {
    OpenPort();
    m_line.ArriveInMillis(10, "\r\n");
    char szLine[16];
    ASSERT_EQ(m_serial.ReadLine(szLine, sizeof szLine), szLine);
    // A carriage return in first place is taken as text, and the line feed then ends the line.
    EXPECT_STREQ(szLine, "\r");
}

TEST_F(DirectSerialTest, SilenceInsideALineLeavesWhatCameBeforeIt) {
    OpenPort();
    m_line.ArriveInMillis(10, ">");
    // Filled beforehand to show that the timed-out call still ends its partial text with a NUL,
    // though it returns nullptr.
    char szLine[16] = "stale text";
    EXPECT_EQ(m_serial.ReadLine(szLine, sizeof szLine), nullptr);
    EXPECT_STREQ(szLine, ">");
    EXPECT_EQ(NowMillis(), 10u + kReadLimitEnd);

    // A silent start costs one read limit, then the line is read as usual.
    m_line.ArriveInMillis(3000, "OK\r\n");
    const uint64_t nStart = NowMillis();
    ASSERT_EQ(m_serial.ReadLine(szLine, sizeof szLine), szLine);
    EXPECT_STREQ(szLine, "OK");
    EXPECT_EQ(NowMillis(), nStart + 3000);
}

TEST_F(DirectSerialTest, AnOverlongLineIsCutAndItsRestDropped) {
    struct Case {
        size_t nSize;
        const char* pszFirst;
    };
    OpenPort();
    // The size includes the NUL: 8 keeps seven letters, 2 keeps one, and 1 leaves just the NUL.
    for (const Case& c : {Case{8, "ABCDEFG"}, Case{2, "A"}, Case{1, ""}}) {
        SCOPED_TRACE(c.nSize);
        m_line.ArriveInMillis(10, "ABCDEFGHIJKL\r\nNEXT\r\n");
        constexpr char kGuard = '#';
        std::vector<char> vecBuffer(c.nSize + 8, kGuard);
        ASSERT_EQ(m_serial.ReadLine(vecBuffer.data(), c.nSize), vecBuffer.data());
        EXPECT_STREQ(vecBuffer.data(), c.pszFirst);
        for (size_t i = c.nSize; i < vecBuffer.size(); ++i) {
            ASSERT_EQ(vecBuffer[i], kGuard) << "written past the buffer at " << i;
        }
        // The letters cut off must not turn up as a line of their own, so the next call has to
        // give the following line.
        char szNext[16];
        ASSERT_EQ(m_serial.ReadLine(szNext, sizeof szNext), szNext);
        EXPECT_STREQ(szNext, "NEXT");
        // Removes the line feed that ReadLine left, so that the next case starts from an empty
        // line.
        m_serial.FlushInput();
    }
    char szUnused[4];
    // A size of 0 has no room even for the NUL, so the call is refused.
    EXPECT_EQ(m_serial.ReadLine(szUnused, 0), nullptr);
}

// ---------------------------------------------------------- FlushInput

TEST_F(DirectSerialTest, FlushInputReturnsOneReadLimitAfterTheLastByte) {
    OpenPort();
    m_line.ArriveSpaced(100, 700, "abcd");  // the last at 2200 ms
    m_serial.FlushInput();
    // The gaps of 700 ms stay below the limit, so the flush goes on past each byte and ends at
    // 4201.
    EXPECT_EQ(NowMillis(), 2200 + kReadLimitEnd);
    EXPECT_EQ(m_line.PendingInput(), 0u);
    EXPECT_EQ(m_line.FutureInput(), 0u);

    m_serial.Close();
    const uint64_t nStart = NowMillis();
    // On a closed port the flush returns without waiting.
    m_serial.FlushInput();
    EXPECT_EQ(NowMillis(), nStart);
}

// ------------------------------------------------------------- deadlines

// A line that sends a byte every 900 ms never falls silent for a read limit:
// each read of more than one byte ends by its deadline instead, twice its
// limit (the wait for the answer, the silence that ends it) plus its longest
// answer at 9600 baud, and says so.
struct TrickleCase {
    const char* pszName;
    const char* pszTrickle;
    std::function<int(CSerial&)> fnRead;
    int nResult;
    // The longest answer that the read allows for, in characters; it sets how much sending time is
    // added to the deadline.
    uint64_t nLongestChars;
};

void PrintTo(const TrickleCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// Each row calls one read and turns its outcome into an int. ReadUntil gets bytes at 900, 1800,
// 2700 and 3600 ms. Its deadline is 4000 ms plus about 67 for 64 characters at 9600 baud, so the
// byte due at 4500 comes too late and the result is index 3.
const TrickleCase kTrickleCases[] = {
    {"WaitForChar", "A", [](CSerial& serial) { return serial.WaitForChar('>', kReadLimit); }, 0, 4096},
    {"ReadUntil", "A",
     [](CSerial& serial) {
         char szBuffer[64];
         return serial.ReadUntil('>', szBuffer, sizeof szBuffer - 1, kReadLimit);
     },
     // What came is kept: four bytes before the deadline, the last index 3.
     3, 64},
    {"ReadLineOfLetters", "A",
     [](CSerial& serial) {
         char szLine[80];
         return serial.ReadLine(szLine, sizeof szLine) == nullptr ? 0 : 1;
     },
     0, 80},
    {"FlushInput", "\r\n",
     [](CSerial& serial) {
         serial.FlushInput();
         return 0;
     },
     0, 4096},
};

class DirectSerialTrickleTest : public DirectSerialTest, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(DirectSerialTrickleTest, AReadEndsByItsDeadlineOnALineThatNeverFallsSilent) {
    const TrickleCase& c = GetParam();
    OpenPort();
    std::string strTrickle;
    // At 900 ms a byte, 200 rounds last at least 180 s, far longer than the latest deadline, so
    // the line can't run dry first.
    for (int i = 0; i < 200; ++i) {
        strTrickle += c.pszTrickle;
    }
    m_line.ArriveSpaced(900, 900, strTrickle);
    // One millisecond is added because a deadline, like a limit, has passed only once more than
    // its time is over.
    const uint64_t nDeadline = platform::ExchangeDeadlineMillis(2 * kReadLimit, c.nLongestChars, 9600) + 1;
    EXPECT_EQ(c.fnRead(m_serial), c.nResult);
    EXPECT_EQ(NowMillis(), nDeadline);
    EXPECT_TRUE(m_serial.DeadlinePassed());
    EXPECT_GT(m_line.FutureInput(), 0u) << "the trickle goes on after the read";
}

INSTANTIATE_TEST_SUITE_P(Reads, DirectSerialTrickleTest, ::testing::ValuesIn(kTrickleCases),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(DirectSerialTest, AReadThatEndsBySilenceHasNotPassedItsDeadline) {
    OpenPort();
    // Bytes at 100, 2000 and 3900 ms. Silence ends the wait at 5901, ahead of a deadline of about
    // 8267 for 4096 characters.
    m_line.ArriveSpaced(100, 1900, "abc");
    EXPECT_EQ(m_serial.WaitForChar('>', kReadLimit), 0);
    EXPECT_EQ(NowMillis(), 100 + 2 * 1900 + kReadLimitEnd);
    EXPECT_FALSE(m_serial.DeadlinePassed());
}

// ------------------------------------------------------------- SendBreak

TEST_F(DirectSerialTest, SendBreakPurgesInputThenHoldsTheBreakWithoutDispatching) {
    OpenPort();
    m_line.ArriveInMillis(0, "stale");
    bool bDispatched = false;
    platform::ThreadQueue().SetWindowProc(kWindow, [&](const platform::Message&) {
        bDispatched = true;
        return intptr_t{0};
    });
    // Posted before the break, so a SendBreak that ran the message pump while holding the line
    // would dispatch it.
    platform::PostMessage(kWindow, platform::WM_USER);
    // Brings the stale bytes into the queue and puts the start of the break at 5000 microseconds,
    // where the record below expects it.
    m_clock.AdvanceMillis(5);

    EXPECT_EQ(m_serial.SendBreak(300), 1);
    EXPECT_EQ(m_line.PurgeCount(), 1);
    EXPECT_EQ(m_line.PendingInput(), 0u);
    ASSERT_EQ(m_line.Breaks().size(), 1u);
    EXPECT_EQ(m_line.Breaks()[0].nStartMicros, 5'000u);
    EXPECT_EQ(m_line.Breaks()[0].nLengthMicros, 300'000u);
    EXPECT_FALSE(m_line.IsBreakOn());
    EXPECT_FALSE(bDispatched);

    m_serial.Close();
    // A closed port refuses, and no second break is recorded.
    EXPECT_EQ(m_serial.SendBreak(300), 0);
    EXPECT_EQ(m_line.Breaks().size(), 1u);
}

struct BreakFailureCase {
    Operation op;
    int nResult;
    // The breaks that the line has recorded by then: none if the purge or the setting fails, one
    // if just the clearing does.
    size_t nBreaks;
    const char* pszTrace;
};

void PrintTo(const BreakFailureCase& c, std::ostream* pStream) { *pStream << c.pszTrace; }

class DirectSerialBreakFailureTest : public DirectSerialTest, public ::testing::WithParamInterface<BreakFailureCase> {
protected:
    // Runs after a failed assertion too, so no trace file is left behind.
    ~DirectSerialBreakFailureTest() override {
        platform::SetTraceFile("");
        std::remove(m_strTracePath.c_str());
    }
    // Of this process alone: the cases run side by side.
    std::string m_strTracePath = ::testing::TempDir() + "serial_break_trace_" + std::to_string(::getpid()) + ".txt";
};

TEST_P(DirectSerialBreakFailureTest, EachFailureTracesItsText) {
    const BreakFailureCase& c = GetParam();
    // Clears away a file of the same name, since its text would get into the exact comparison
    // below.
    std::remove(m_strTracePath.c_str());
    platform::SetTraceFile(m_strTracePath);
    OpenPort();
    // The same number has to appear in the trace, written with eight hex digits as 0x0000001F.
    m_line.Fail(c.op, 0x1F);
    EXPECT_EQ(m_serial.SendBreak(300), c.nResult);
    EXPECT_EQ(m_line.Breaks().size(), c.nBreaks);
    platform::SetTraceFile("");
    std::ifstream file(m_strTracePath);
    std::stringstream trace;
    trace << file.rdbuf();
    EXPECT_EQ(trace.str(), c.pszTrace);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DirectSerialBreakFailureTest,
    ::testing::Values(BreakFailureCase{Operation::Purge, 0, 0,
                                       "CSerial::SendBreak: Can't purge the communications;  Error=0x0000001F!\n"},
                      BreakFailureCase{Operation::SetBreak, 0, 0,
                                       "CSerial::SendBreak: Can't send a break;  Error=0x0000001F!\n"},
                      // The break was sent; the line is left to the next Close.
                      BreakFailureCase{Operation::ClearBreak, 1, 1,
                                       "CSerial::SendBreak: Can't clear the break signal;  Error=0x0000001F!\n"}));

// ----------------------------------------------------- waits and messages

struct StoppedWaitCase {
    const char* pszName;
    std::function<int(CSerial&)> fnRead;
    // What the stopped read returns. ReadExact has a value of its own for it, -2, whereas ReadByte
    // gives the -1 it also gives on a time-out.
    int nResult;
};

void PrintTo(const StoppedWaitCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class DirectSerialStoppedWaitTest : public DirectSerialTest, public ::testing::WithParamInterface<StoppedWaitCase> {
protected:
    // Two bytes come first, so each read is already under way when it is stopped.
    void SetUp() override {
        // The opening is done in SetUp and not in a constructor, as its ASSERT calls for.
        OpenPort();
        m_line.ArriveInMillis(10, "ab");
    }
};

TEST_P(DirectSerialStoppedWaitTest, QuitDuringAWaitStopsItAndStaysQueued) {
    // At 500 ms the limit, counted from the bytes at 10 ms, is far off, so an end at exactly 500
    // can come from the quit alone.
    AtMillis(500, [] { platform::PostQuitMessage(0); });
    EXPECT_EQ(GetParam().fnRead(m_serial), GetParam().nResult);
    EXPECT_EQ(NowMillis(), 500u);
    platform::Message msg;
    // The wait notices the quit without taking it, which leaves it for the message loop further
    // out to end on.
    ASSERT_TRUE(platform::PeekMessage(msg, platform::PeekMode::NoRemove));
    EXPECT_EQ(msg.nMessage, platform::WM_QUIT);
}

TEST_P(DirectSerialStoppedWaitTest, APortFailingWhileMessagesAreDispatchedStopsTheWait) {
    platform::ThreadQueue().SetWindowProc(kWindow, [this](const platform::Message&) {
        // The handler runs inside the wait. The single failure it sets up is met by the read's
        // next look at the port, so the result is the same as for a quit.
        m_line.Fail(Operation::GetStatus, platform::ERROR_GEN_FAILURE);
        return intptr_t{0};
    });
    AtMillis(300, [] { platform::PostMessage(kWindow, platform::WM_USER); });
    EXPECT_EQ(GetParam().fnRead(m_serial), GetParam().nResult);
    EXPECT_EQ(NowMillis(), 300u);
}

TEST_P(DirectSerialStoppedWaitTest, AStopOfTheRunEndsTheWaitAsTheQuitMessageWould) {
    platform::SetWaitStopper([this] { return NowMillis() >= 400; });
    EXPECT_EQ(GetParam().fnRead(m_serial), GetParam().nResult);
    // Taken out before the test ends, because the stopper refers to this fixture.
    platform::SetWaitStopper({});
    EXPECT_EQ(NowMillis(), 400u);
    // Nothing was posted: the quit message is the application's own.
    platform::Message msg;
    EXPECT_FALSE(platform::PeekMessage(msg, platform::PeekMode::NoRemove));
}

// The second ReadExact asks for four bytes after "ab" is gone, and the third ReadByte finds the
// queue empty, so these are the calls that get stopped. ReadUntil has kept "ab" by then and gives
// index 1.
INSTANTIATE_TEST_SUITE_P(Reads, DirectSerialStoppedWaitTest,
                         ::testing::Values(StoppedWaitCase{"ReadExact",
                                                           [](CSerial& serial) {
                                                               char szBuffer[4];
                                                               serial.ReadExact(szBuffer, 2);
                                                               return serial.ReadExact(szBuffer, 4);
                                                           },
                                                           -2},
                                           StoppedWaitCase{
                                               "WaitForChar",
                                               [](CSerial& serial) { return serial.WaitForChar('>', kReadLimit); }, 0},
                                           StoppedWaitCase{"ReadUntil",
                                                           [](CSerial& serial) {
                                                               char szBuffer[8];
                                                               return serial.ReadUntil('\n', szBuffer, 5, kReadLimit);
                                                           },
                                                           1},
                                           StoppedWaitCase{"ReadByte",
                                                           [](CSerial& serial) {
                                                               serial.ReadByte();
                                                               serial.ReadByte();
                                                               return serial.ReadByte();
                                                           },
                                                           -1}),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(DirectSerialTest, WindowMessagesPostedDuringAWaitAreDispatched) {
    OpenPort();
    std::vector<uint64_t> vecDispatchedAt;
    platform::ThreadQueue().SetWindowProc(kWindow, [&](const platform::Message& msg) {
        EXPECT_EQ(msg.nMessage, platform::WM_USER + 100);
        vecDispatchedAt.push_back(NowMillis());
        return intptr_t{0};
    });
    AtMillis(300, [] { platform::PostMessage(kWindow, platform::WM_USER + 100); });
    m_line.ArriveInMillis(1000, ">");
    EXPECT_EQ(m_serial.WaitForChar('>', kReadLimit), 1);
    // Dispatched once, at the moment of posting and not at the end of the wait, which goes on
    // until the prompt at 1000 ms.
    EXPECT_EQ(vecDispatchedAt, std::vector<uint64_t>{300});
    EXPECT_EQ(NowMillis(), 1000u);
    platform::Message msg;
    // The queue is empty, so the message was removed when it was dispatched.
    EXPECT_FALSE(platform::PeekMessage(msg, platform::PeekMode::NoRemove));
}

// ------------------------------------------------------------ late wakes

// The process stood still from 50 ms to 5050 ms (not scheduled, or a slow
// message handler), far past the read limit. What arrived meanwhile came in
// time and is read; what had not come by then is not waited for.
struct LateWakeCase {
    const char* pszName;
    // Either 100 ms, during the standstill, or 6000 ms, after the process has woken at 5050.
    uint64_t nArriveMillis;
    std::function<int(CSerial&)> fnRead;
    int nResult;
};

void PrintTo(const LateWakeCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class DirectSerialLateWakeTest : public DirectSerialTest, public ::testing::WithParamInterface<LateWakeCase> {};

constexpr uint64_t kStandStillFrom = 50;
constexpr uint64_t kStandStillMillis = 5000;

TEST_P(DirectSerialLateWakeTest, WhatCameWhileTheProcessStoodStillIsReadAndTheLimitStillHolds) {
    OpenPort();
    m_line.ArriveInMillis(GetParam().nArriveMillis, "xy>");
    // Moving the clock from inside the pump acts like a handler that takes 5000 ms: the waiting
    // read gets control back at 5050, long after its limit of 2000.
    AtMillis(kStandStillFrom, [this] { m_clock.AdvanceMillis(kStandStillMillis); });
    EXPECT_EQ(GetParam().fnRead(m_serial), GetParam().nResult);
    // One look after waking, without a further wait.
    EXPECT_LE(NowMillis(), kStandStillFrom + kStandStillMillis + 1);
}

const auto fnReadByte = [](CSerial& serial) { return serial.ReadByte(); };
const auto fnReadExact = [](CSerial& serial) {
    char szBuffer[4] = {};
    return serial.ReadExact(szBuffer, 3);
};
const auto fnWaitForChar = [](CSerial& serial) { return serial.WaitForChar('>', kReadLimit); };

// Each read appears twice. The bytes of 100 ms are found on waking although the limit is over;
// those of 6000 ms would need a further wait, so the read gives its time-out result.
INSTANTIATE_TEST_SUITE_P(Reads, DirectSerialLateWakeTest,
                         ::testing::Values(LateWakeCase{"ReadByteTakesWhatCameInTime", 100, fnReadByte, 'x'},
                                           LateWakeCase{"ReadExactTakesTheWholeCount", 100, fnReadExact, 3},
                                           LateWakeCase{"WaitForCharFindsThePrompt", 100, fnWaitForChar, 1},
                                           LateWakeCase{"ReadByteDoesNotWaitForALaterByte", 6000, fnReadByte, -1},
                                           LateWakeCase{"ReadExactDoesNotWaitForALaterCount", 6000, fnReadExact, -1},
                                           LateWakeCase{"WaitForCharDoesNotWaitForALaterPrompt", 6000, fnWaitForChar,
                                                        0}),
                         [](const auto& row) { return std::string(row.param.pszName); });

// ------------------------------------------------------ what a read awaits

// A port is told what ends the read that waits on it, so one whose bytes
// are events of the clock need not wake for those before; and that nothing
// is awaited once the read is over.
struct AwaitedCase {
    const char* pszName;
    std::function<void(CSerial&)> fnRead;
    // The characters that end the read; empty where the count alone does.
    std::string strEndings;
    // The number of bytes that ends the read, or UINT32_MAX where no count does.
    uint32_t nCount;
};

void PrintTo(const AwaitedCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class DirectSerialAwaitedTest : public DirectSerialTest, public ::testing::WithParamInterface<AwaitedCase> {};

TEST_P(DirectSerialAwaitedTest, TheWaitingReadTellsItsPortWhatEndsIt) {
    OpenPort();
    // The bytes come after 100 ms, so each read really has to wait and tell its port. They include
    // each ending character used in the table.
    m_line.ArriveInMillis(100, "ab\r\n>");
    GetParam().fnRead(m_serial);
    const std::vector<platform::AwaitedInput>& vecAwaited = m_line.Awaited();
    ASSERT_GE(vecAwaited.size(), 2u);
    platform::AwaitedInput expected;
    for (const char ch : GetParam().strEndings) {
        // The cast keeps a char with its top bit set from becoming a negative number, and so a
        // huge index.
        expected.setEnding.set(static_cast<uint8_t>(ch));
    }
    expected.nCount = GetParam().nCount;
    // The first entry is what the read announced when it began to wait. The last is a default
    // value, which says that nothing is awaited any more.
    EXPECT_EQ(vecAwaited.front(), expected);
    EXPECT_EQ(vecAwaited.back(), platform::AwaitedInput{});
}

// ReadUntil with a maximum of 6 announces 7, since it consumes one byte beyond the maximum before
// it stops.
INSTANTIATE_TEST_SUITE_P(Reads, DirectSerialAwaitedTest,
                         ::testing::Values(AwaitedCase{"WaitForCharTheCharacter",
                                                       [](CSerial& s) { s.WaitForChar('>', kReadLimit); }, ">",
                                                       UINT32_MAX},
                                           AwaitedCase{"ReadUntilItsTerminatorOrTheByteAfterItsMaximum",
                                                       [](CSerial& s) {
                                                           char szBuffer[8] = {};
                                                           s.ReadUntil('\n', szBuffer, 6, kReadLimit);
                                                       },
                                                       "\n", 7},
                                           AwaitedCase{"ReadLineEitherLineEnd",
                                                       [](CSerial& s) {
                                                           char szLine[16] = {};
                                                           s.ReadLine(szLine, sizeof szLine);
                                                       },
                                                       "\r\n", UINT32_MAX},
                                           AwaitedCase{"ReadExactItsCount",
                                                       [](CSerial& s) {
                                                           char szBuffer[4] = {};
                                                           s.ReadExact(szBuffer, 3);
                                                       },
                                                       "", 3},
                                           AwaitedCase{"ReadByteAnyByte", [](CSerial& s) { s.ReadByte(); }, "", 1}),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(DirectSerialTest, AReadAfterALineIsToldItAwaitsAnyByte) {
    OpenPort();
    m_line.ArriveInMillis(100, "ab\r\n");
    m_line.ArriveInMillis(200, ">");
    char szLine[16] = {};
    ASSERT_NE(m_serial.ReadLine(szLine, sizeof szLine), nullptr);
    const size_t nAfterLine = m_line.Awaited().size();
    // This is the line feed that ReadLine left in the queue behind its carriage return.
    EXPECT_EQ(m_serial.ReadByte(), '\n');
    EXPECT_EQ(m_serial.ReadByte(), '>');
    // The two ReadByte calls add two entries. The first is a default value, so the line ends that
    // ReadLine awaited are no longer announced.
    ASSERT_EQ(m_line.Awaited().size(), nAfterLine + 2);
    EXPECT_EQ(m_line.Awaited()[nAfterLine], platform::AwaitedInput{});
}

// ---------------------------------------------------------- tick wrap

class DirectSerialWrapTest : public DirectSerialTest {
protected:
    // Starts 500 ticks below the largest 32-bit value, so the count returns to 0 after 501 ms, in
    // the middle of a read limit.
    DirectSerialWrapTest() : DirectSerialTest(0xFFFFFFFFu - 500) {}
};

TEST_F(DirectSerialWrapTest, ATimeOutSpanningTheWrapComesAfterTheReadLimit) {
    OpenPort();
    char szBuffer[2];
    EXPECT_EQ(m_serial.ReadExact(szBuffer, 1), -1);
    EXPECT_EQ(NowMillis(), kReadLimitEnd);
    // After 2001 ms the count stands at 1500. A wait that compared plain tick values instead of
    // their difference would go wrong here.
    EXPECT_LT(platform::GetTickCount(), kReadLimit);  // the tick count has wrapped
}

TEST_F(DirectSerialWrapTest, AByteArrivingAfterTheWrapEndsTheWait) {
    OpenPort();
    // The prompt comes at a tick count of 999, past the wrap but still within the limit of 2000
    // ms.
    m_line.ArriveInMillis(1500, "x>");
    EXPECT_EQ(m_serial.WaitForChar('>', kReadLimit), 1);
    EXPECT_EQ(NowMillis(), 1500u);
}

}  // namespace
