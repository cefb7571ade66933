/*
 * Checks the device layer from the bottom up: the inert base device with its error code and
 * one-byte push-back, the recursive error lock, and the serial device on a scripted COM1. The
 * serial tests put bytes on the line, move the virtual clock until they have arrived, and then
 * read them through the device. A device keeps its error code across later calls until it is taken
 * or overwritten, so many tests clear it between steps to tell which call set it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "devio_fixture.h"
#include "platform/last_error.h"
#include "serial/io_serial.h"
#include "serial/serial_vdsc.h"
#include "serial/tern_io.h"

namespace {

using platform::CScriptedLine;

// ---- base device

TEST(TernIOTest, InertDeviceRefusesEverythingAndSaysItIsNotOpen) {
    // The base class refuses Open and Write by returning 0 alone; Read and UnRead also record that
    // the device is not open.
    CTernIO device;
    uint8_t nByte = 0;
    EXPECT_EQ(device.Open(SerialOpenParams()), 0);
    EXPECT_EQ(device.IsOpen(), 0);
    EXPECT_EQ(device.Write("x", 1), 0);
    EXPECT_EQ(device.GetError(), 0u);

    // Not being open is reported before the negative count.
    EXPECT_EQ(device.Read(&nByte, -1), 0);
    EXPECT_EQ(device.GetError(), TERNIO_ERR_NOT_OPEN);
    EXPECT_EQ(device.GetErrorText(), "An attempt was made to use the device when is was not open.");
    // Clears the code left by Read, so that the one taken below can only come from UnRead.
    device.SetError(0);
    EXPECT_EQ(device.UnRead('a'), 0);
    EXPECT_EQ(device.TakeError(), TERNIO_ERR_NOT_OPEN);
    EXPECT_EQ(device.GetError(), 0u);
    EXPECT_EQ(device.Close(0), 0);
}

struct TextCase {
    uint32_t nCode;
    const char* pszText;
};

class TernIOTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TernIOTextTest, OwnCodesAreLookedUpInTheBaseTable) {
    CTernIO device;
    device.SetError(GetParam().nCode);
    EXPECT_EQ(device.GetErrorText(), GetParam().pszText);
    EXPECT_EQ(device.GetError(), GetParam().nCode);  // looking does not clear
}

// The first six codes have rows of their own. 0x7F000006 is the first one past them and gets the
// fallback text, which differs from the row of 0x7F000002 by lacking the "Bug alert!" prefix.
INSTANTIATE_TEST_SUITE_P(
    Codes, TernIOTextTest,
    ::testing::Values(TextCase{0x7F000000, "Bug alert! An unimplemented base class function was called."},
                      TextCase{0x7F000001, "Bug alert! The device ptr contains a bad address."},
                      TextCase{0x7F000002, "Bug alert! Unrecognized error code."},
                      TextCase{0x7F000003, "An attempt was made to read a negative number of bytes."},
                      TextCase{0x7F000004, "An attempt was made to UnRead too much data."},
                      TextCase{0x7F000005, "An attempt was made to use the device when is was not open."},
                      TextCase{0x7F000006, "Unrecognized error code"}, TextCase{0x7F00FFFF, "Unrecognized error code"},
                      TextCase{0xFFFFFFFF, "Unrecognized error code"}));

// GetErrorText gives a code of 0 the system's text although the table has a row for it; that row
// is reached through LookupErrorText alone.
TEST(TernIOTest, PlatformCodesGetTheSystemTextAndTheTableRowForZeroOnlyByLookup) {
    CTernIO device;
    EXPECT_EQ(device.GetErrorText(), platform::SystemMessageText(0));
    EXPECT_EQ(device.LookupErrorText(g_ternIOErrorTexts), "No error. Normal operation.");
    device.SetError(platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(device.GetErrorText(), platform::SystemMessageText(platform::ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(device.LookupErrorText(g_ternIOErrorTexts), "Unrecognized error code");
    // The serial driver's codes mean nothing to the base device.
    device.SetError(SVDSC_ERR_NO_ROOM);
    EXPECT_EQ(device.LookupErrorText(g_ternIOErrorTexts), "Unrecognized error code");
}

TEST(TernIOTest, ErrorCodeIsSetOnlyAsEachOperationSays) {
    CTernIO device;
    // The first error wins here: 5 is stored into an empty code, while 7 is refused with 0 and
    // leaves the 5 in place.
    EXPECT_EQ(device.SetErrorIfNone(5), 1);
    EXPECT_EQ(device.GetError(), 5u);
    EXPECT_EQ(device.SetErrorIfNone(7), 0);
    EXPECT_EQ(device.GetError(), 5u);

    // A last error of 0 leaves the recorded 5 alone, but a real one replaces it, unlike
    // SetErrorIfNone.
    platform::SetLastError(0);
    device.SetErrorFromLastError();
    EXPECT_EQ(device.GetError(), 5u);
    platform::SetLastError(platform::ERROR_ACCESS_DENIED);
    device.SetErrorFromLastError();
    EXPECT_EQ(device.GetError(), platform::ERROR_ACCESS_DENIED);
    platform::SetLastError(0);

    EXPECT_EQ(device.GetAndClearError(), platform::ERROR_ACCESS_DENIED);
    EXPECT_EQ(device.GetError(), 0u);
}

// A device that claims to be open: the base operations must ask through the
// virtual table, so this alone makes push-back usable.
class COpenTernIO : public CTernIO {
public:
    int IsOpen() override { return 1; }
};

TEST(TernIOTest, OverriddenIsOpenEnablesPushBackOfOneByte) {
    COpenTernIO device;
    uint8_t szBuffer[4] = {};
    // An open base device with nothing pushed back reads zero bytes, and that is no error.
    EXPECT_EQ(device.Read(szBuffer, 4), 0);
    EXPECT_EQ(device.GetError(), 0u);

    EXPECT_EQ(device.UnRead('q'), 1);
    // The second byte is refused and does not replace the first, as the later read of 'q' shows.
    EXPECT_EQ(device.UnRead('r'), 0);
    EXPECT_EQ(device.TakeError(), TERNIO_ERR_UNREAD_OVERFLOW);

    // The refused negative count leaves the pushed-back byte where it is for the ReadChar that
    // follows.
    EXPECT_EQ(device.Read(szBuffer, -2), 0);
    EXPECT_EQ(device.TakeError(), TERNIO_ERR_NEGATIVE_READ);
    EXPECT_EQ(device.ReadChar(szBuffer), 1);
    EXPECT_EQ(szBuffer[0], 'q');
    EXPECT_EQ(device.Read(szBuffer, 4), 0);
    EXPECT_EQ(device.UnRead('s'), 1);  // room again once the byte was read
    EXPECT_EQ(device.GetError(), 0u);
}

// ---- error lock

TEST(ErrorLockTest, RecursesForTheOwnerAndIgnoresReleasesOfOtherThreads) {
    CErrorLock lock;
    lock.Acquire();
    lock.Acquire();
    EXPECT_EQ(lock.RecursionCount(), 2);
    lock.Release();
    EXPECT_TRUE(lock.IsHeldByCurrentThread());

    // Starts as true so that the check for false proves the other thread really wrote its answer.
    bool bOtherSawItsOwn = true;
    std::thread other([&] {
        // The owner still holds one level. Had either of these releases counted, the lock would be
        // free and the checks after the join would fail.
        lock.Release();
        lock.Release();
        bOtherSawItsOwn = lock.IsHeldByCurrentThread();
    });
    // Joining first makes it correct to read the plain bool without further synchronization.
    other.join();
    EXPECT_FALSE(bOtherSawItsOwn);
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    EXPECT_EQ(lock.RecursionCount(), 1);

    lock.Release();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    // Free now: another thread gets it and gives it back.
    std::thread taker([&] {
        lock.Acquire();
        bOtherSawItsOwn = lock.IsHeldByCurrentThread();
        lock.Release();
    });
    taker.join();
    EXPECT_TRUE(bOtherSawItsOwn);
    // The count starts again at 1, so nothing is left over from the earlier owners.
    lock.Acquire();
    EXPECT_EQ(lock.RecursionCount(), 1);
    lock.Release();
}

// ---- serial device

class IOSerialTest : public DeviceIoFixture {
protected:
    // Being a member of the derived class, the device is destroyed before the fixture's line, so
    // its port can still be closed on a living line.
    CIOSerial m_device;
};

TEST_F(IOSerialTest, OpenReadWriteCloseOnAWorkingLine) {
    ASSERT_EQ(m_device.Open(Params()), 1);
    EXPECT_EQ(m_device.IsOpen(), 1);
    EXPECT_TRUE(m_line.IsOpen());
    // The bytes can be read only once the virtual clock has reached their time, hence the advance
    // by the same 5 ms.
    m_line.ArriveInMillis(5, "OK>");
    m_clock.AdvanceMillis(5);

    // Reading byte by byte ends on the first call that finds the line empty; that call gives 0 and
    // sets no error, as the check of GetError below shows.
    char chByte = 0;
    std::string strRead;
    while (m_device.Read(&chByte, 1) == 1) strRead += chByte;
    EXPECT_EQ(strRead, "OK>");
    EXPECT_EQ(m_device.Write("CR1\r", 4), 4);
    EXPECT_EQ(m_line.Written(), "CR1\r");
    EXPECT_EQ(m_device.GetError(), 0u);

    EXPECT_EQ(m_device.Close(0), 1);
    EXPECT_EQ(m_device.IsOpen(), 0);
    EXPECT_FALSE(m_line.IsOpen());
}

TEST_F(IOSerialTest, OpenOnAnOpenDeviceClosesThePreviousPortFirst) {
    ASSERT_EQ(m_device.Open(Params()), 1);
    // A held port refuses a second open, so this succeeds only if the device gives up its first
    // one beforehand.
    ASSERT_EQ(m_device.Open(Params("COM1", 19200)), 1);
    EXPECT_EQ(m_line.OpenCount(), 2);
    EXPECT_EQ(m_line.State().nBaudRate, 19200u);
    EXPECT_EQ(m_device.GetError(), 0u);
}

TEST_F(IOSerialTest, MissingPortIsRecordedAndEveryLaterCloseFails) {
    EXPECT_EQ(m_device.Open(Params("COM97")), 0);
    EXPECT_EQ(m_device.IsOpen(), 0);
    EXPECT_EQ(m_device.GetError(), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_device.GetErrorText(), platform::SystemMessageText(platform::ERROR_FILE_NOT_FOUND));

    // Resets the thread's last error, so that the code found after the good Open is the one the
    // device itself kept.
    platform::SetLastError(0);
    ASSERT_EQ(m_device.Open(Params()), 1);
    // A successful Open does not clear an old code, and Close reports 0 as long as one is
    // recorded, whatever became of the port.
    EXPECT_EQ(m_device.GetError(), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_device.Close(0), 0);  // the port closed cleanly; the code stays
    EXPECT_FALSE(m_line.IsOpen());
    EXPECT_EQ(m_device.Close(0), 0);
    EXPECT_EQ(m_device.TakeError(), platform::ERROR_FILE_NOT_FOUND);
    // With the code taken, Close gives 1 even though no port is open.
    EXPECT_EQ(m_device.Close(0), 1);
}

TEST_F(IOSerialTest, DriverCodesBecomeTheDeviceCodeWithTheSerialTexts) {
    ASSERT_EQ(m_device.Open(Params()), 1);
    // Exactly the output queue size that Params asks for. A write must leave room in the queue, so
    // 1024 bytes are refused as a whole.
    const std::string strFull(1024, 'x');
    EXPECT_EQ(m_device.Write(strFull.data(), 1024), 0);
    EXPECT_EQ(m_device.GetError(), SVDSC_ERR_NO_ROOM);
    EXPECT_EQ(m_device.GetErrorText(), "The write buffer could not hold all the data. No data was written.");
    EXPECT_EQ(m_line.Written(), "");

    char chByte = 0;
    // A count of zero gives 0 and records a warning code, so a caller who checks the error
    // afterwards will see one.
    EXPECT_EQ(m_device.Read(&chByte, 0), 0);
    EXPECT_EQ(m_device.GetErrorText(), "Warning - A request to read 0 bytes was made.");
    EXPECT_EQ(m_device.Write(&chByte, 0), 0);
    EXPECT_EQ(m_device.GetErrorText(), "Warning - A request to write 0 bytes was made.");
    // Codes next to the driver's range are not the driver's.
    m_device.SetError(0x20000006);
    EXPECT_EQ(m_device.GetErrorText(), platform::SystemMessageText(0x20000006));
    // The text is chosen by the code's range: the driver's codes get the serial table, the base
    // device's own codes the base table, the others the system text.
    m_device.SetError(TERNIO_ERR_BAD_DEVICE);
    EXPECT_EQ(m_device.GetErrorText(), "Bug alert! The device ptr contains a bad address.");

    m_device.Close(0);
    EXPECT_EQ(m_device.Read(&chByte, 1), 0);
    EXPECT_EQ(m_device.GetErrorText(), "An I/O operation was attempted with an invalid handle.");
    m_device.SetError(SVDSC_ERR_SHORT_WRITE);
    EXPECT_EQ(m_device.GetErrorText(), "The number of bytes written does not match the number requested.");
}

TEST_F(IOSerialTest, PushBackHoldsOneByteWhichTheNextReadDeliversFirst) {
    EXPECT_EQ(m_device.UnRead('a'), 0);
    EXPECT_EQ(m_device.TakeError(), TERNIO_ERR_NOT_OPEN);

    ASSERT_EQ(m_device.Open(Params()), 1);
    m_line.ArriveInMillis(1, "bc");
    m_clock.AdvanceMillis(1);
    EXPECT_EQ(m_device.UnRead('a'), 1);
    EXPECT_EQ(m_device.UnRead('z'), 0);
    EXPECT_EQ(m_device.TakeError(), TERNIO_ERR_UNREAD_OVERFLOW);

    char szBuffer[8] = {};
    // The pushed-back byte counts towards the result: one 'a' and two bytes from the line make 3.
    EXPECT_EQ(m_device.Read(szBuffer, 8), 3);
    EXPECT_EQ(std::string(szBuffer, 3), "abc");
    EXPECT_EQ(m_device.GetError(), 0u);

    // Nothing of one connection reaches the next.
    EXPECT_EQ(m_device.UnRead('d'), 1);
    // Reopening drops the pushed-back 'd', so the read below finds nothing.
    ASSERT_EQ(m_device.Open(Params()), 1);
    EXPECT_EQ(m_device.Read(szBuffer, 8), 0);
}

TEST_F(IOSerialTest, NegativeReadCountTakesNothingFromTheLine) {
    ASSERT_EQ(m_device.Open(Params()), 1);
    m_line.ArriveInMillis(1, "abc");
    m_clock.AdvanceMillis(1);
    char szBuffer[1] = {};
    // The count is checked before the line is touched, so the three bytes stay queued.
    EXPECT_EQ(m_device.Read(szBuffer, -1), 0);
    EXPECT_EQ(m_device.GetError(), TERNIO_ERR_NEGATIVE_READ);
    EXPECT_EQ(m_line.PendingInput(), 3u);
}

TEST_F(IOSerialTest, SendBreakLeavesTheErrorCodeAlone) {
    ASSERT_EQ(m_device.Open(Params()), 1);
    EXPECT_EQ(m_device.SendBreak(300), 1);
    ASSERT_EQ(m_line.Breaks().size(), 1u);
    EXPECT_EQ(m_line.Breaks()[0].nLengthMicros, 300'000u);

    // A failing purge stops SendBreak before any break goes out, and the result of 0 is the sole
    // sign of it.
    m_line.Fail(CScriptedLine::Operation::Purge, platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(m_device.SendBreak(300), 0);
    EXPECT_EQ(m_line.Breaks().size(), 1u);
    EXPECT_EQ(m_device.GetError(), 0u);
}

TEST_F(IOSerialTest, DestroyingAnOpenDeviceClosesItsPort) {
    {
        CIOSerial device;
        ASSERT_EQ(device.Open(Params()), 1);
    }
    EXPECT_FALSE(m_line.IsOpen());
}

}  // namespace
