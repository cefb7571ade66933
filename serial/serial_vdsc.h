#pragma once
// The port driver under the serial device: opens and configures one port,
// reads only what has already arrived, writes a buffer only when it fits in
// the output queue, and sends timed breaks. Failures are result values; the
// reason is left in the platform's last-error value, for some failures as one
// of the driver's own codes below.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ports/comm_port.h"

constexpr uint32_t SVDSC_ERR_BAD_HANDLE = 0x20000001;  // missing port handle or event
constexpr uint32_t SVDSC_ERR_ZERO_READ = 0x20000002;
constexpr uint32_t SVDSC_ERR_ZERO_WRITE = 0x20000003;
constexpr uint32_t SVDSC_ERR_NO_ROOM = 0x20000004;  // output queue too full; nothing sent
constexpr uint32_t SVDSC_ERR_SHORT_WRITE = 0x20000005;

// A supported rate stays; any other becomes 9600.
uint32_t ValidBaudRate(uint32_t nBaudRate);

class CSerialVDSC {
public:
    // Transfers on this platform complete within their call, so an event is
    // never waited on; its presence is what the driver checks.
    class CEvent {
    public:
        explicit CEvent(bool bManualReset) : m_bManualReset(bManualReset) {}
        bool IsManualReset() const { return m_bManualReset; }

    private:
        bool m_bManualReset;
    };

    struct Overlapped {
        std::unique_ptr<CEvent> pEvent;
    };

    CSerialVDSC();
    virtual ~CSerialVDSC();
    CSerialVDSC(const CSerialVDSC&) = delete;
    CSerialVDSC& operator=(const CSerialVDSC&) = delete;

    int Open(const char* pszName, uint32_t nBaudRate, uint32_t nParity, uint32_t nStopBits, uint32_t nDataBits,
             uint32_t nInQueueSize, uint32_t nOutQueueSize);  // 1/0
    bool ConfigPort();
    bool IsOpen() const { return m_pPort != nullptr; }
    // The port's descriptor for a wait to block on; -1 when it has none.
    int WaitDescriptor() const { return m_pPort ? m_pPort->WaitDescriptor() : -1; }
    // At most nCount of the bytes already received; never waits.
    uint32_t ReadPort(void* pBuffer, uint32_t nCount);
    // nCount when every byte was written, else 0.
    uint32_t WritePort(const void* pBuffer, uint32_t nCount);
    bool SendBreak(uint32_t nMilliseconds);
    void Close();

    const std::string& DeviceName() const { return m_strDeviceName; }
    uint32_t BaudRate() const { return m_nBaudRate; }
    bool HasEvents() const { return m_ovRead.pEvent && m_ovWrite.pEvent && m_ovCharRec.pEvent; }

private:
    std::unique_ptr<platform::CCommPort> m_pPort;
    Overlapped m_ovRead;
    Overlapped m_ovWrite;
    Overlapped m_ovCharRec;
    uint32_t m_nBaudRate = 0;
    uint32_t m_nParity = 0;
    uint32_t m_nStopBits = 0;
    uint32_t m_nDataBits = 0;
    uint32_t m_nInQueueSize = 0;
    uint32_t m_nOutQueueSize = 0;
    platform::CommTimeouts m_timeouts;
    std::string m_strDeviceName;
};
