/*
 * Adapts a port driver to the device interface. Calls check that the driver exists, pass the work
 * on and, for opening, closing, reading and writing, copy the platform's last error into the
 * object's error code. Bytes pushed back by the caller are delivered ahead of the driver's data
 * and dropped whenever the port is opened or closed.
 */
#include "serial/io_serial.h"

#include <new>

#include "platform/last_error.h"
#include "platform/trace.h"
#include "serial/serial_vdsc.h"

// The end-of-table entry stays last, and the codes before it must lie in the range GetErrorText
// tests.
const ErrorTextEntry g_serialErrorTexts[] = {
    {SVDSC_ERR_BAD_HANDLE, "An I/O operation was attempted with an invalid handle."},
    {SVDSC_ERR_ZERO_READ, "Warning - A request to read 0 bytes was made."},
    {SVDSC_ERR_ZERO_WRITE, "Warning - A request to write 0 bytes was made."},
    {SVDSC_ERR_NO_ROOM, "The write buffer could not hold all the data. No data was written."},
    {SVDSC_ERR_SHORT_WRITE, "The number of bytes written does not match the number requested."},
    {TERNIO_ERR_END_OF_TABLE, ""},
};

// A failed allocation leaves the pointer null instead of throwing; the other methods test for that
// and report failure.
CIOSerial::CIOSerial() : m_pDriver(new (std::nothrow) CSerialVDSC()) {
    if (!m_pDriver) platform::Trace("CIOSerial::CIOSerial:***Can't create CSerialVDSC object!\n");
}

// Defined here because unique_ptr can delete CSerialVDSC only where the type is complete.
CIOSerial::~CIOSerial() {
    if (m_pDriver && m_pDriver->IsOpen()) {
        platform::Trace("CIOSerial::~IOSerial: ***Serial port object deleted while open!\n");
        m_pDriver->Close();
    }
}

int CIOSerial::Open(const SerialOpenParams& params) {
    if (!m_pDriver) {
        SetError(TERNIO_ERR_BAD_DEVICE);
        return 0;
    }
    // Reopening is allowed: the old port is closed first.
    if (m_pDriver->IsOpen()) m_pDriver->Close();
    // A byte pushed back belongs to the port it came from.
    DiscardPushedBack();
    const int nResult = m_pDriver->Open(params.pszPortName, params.nBaudRate, params.nParity, params.nStopBits,
                                        params.nDataBits, params.nInQueueSize, params.nOutQueueSize);
    SetErrorFromLastError();
    return nResult;
}

int CIOSerial::Close(uint32_t) {
    if (!m_pDriver) {
        SetError(TERNIO_ERR_BAD_DEVICE);
        return 0;
    }
    m_pDriver->Close();
    DiscardPushedBack();
    SetErrorFromLastError();
    // Success is judged by the error code just recorded, so that step must come first.
    return GetError() == TERNIO_ERR_NONE ? 1 : 0;
}

int CIOSerial::IsOpen() { return m_pDriver && m_pDriver->IsOpen() ? 1 : 0; }

int CIOSerial::Read(void* pBuffer, int nCount) {
    if (!m_pDriver) {
        SetError(TERNIO_ERR_BAD_DEVICE);
        return 0;
    }
    // The driver takes an unsigned count: a negative one would let it fill
    // the caller's buffer with everything that is waiting.
    if (nCount < 0) {
        SetError(TERNIO_ERR_NEGATIVE_READ);
        return 0;
    }
    auto* pBytes = static_cast<uint8_t*>(pBuffer);
    // Pushed-back bytes go to the front of the buffer. With a count of 10 and 1 byte pushed back,
    // the driver is asked for 9, written from offset 1.
    const int nPushedBack = DeliverPushedBack(pBytes, nCount);
    // A request met in full never reaches the driver and leaves the error code unset here; a count
    // of 0 still goes on to it.
    if (nPushedBack == nCount && nCount > 0) return nPushedBack;
    const uint32_t nRead = m_pDriver->ReadPort(pBytes + nPushedBack, static_cast<uint32_t>(nCount - nPushedBack));
    SetErrorFromLastError();
    return nPushedBack + static_cast<int>(nRead);
}

int CIOSerial::Write(const void* pBuffer, int nCount) {
    if (!m_pDriver) {
        SetError(TERNIO_ERR_BAD_DEVICE);
        return 0;
    }
    const uint32_t nWritten = m_pDriver->WritePort(pBuffer, static_cast<uint32_t>(nCount));
    SetErrorFromLastError();
    return static_cast<int>(nWritten);
}

int CIOSerial::Reserved7() { return 0; }

std::string CIOSerial::GetErrorText() {
    // Held from reading the code until the text is found, including the base class's lookup.
    CErrorLockGuard guard(ErrorLock());
    const uint32_t nError = GetError();
    // Relies on the driver's codes forming one unbroken range; codes outside it get the base
    // class's text.
    if (nError >= SVDSC_ERR_BAD_HANDLE && nError <= SVDSC_ERR_SHORT_WRITE) return LookupErrorText(g_serialErrorTexts);
    return CTernIO::GetErrorText();
}

int CIOSerial::SendBreak(uint32_t nMilliseconds) {
    if (!m_pDriver) return 0;
    return m_pDriver->SendBreak(nMilliseconds) ? 1 : 0;
}

int CIOSerial::WaitDescriptor() const { return m_pDriver ? m_pDriver->WaitDescriptor() : -1; }
