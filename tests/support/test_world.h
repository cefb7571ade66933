#pragma once
// The program's shared state as a test of the wizard needs it: the virtual
// clock in force, and at the end the port map (bindings and open wrapper),
// the timers and the message queue back as they were at the start. Made before a fixture's other
// members, it ends after them.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/ports/port_map.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/timers.h"

class CTestWorld {
public:
    explicit CTestWorld(uint32_t nStartTick = 0) : m_clock(nStartTick) {}
    ~CTestWorld() {
        platform::CPortMap::Instance().Reset();
        platform::CPortMap::Instance().SetOpenWrapper({});
        platform::ThreadTimers().Clear();
        platform::ThreadQueue().Clear();
    }
    CTestWorld(const CTestWorld&) = delete;
    CTestWorld& operator=(const CTestWorld&) = delete;

    platform::CVirtualClock& Clock() { return m_clock; }

    // COM<nFrom> and every later port name the pages offer are bound to no
    // backend, so the host's own serial ports stay out of the lists.
    static void HideHostPorts(int nFrom = 1) {
        for (int n = nFrom; n <= platform::CPortMap::kLastComNumber; ++n) {
            platform::CPortMap::Instance().Bind("COM" + std::to_string(n), "none://");
        }
    }

private:
    platform::CVirtualClock m_clock;
    platform::CClockScope m_clockScope{m_clock};
};
