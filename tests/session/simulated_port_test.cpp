#include <gtest/gtest.h>

#include "platform/ports/port_map.h"
#include "session/pending_capture.h"

namespace {

// Which archive a run keeps its captures in follows what its port is.
TEST(SimulatedPortTest, OnlyTheSimulatorsPortsCountAsSimulated) {
    platform::CPortMap& ports = platform::CPortMap::Instance();
    ports.Bind("COM41", "sim://golden");
    ports.Bind("COM42", "/dev/ttyUSB7");
    ports.Bind("COM43", "rfc2217://192.0.2.1:4001");
    EXPECT_TRUE(IsSimulatedPort("COM41"));
    EXPECT_FALSE(IsSimulatedPort("COM42"));
    // A network port is the simulator only when its server said so.
    EXPECT_FALSE(IsSimulatedPort("COM43"));
    for (const char* pszName : {"COM41", "COM42", "COM43"}) {
        ports.Unbind(pszName);
    }
}

}  // namespace
