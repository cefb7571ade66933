#pragma once
// USB serial adapters hold received bytes until their latency timer runs out
// (16 ms on FTDI parts) before they pass them on, and some UART drivers batch
// input too. While a port is held, this asks for low latency where the
// system lets it (the driver's low-latency flag, an adapter's writable
// latency_timer in sysfs) and puts back what was there when it ends. A
// request the system refuses is only traced.
#include <cstdint>
#include <string>

namespace platform {

// The latency_timer file of the adapter behind a tty, found by the tty's
// device numbers; whether it is there is the caller's to see.
std::string LatencyTimerFile(uint32_t nMajor, uint32_t nMinor);

class CLowLatency {
public:
    // nFd is the open tty, strPath what it was opened as (for the trace).
    CLowLatency(int nFd, const std::string& strPath);
    ~CLowLatency();
    CLowLatency(const CLowLatency&) = delete;
    CLowLatency& operator=(const CLowLatency&) = delete;

    // Puts back what was there, once; the tty must still be open.
    void Restore();

private:
    int m_nFd;
    std::string m_strPath;
    bool m_bFlagSet = false;     // the driver's flag was off and is on now
    std::string m_strTimerFile;  // set when the timer was changed
    std::string m_strTimerWas;
};

}  // namespace platform
