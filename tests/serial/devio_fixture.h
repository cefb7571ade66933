#pragma once
// A scripted line bound as COM1 on a virtual clock, for the device-I/O stack.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ports/port_map.h"
#include "platform/testing/scripted_line.h"
#include "serial/serial_open_params.h"
#include "support/test_world.h"

class DeviceIoFixture : public ::testing::Test {
protected:
    DeviceIoFixture() {
        m_line.BindAs("COM1");
        // The last error is per thread and outlives the previous test.
        platform::SetLastError(0);
    }

    // The settings the command channel opens with.
    static SerialOpenParams Params(const char* pszPort = "COM1", uint32_t nBaudRate = 9600) {
        SerialOpenParams params;
        params.pszPortName = pszPort;
        params.nBaudRate = nBaudRate;
        params.nParity = platform::NOPARITY;
        params.nStopBits = platform::ONESTOPBIT;
        params.nDataBits = 8;
        params.nInQueueSize = 1024;
        params.nOutQueueSize = 1024;
        return params;
    }

    CTestWorld m_world;
    platform::CVirtualClock& m_clock = m_world.Clock();
    platform::CScriptedLine m_line{m_clock};
};
