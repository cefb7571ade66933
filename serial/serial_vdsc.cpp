/*
 * Opens, configures and drives one serial port through the platform layer, returning failures as
 * result values with the reason in the thread's last-error value. Open stores the settings, opens
 * the port, applies them through ConfigPort and creates three event objects; ReadPort and
 * WritePort check for their event and then for the port before any transfer. Both ask the port for
 * its queue status first, so a read takes only bytes already received and a write goes out only
 * when it fits the output queue. Close drops the port and the events, after which transfers fail
 * until the next successful Open.
 */
#include "serial/serial_vdsc.h"

#include <algorithm>
#include <array>
#include <new>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/port_map.h"
#include "platform/trace.h"
#include "serial/device_name.h"
#include "serial/plain_line_state.h"

namespace {

constexpr std::array<uint32_t, 16> kSupportedBaudRates = {50,    110,   300,   600,   1200,  2400,   4800,   9600,
                                                          14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
constexpr uint32_t kFallbackBaudRate = 9600;

// The third value is the read-total constant, 2000 milliseconds. ReadPort does not wait it out,
// because it asks only for bytes already queued.
constexpr platform::CommTimeouts kPortTimeouts = {0, 0, 2000, 0, 0};

unsigned long LastErrorArg() { return static_cast<unsigned long>(platform::GetLastError()); }

// A port call on a missing handle fails as the system would.
bool MissingPort(const std::unique_ptr<platform::CCommPort>& pPort) {
    // Callers test this before their first port call in the same condition, so the short circuit
    // keeps a null pointer from being dereferenced.
    if (pPort) return false;
    platform::SetLastError(platform::ERROR_INVALID_HANDLE);
    return true;
}

}  // namespace

// Replaces an unlisted rate silently, so Open does not fail for it: 115200 stays 115200, while
// 12345 becomes 9600. BaudRate() then reports the rate in use, not the one asked for.
uint32_t ValidBaudRate(uint32_t nBaudRate) {
    const bool bSupported =
        std::find(kSupportedBaudRates.begin(), kSupportedBaudRates.end(), nBaudRate) != kSupportedBaudRates.end();
    return bSupported ? nBaudRate : kFallbackBaudRate;
}

CSerialVDSC::CSerialVDSC() = default;

CSerialVDSC::~CSerialVDSC() { Close(); }

// The settings must be stored before ConfigPort runs, since it takes them from the members. A null
// name is passed on as an empty one.
int CSerialVDSC::Open(const char* pszName, uint32_t nBaudRate, uint32_t nParity, uint32_t nStopBits, uint32_t nDataBits,
                      uint32_t nInQueueSize, uint32_t nOutQueueSize) {
    m_strDeviceName = MakeDeviceName(pszName ? pszName : "");
    m_nBaudRate = ValidBaudRate(nBaudRate);
    m_nParity = nParity;
    m_nStopBits = nStopBits;
    m_nDataBits = nDataBits;
    m_nInQueueSize = nInQueueSize;
    m_nOutQueueSize = nOutQueueSize;
    m_timeouts = kPortTimeouts;

    // Each step yields null on success or the text of its failure.
    const char* pszFailure = nullptr;
    // The non-throwing new turns an allocation failure into a null event, which the chain below
    // reports like any other failed step.
    auto createEvent = [](Overlapped& overlapped, bool bManualReset) {
        overlapped = Overlapped();
        overlapped.pEvent.reset(new (std::nothrow) CEvent(bManualReset));
        return overlapped.pEvent != nullptr;
    };
    // The steps run in order and the first failure skips the rest; ConfigPort needs the port this
    // line opens.
    m_pPort = platform::OpenCommPort(m_strDeviceName);
    if (!m_pPort)
        pszFailure = "Can't open serial port";
    else if (!ConfigPort())
        pszFailure = "Can't configure serial port";
    else if (!createEvent(m_ovRead, false))
        pszFailure = "Can't create m_ovRead event";
    else if (!createEvent(m_ovWrite, false))
        pszFailure = "Can't create m_ovWrite event";
    else if (!createEvent(m_ovCharRec, true))
        pszFailure = "Can't create m_ovCharRec event";
    if (!pszFailure) return 1;

    // Taken before the trace and the port's release, either of which could overwrite it.
    const uint32_t nLastError = platform::GetLastError();
    platform::Trace("CSerialVDSC::Open: %s; port='%s'; Error code=%ld\n", pszFailure, m_strDeviceName.c_str(),
                    static_cast<long>(nLastError));
    m_pPort.reset();
    // Dropping the port must not disturb the reason the open failed.
    platform::SetLastError(nLastError);
    return 0;
}

// Starts from the port's current state, lets SetPlainLineState edit it and writes it back. The
// first step that fails ends the work, and its error stays in the last-error value for Open to
// pick up.
bool CSerialVDSC::ConfigPort() {
    if (!m_pPort) {
        platform::SetLastError(SVDSC_ERR_BAD_HANDLE);
        platform::Trace("CSerialVDSC::ConfigPort called with bad handle!\n");
        return false;
    }
    platform::CommState state;
    if (!m_pPort->GetState(state)) {
        platform::Trace("CSerialVDSC::ConfigPort: Can't get comm state; Error=0x%08lX\n", LastErrorArg());
        return false;
    }
    SetPlainLineState(state, m_nBaudRate, m_nDataBits, m_nParity, m_nStopBits);
    if (!m_pPort->SetState(state)) {
        platform::Trace("CSerialVDSC::ConfigPort: Can't set the comm state; Error=0x%08lX\n", LastErrorArg());
        return false;
    }
    // With both sizes zero the driver keeps its own queues; if only one is zero, both values are
    // still passed on.
    if ((m_nInQueueSize != 0 || m_nOutQueueSize != 0) && !m_pPort->SetupQueues(m_nInQueueSize, m_nOutQueueSize)) {
        platform::Trace("CSerialVDSC::ConfigPort: SetupComm() returned zero; Error=0x%08lX\n", LastErrorArg());
        return false;
    }
    if (!m_pPort->SetTimeouts(m_timeouts)) {
        platform::Trace("CSerialVDSC::ConfigPort: Can't set comm timeouts; Error=0x%08lX\n", LastErrorArg());
        return false;
    }
    return true;
}

// A result of 0 means either a failure or simply that nothing has arrived. In the second case no
// error is set, and an older last-error value is not cleared.
uint32_t CSerialVDSC::ReadPort(void* pBuffer, uint32_t nCount) {
    if (!m_ovRead.pEvent) {
        platform::SetLastError(SVDSC_ERR_BAD_HANDLE);
        platform::Trace("CSerialVDSC::ReadPort: Read event handle not valid!\n");
        return 0;
    }
    if (nCount == 0) {
        platform::SetLastError(SVDSC_ERR_ZERO_READ);
        platform::Trace("CSerialVDSC::ReadPort called with request for zero bytes!\n");
        return 0;
    }
    platform::CommStatus status;
    if (MissingPort(m_pPort) || !m_pPort->GetStatus(status)) return 0;
    // Limits the request to what is queued: with 5 bytes waiting and 16 asked for, 5 are read.
    const uint32_t nWanted = std::min(status.cbInQue, nCount);
    if (nWanted == 0) return 0;
    uint32_t nRead = 0;
    if (!m_pPort->ReadAvailable(pBuffer, nWanted, nRead)) {
        platform::Trace("CSerialVDSC::ReadPort: Error reading data from port; Error=0x%08lX\n", LastErrorArg());
        return 0;
    }
    return nRead;
}

uint32_t CSerialVDSC::WritePort(const void* pBuffer, uint32_t nCount) {
    if (nCount == 0) {
        platform::Trace("CSerialVDSC::WritePort called with empty string!\n");
        platform::SetLastError(SVDSC_ERR_ZERO_WRITE);
        return 0;
    }
    if (!m_ovWrite.pEvent) {
        platform::Trace("CSerialVDSC::WritePort: Write event has bad handle\n");
        platform::SetLastError(SVDSC_ERR_BAD_HANDLE);
        return 0;
    }
    platform::CommStatus status;
    if (MissingPort(m_pPort) || !m_pPort->GetStatus(status)) {
        platform::Trace("CSerialVDSC::WritePort: Can't clear comm error[return=0x%08lX];  Error=0x%08lX!\n",
                        LastErrorArg(), static_cast<unsigned long>(status.nErrors));
        return 0;
    }
    // Signed 64-bit arithmetic lets the room go negative when more is queued than the configured
    // size, where unsigned subtraction would wrap to a huge number.
    const int64_t nRoom = static_cast<int64_t>(m_nOutQueueSize) - static_cast<int64_t>(status.cbOutQue);
    // The data must be smaller than the room, not equal to it. With a 128-byte queue that is
    // empty, 127 bytes pass and 128 are refused; a configured size of 0 refuses every write.
    if (nRoom <= static_cast<int64_t>(nCount)) {
        platform::Trace("CSerialVDSC::WritePort: Not enough room in driver buffer[%ld freee] for data[%ld bytes]\n",
                        static_cast<long>(nRoom), static_cast<long>(nCount));
        platform::SetLastError(SVDSC_ERR_NO_ROOM);
        return 0;
    }
    uint32_t nWritten = 0;
    if (!m_pPort->WriteAll(pBuffer, nCount, nWritten)) {
        platform::Trace("CSerialVDSC::WritePort: Can't write to port; Error=0x%08lX\n", LastErrorArg());
        return 0;
    }
    if (nWritten != nCount) {
        platform::Trace("CSerialVDSC::WritePort: WriteFile() did not write all the bytes!\n");
        // A reason already present in the last-error value is kept; the driver's own code only
        // fills in when there is none.
        if (platform::GetLastError() == 0) platform::SetLastError(SVDSC_ERR_SHORT_WRITE);
        return 0;
    }
    return nCount;
}

// Purging first discards input received before the break, so bytes read afterwards are not left
// over from earlier traffic. The calling thread sleeps for the whole break.
bool CSerialVDSC::SendBreak(uint32_t nMilliseconds) {
    if (MissingPort(m_pPort) || !m_pPort->PurgeInput()) {
        platform::Trace("CSerialVDSC::SendBreak: Can't purge the communications;  Error=0x%08lX!\n", LastErrorArg());
        return false;
    }
    if (!m_pPort->SetBreak()) {
        platform::Trace("CSerialVDSC::SendBreak: Can't send a break;  Error=0x%08lX!\n", LastErrorArg());
        return false;
    }
    platform::Sleep(nMilliseconds);
    // A failure here is only traced; the result still reports that the break was sent.
    if (!m_pPort->ClearBreak())
        platform::Trace("CSerialVDSC::SendBreak: Can't clear the break signal;  Error=0x%08lX!\n", LastErrorArg());
    return true;
}

// Can be called repeatedly or without an Open, and the destructor relies on that. The device name
// and settings stay readable afterwards.
void CSerialVDSC::Close() {
    // Releasing a port or an event cannot fail here, so the whole sequence always runs.
    m_pPort.reset();
    m_ovRead = Overlapped();
    m_ovWrite = Overlapped();
    m_ovCharRec = Overlapped();
}
