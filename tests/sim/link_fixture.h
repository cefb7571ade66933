#pragma once
// A simulated instrument bound to COM1 of the port map, for the system's own
// serial classes to open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/ports/port_map.h"
#include "sim/instrument.h"
#include "sim/profiles.h"

class SimLinkTest : public ::testing::Test {
protected:
    void MakeInstrument(const std::string& strProfile) { MakeInstrument(*FindSimProfile(strProfile)); }
    void MakeInstrument(const SimProfile& profile) {
        m_pInstrument = std::make_unique<CSimInstrument>(profile, m_clock);
        m_pInstrument->BindAs("COM1");
    }
    void TearDown() override { platform::CPortMap::Instance().Unbind("COM1"); }
    CSimInstrument& Instrument() { return *m_pInstrument; }

    platform::CVirtualClock m_clock;
    platform::CClockScope m_scope{m_clock};
    std::unique_ptr<CSimInstrument> m_pInstrument;
};
