#pragma once
// The serial device of the device-I/O stack: delegates to its own overlapped
// port driver and records the platform's last-error value after each call.
#include <cstdint>
#include <memory>
#include <string>

#include "serial/tern_io.h"

class CSerialVDSC;

extern const ErrorTextEntry g_serialErrorTexts[];

class CIOSerial : public CTernIO {
public:
    CIOSerial();
    ~CIOSerial() override;

    int Open(const SerialOpenParams& params) override;
    int Close(uint32_t nReserved) override;
    int IsOpen() override;
    int Read(void* pBuffer, int nCount) override;
    int Write(const void* pBuffer, int nCount) override;
    int Reserved7() override;
    std::string GetErrorText() override;

    // Purges the input and holds a break for the given time; the error code is
    // left as it is.
    int SendBreak(uint32_t nMilliseconds);  // 1/0
    // The open port's descriptor for a wait to block on; -1 when it has none.
    int WaitDescriptor() const;

protected:
    // Null when the driver could not be created.
    CSerialVDSC* Driver() { return m_pDriver.get(); }

private:
    std::unique_ptr<CSerialVDSC> m_pDriver;
};
