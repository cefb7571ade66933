// Peers this project did not write. Whole upgrades through serial device
// servers, python3-serial's example RFC 2217 server and ser2net, each a
// client of the simulator program in turn (a pseudo-terminal would carry no
// break, and a break wakes the instrument). Neither tells the simulator's
// signature, so the runs keep the real clock: a minute or more each. And
// python3-serial's client on the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/counting_relay.h"
#include "support/two_process_fixture.h"

using namespace two_process;

namespace {

constexpr const char* kPyserialExample = "/usr/share/doc/python3-serial/examples/rfc2217_server.py";

uint16_t FreePort() {
    platform::CTcpListener probe;
    EXPECT_TRUE(probe.Listen("127.0.0.1", 0));
    return probe.Port();
}

}  // namespace

class OutsidePeerUpgradeTest : public CTwoProcessTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override {
        m_peer.Stop();
        CTwoProcessTest::TearDown();
        if (!m_strConfig.empty()) {
            std::remove(m_strConfig.c_str());
        }
    }

    // The peer on a free port, a client of the simulator at strSimPort
    // (rfc2217://127.0.0.1:N); false when it is not installed.
    bool StartPeer(const std::string& strPeer, const std::string& strSimPort, uint16_t nPort) {
        const std::string strSimHostPort = strSimPort.substr(std::string("rfc2217://").size());
        if (strPeer == "pyserial") {
            if (!rfc2217_test::HavePyserial() || ::access(kPyserialExample, R_OK) != 0) {
                return false;
            }
            EXPECT_TRUE(m_peer.Start(
                {rfc2217_test::kPython, "-I", kPyserialExample, "-p", std::to_string(nPort), strSimPort}, true));
        } else {
            if (::access(rfc2217_test::kSer2net, X_OK) != 0) {
                return false;
            }
            m_strConfig = (m_root / "ser2net.yaml").string();
            std::ofstream(m_strConfig)
                << "%YAML 1.1\n---\nconnection: &line\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << nPort
                << "\n  connector: telnet(rfc2217),tcp," << strSimHostPort.substr(0, strSimHostPort.find(':')) << ","
                << strSimHostPort.substr(strSimHostPort.find(':') + 1) << "\n";
            EXPECT_TRUE(m_peer.Start(
                {rfc2217_test::kSer2net, "-n", "-c", m_strConfig, "-P", (m_root / "ser2net.pid").string()}, true));
        }
        EXPECT_TRUE(rfc2217_test::WaitUntil([&] { return rfc2217_test::IsListening(nPort); }, kStartMillis))
            << strPeer << " does not listen";
        return true;
    }

    rfc2217_test::CPeerProcess m_peer;
    std::string m_strConfig;
};

TEST_P(OutsidePeerUpgradeTest, AWholeUpgradeThroughThePeerCarriesTheInstrumentsDataOverOneConnection) {
    SetPackageLine("AllowChangeType=No", "AllowChangeType=Yes");
    // A package made for the test: the sample's is for the simulator alone,
    // and a peer between is no simulator.
    SetPackageLine("Simulator Only=Yes", "Simulator Only=No");
    e2e::ShortenFirmware(PackageDir() / "os.a0");
    const std::string strSimPort = StartSim({"--profile", "stalwart-8.30", "--set", "baud=19200"});
    const std::string strBefore = Snapshot();
    const uint16_t nPeerPort = FreePort();
    if (!StartPeer(GetParam(), strSimPort, nPeerPort)) {
        GTEST_SKIP() << GetParam() << " is not installed (scripts/deps.sh installs python3-serial and ser2net)";
    }
    test_support::CCountingRelay relay(nPeerPort);
    ASSERT_NE(relay.Port(), 0);

    EXPECT_EQ(RunProgram({"--port", "rfc2217://" + relay.Address(), "--baud", "19200", "--download-rate", "115200"}), 0)
        << m_program.AllLines();
    EXPECT_EQ(relay.Connections(), 1u);
    m_peer.Stop();
    EXPECT_EQ(StopSim(), 0);

    ExpectUpgradedAndKept(strBefore, "19200 8N1");
}

INSTANTIATE_TEST_SUITE_P(Peers, OutsidePeerUpgradeTest, ::testing::Values("pyserial", "ser2net"));

// pyserial's client reads the modem lines before anything else and gives up
// on a server that never tells them. The simulator's time runs ten times
// faster, so the instrument answers quickly; the client's break is long
// enough still.
TEST(OutsidePeerClientTest, PyserialsClientReadsTheInstrumentsLinesAndWakesIt) {
    if (!rfc2217_test::HavePyserial()) {
        GTEST_SKIP() << rfc2217_test::kPython << " has no python3-serial (scripts/deps.sh installs it)";
    }
    rfc2217_test::CPeerProcess sim;
    ASSERT_TRUE(
        sim.Start({SONDREL_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--profile", "stalwart-16.30", "--speed", "10"}));
    std::string strLine;
    ASSERT_TRUE(sim.ReadLine(strLine, kStartMillis));
    rfc2217_test::CPeerProcess peer;
    ASSERT_TRUE(peer.Start({rfc2217_test::kPython, "-I", rfc2217_test::PeerScript(), "instrument",
                            strLine.substr(strLine.rfind(':') + 1)}));
    EXPECT_EQ(peer.WaitExit(20000), 0);
    while (peer.ReadLine(strLine, 1000)) {}
    EXPECT_EQ(peer.AllLines(), "lines cts=1 dsr=1 cd=1\nbanner Version 16.30\n");
}
