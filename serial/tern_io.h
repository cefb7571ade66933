#pragma once
// Base of the layered device-I/O stack: a fixed set of virtual operations and
// a per-device error code, guarded by a lock, that can be turned into a text.
// On its own the base is an inert device that is never open.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "serial/serial_open_params.h"

// Codes from 0x7F000000 up belong to the base; lower ones are platform
// last-error values (the serial driver's own codes arrive that way too).
constexpr uint32_t TERNIO_ERR_NONE = 0;
constexpr uint32_t TERNIO_ERR_UNIMPLEMENTED = 0x7F000000;
constexpr uint32_t TERNIO_ERR_BAD_DEVICE = 0x7F000001;
constexpr uint32_t TERNIO_ERR_UNRECOGNIZED = 0x7F000002;
constexpr uint32_t TERNIO_ERR_NEGATIVE_READ = 0x7F000003;
constexpr uint32_t TERNIO_ERR_UNREAD_OVERFLOW = 0x7F000004;
constexpr uint32_t TERNIO_ERR_NOT_OPEN = 0x7F000005;
constexpr uint32_t TERNIO_ERR_FIRST_OWN = 0x7F000000;
constexpr uint32_t TERNIO_ERR_END_OF_TABLE = 0x7F00FFFF;

// One row of an error-text table; a table ends with TERNIO_ERR_END_OF_TABLE.
struct ErrorTextEntry {
    uint32_t nCode;
    const char* pszText;
};

extern const ErrorTextEntry g_ternIOErrorTexts[];

// A recursive lock that knows its owner: only the owning thread's releases
// count, so a stray release from another thread cannot open it.
class CErrorLock {
public:
    CErrorLock() = default;
    CErrorLock(const CErrorLock&) = delete;
    CErrorLock& operator=(const CErrorLock&) = delete;

    void Acquire();
    void Release();
    bool IsHeldByCurrentThread() const;
    int RecursionCount() const { return m_nCount; }  // meaningful to the owner only

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_idOwner{};
    int m_nCount = 0;
};

class CErrorLockGuard {
public:
    explicit CErrorLockGuard(CErrorLock& lock) : m_pLock(&lock) { m_pLock->Acquire(); }
    ~CErrorLockGuard() { m_pLock->Release(); }
    CErrorLockGuard(const CErrorLockGuard&) = delete;
    CErrorLockGuard& operator=(const CErrorLockGuard&) = delete;

private:
    CErrorLock* m_pLock;
};

class CTernIO {
public:
    CTernIO();
    virtual ~CTernIO();
    CTernIO(const CTernIO&) = delete;
    CTernIO& operator=(const CTernIO&) = delete;

    virtual int Open(const SerialOpenParams& params);  // 1/0
    virtual int Close(uint32_t nReserved);             // 1/0
    virtual int IsOpen();                              // 1/0
    virtual int Reserved1();
    virtual int Reserved2();
    virtual int Reserved3();
    virtual int Reserved4(uint32_t nArgument);
    virtual int Reserved5(uint32_t nArgument);
    virtual int ReadChar(void* pBuffer);
    virtual int Read(void* pBuffer, int nCount);  // bytes delivered
    virtual int UnRead(uint8_t nByte);            // 1/0
    virtual int WriteChar(const void* pBuffer);
    virtual int Write(const void* pBuffer, int nCount);  // bytes written
    virtual int Reserved6();
    virtual int Reserved7();
    virtual uint32_t GetError();
    virtual uint32_t GetAndClearError();
    virtual std::string GetErrorText();  // text of the current code
    virtual void SetError(uint32_t nCode);
    virtual void SetErrorFromLastError();
    virtual std::string LookupErrorText(const ErrorTextEntry* pTable);
    virtual uint32_t TakeError();
    virtual int SetErrorIfNone(uint32_t nCode);

    void TraceErrMsg(const char* pszText);

protected:
    // Moves up to nCount pushed-back bytes to the caller; the number moved.
    int DeliverPushedBack(void* pBuffer, int nCount);
    void DiscardPushedBack() { m_nPushBackCount = 0; }

    CErrorLock& ErrorLock() { return m_errorLock; }

private:
    uint32_t m_nError = TERNIO_ERR_NONE;
    CErrorLock m_errorLock;
    uint8_t m_nPushBackByte = 0;
    int32_t m_nPushBackCount = 0;
};
