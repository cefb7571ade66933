#pragma once
// A port that counts what crosses it, for the tests' whole runs and the
// benchmarks alike: the bytes each way and the breaks the host sends. The
// hook runs before a break reaches the line, so a test can let the
// instrument fail right then; it is read at each break, so it may be set
// after the port is open.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/ports/comm_port.h"

namespace test_support {

struct LineTraffic {
    uint64_t nWritten = 0;
    uint64_t nRead = 0;
    uint32_t nBreaks = 0;
    // What the host has put on the line: bytes and breaks.
    uint64_t Total() const { return nWritten + nBreaks; }
};

class CCountingPort final : public platform::CForwardingPort {
public:
    CCountingPort(std::unique_ptr<platform::CCommPort> pInner, LineTraffic& traffic,
                  const std::function<void()>* pfnBeforeBreak = nullptr)
        : CForwardingPort(std::move(pInner)), m_traffic(traffic), m_pfnBeforeBreak(pfnBeforeBreak) {}

    bool ReadAvailable(void* pBuffer, uint32_t nCount, uint32_t& nRead) override {
        const bool bResult = CForwardingPort::ReadAvailable(pBuffer, nCount, nRead);
        m_traffic.nRead += bResult ? nRead : 0;
        return bResult;
    }
    // A write cut short still put its first bytes on the line.
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override {
        const bool bResult = CForwardingPort::WriteAll(pBuffer, nCount, nWritten);
        m_traffic.nWritten += nWritten;
        return bResult;
    }
    bool SetBreak() override {
        ++m_traffic.nBreaks;
        if (m_pfnBeforeBreak && *m_pfnBeforeBreak) {
            (*m_pfnBeforeBreak)();
        }
        return CForwardingPort::SetBreak();
    }

private:
    LineTraffic& m_traffic;
    const std::function<void()>* m_pfnBeforeBreak;
};

}  // namespace test_support
