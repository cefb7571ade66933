/*
 * Supplies the default behaviour of a device that is never open, along with the error code, its
 * lock and the one-byte push-back that derived devices can build on. Read and UnRead ask the
 * virtual IsOpen first and record a refusal through SetError. Error methods take the same
 * owner-aware lock and call one another while holding it, which works because the lock is
 * recursive.
 */
#include "serial/tern_io.h"

#include <algorithm>
#include <cstring>

#include "platform/last_error.h"
#include "platform/thread_id.h"
#include "platform/trace.h"

// The last row must stay last: LookupErrorText gets no length and stops only at that code.
const ErrorTextEntry g_ternIOErrorTexts[] = {
    {TERNIO_ERR_NONE, "No error. Normal operation."},
    {TERNIO_ERR_UNIMPLEMENTED, "Bug alert! An unimplemented base class function was called."},
    {TERNIO_ERR_BAD_DEVICE, "Bug alert! The device ptr contains a bad address."},
    {TERNIO_ERR_UNRECOGNIZED, "Bug alert! Unrecognized error code."},
    {TERNIO_ERR_NEGATIVE_READ, "An attempt was made to read a negative number of bytes."},
    {TERNIO_ERR_UNREAD_OVERFLOW, "An attempt was made to UnRead too much data."},
    {TERNIO_ERR_NOT_OPEN, "An attempt was made to use the device when is was not open."},
    {TERNIO_ERR_END_OF_TABLE, ""},
};

// ---- CErrorLock

void CErrorLock::Acquire() {
    // Reading the owner without the mutex is enough, because only this thread ever stores its own
    // id. The count is changed only by the thread that holds the mutex.
    const std::thread::id self = platform::CurrentThreadId();
    if (m_idOwner.load() == self) {
        ++m_nCount;
        return;
    }
    m_mutex.lock();
    m_idOwner.store(self);
    m_nCount = 1;
}

// After two Acquires the count is 2; the first Release lowers it to 1 and the second unlocks.
void CErrorLock::Release() {
    if (m_idOwner.load() != platform::CurrentThreadId()) return;
    if (--m_nCount <= 0) {
        m_nCount = 0;
        // The owner is cleared before unlocking; afterwards, the next thread could already have
        // stored its id, and this would erase it.
        m_idOwner.store(std::thread::id());
        m_mutex.unlock();
    }
}

bool CErrorLock::IsHeldByCurrentThread() const { return m_idOwner.load() == platform::CurrentThreadId(); }

// ---- CTernIO

CTernIO::CTernIO() = default;
CTernIO::~CTernIO() = default;

int CTernIO::Open(const SerialOpenParams&) { return 0; }
int CTernIO::Close(uint32_t) { return 0; }
int CTernIO::IsOpen() { return 0; }
int CTernIO::Reserved1() { return 0; }
int CTernIO::Reserved2() { return 0; }
int CTernIO::Reserved3() { return 0; }
int CTernIO::Reserved4(uint32_t) { return 0; }
int CTernIO::Reserved5(uint32_t) { return 0; }
int CTernIO::Reserved6() { return 0; }
int CTernIO::Reserved7() { return 0; }

// Goes through the virtual Read, so a device that overrides Read gets single-byte reads as well.
int CTernIO::ReadChar(void* pBuffer) { return Read(pBuffer, 1); }
int CTernIO::WriteChar(const void* pBuffer) { return Write(pBuffer, 1); }

// Delivers only the pushed-back byte, so a request for 10 returns 1 or 0.
int CTernIO::Read(void* pBuffer, int nCount) {
    if (!IsOpen()) {
        SetError(TERNIO_ERR_NOT_OPEN);
        return 0;
    }
    if (nCount < 0) {
        SetError(TERNIO_ERR_NEGATIVE_READ);
        return 0;
    }
    return DeliverPushedBack(pBuffer, nCount);
}

// Holds one byte. A second UnRead before a read is refused and the first byte is kept.
int CTernIO::UnRead(uint8_t nByte) {
    if (!IsOpen()) {
        SetError(TERNIO_ERR_NOT_OPEN);
        return 0;
    }
    if (m_nPushBackCount >= 1) {
        SetError(TERNIO_ERR_UNREAD_OVERFLOW);
        return 0;
    }
    m_nPushBackByte = nByte;
    m_nPushBackCount = 1;
    return 1;
}

int CTernIO::Write(const void*, int) { return 0; }

int CTernIO::DeliverPushedBack(void* pBuffer, int nCount) {
    // The count is 0 or 1, so the copy never runs past the single stored byte. A zero or negative
    // request moves nothing and leaves the buffer untouched.
    const int nMoved = std::min(nCount, static_cast<int>(m_nPushBackCount));
    if (nMoved > 0) {
        std::memcpy(pBuffer, &m_nPushBackByte, static_cast<size_t>(nMoved));
        m_nPushBackCount -= nMoved;
    }
    return nMoved;
}

uint32_t CTernIO::GetError() {
    CErrorLockGuard guard(m_errorLock);
    return m_nError;
}

// Reading and clearing under one lock means a code set by another thread in between cannot be
// lost.
uint32_t CTernIO::GetAndClearError() {
    CErrorLockGuard guard(m_errorLock);
    const uint32_t nError = m_nError;
    m_nError = TERNIO_ERR_NONE;
    return nError;
}

std::string CTernIO::GetErrorText() {
    CErrorLockGuard guard(m_errorLock);
    // Zero and the serial driver's 0x2000000x codes lie below the limit too, so they get the
    // platform's text rather than a table row.
    if (m_nError < TERNIO_ERR_FIRST_OWN) return platform::SystemMessageText(m_nError);
    return LookupErrorText(g_ternIOErrorTexts);
}

void CTernIO::SetError(uint32_t nCode) {
    CErrorLockGuard guard(m_errorLock);
    m_nError = nCode;
}

void CTernIO::SetErrorFromLastError() {
    const uint32_t nLastError = platform::GetLastError();
    CErrorLockGuard guard(m_errorLock);
    // A zero last error leaves the stored code as it was.
    if (nLastError != 0) m_nError = nLastError;
}

std::string CTernIO::LookupErrorText(const ErrorTextEntry* pTable) {
    CErrorLockGuard guard(m_errorLock);
    for (const ErrorTextEntry* pEntry = pTable; pEntry->nCode != TERNIO_ERR_END_OF_TABLE; ++pEntry) {
        if (pEntry->nCode == m_nError) return pEntry->pszText;
    }
    return "Unrecognized error code";
}

uint32_t CTernIO::TakeError() {
    // The outer guard joins the two virtual calls into one step; their own guards only raise the
    // count.
    CErrorLockGuard guard(m_errorLock);
    const uint32_t nError = GetError();
    GetAndClearError();
    return nError;
}

// Keeps the first error: once a code is stored, later ones are turned away with 0 until it is
// cleared.
int CTernIO::SetErrorIfNone(uint32_t nCode) {
    CErrorLockGuard guard(m_errorLock);
    if (m_nError != TERNIO_ERR_NONE) return 0;
    m_nError = nCode;
    return 1;
}

void CTernIO::TraceErrMsg(const char* pszText) {
    if (!platform::TraceEnabled()) return;
    // Saved first, since tracing could change the value being reported.
    const uint32_t nLastError = platform::GetLastError();
    platform::Trace("CTernIO::TraceErrMsg()\n%s\n", pszText);
    platform::Trace("GetLastError() reports %d - %s\n", static_cast<int>(nLastError),
                    platform::SystemMessageText(nLastError).c_str());
}
