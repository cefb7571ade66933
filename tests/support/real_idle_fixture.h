#pragma once
// The real clock with its idle watched: what each idle waited for (its
// longest real wait and its descriptors), then the wait itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/idle_wake.h"
#include "platform/toolkit/timers.h"

class RealIdleTest : public ::testing::Test {
protected:
    struct Idle {
        uint64_t nMaxRealMicros;
        std::vector<platform::IdleWake> vecWakes;
    };

    explicit RealIdleTest(double dSpeed = 1.0) : m_clock(dSpeed) {
        m_clock.SetIdleHook([this](uint64_t nMaxRealMicros, const std::vector<platform::IdleWake>& vecWakes) {
            m_vecIdles.push_back({nMaxRealMicros, vecWakes});
            if (m_fnDuringIdle) {
                m_fnDuringIdle();
            }
            platform::WaitForIdleWakes(vecWakes, nMaxRealMicros);
        });
    }
    ~RealIdleTest() override { platform::ThreadTimers().Clear(); }

    // The descriptors of ports (not wake-ups) the idle waited on.
    static long PortWakes(const Idle& idle) {
        return std::count_if(idle.vecWakes.begin(), idle.vecWakes.end(), [](const auto& wake) { return !wake.bDrain; });
    }

    platform::CRealClock m_clock;
    platform::CClockScope m_scope{m_clock};
    std::vector<Idle> m_vecIdles;
    std::function<void()> m_fnDuringIdle;
};
