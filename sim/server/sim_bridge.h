#pragma once
// A simulated instrument behind a network serial port: what a client of the
// server does to its line (rate, frame, breaks, purges, data) is done to the
// host's end of the instrument's line, as a serial device server wired to
// the instrument would, and what the instrument sends goes to the client.
// Like a device server it buffers little either way: a client that sends
// faster than the line carries waits for it, and what the instrument sends
// while the client takes nothing stays on the line, where it overruns.
// The line is open while a client is connected; mismatched settings garble
// and a short break is a glitch, exactly as on the host's own port.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/ports/comm_port.h"
#include "platform/ports/net/rfc2217_server.h"

class CSimInstrument;
class CSimServerClock;

// What the bridge holds for its connection, in bytes.
struct SimBridgeHeld {
    size_t nForClient = 0;       // queued for the client's socket
    size_t nSubnegotiation = 0;  // a subnegotiation still arriving
    uint32_t nForLine = 0;       // on its way to the instrument
};

class CSimBridge final : private platform::CRfc2217ServerHandler {
public:
    // What may wait for the instrument's line before the client's data is
    // left in its socket, as in a device server's buffer.
    static constexpr uint32_t kLineQueueBytes = 4096;

    // With the instrument's clock, the client's bytes go onto the line when
    // they arrived rather than when the turn that takes them came.
    explicit CSimBridge(CSimInstrument& instrument, CSimServerClock* pClock = nullptr);
    ~CSimBridge();
    CSimBridge(const CSimBridge&) = delete;
    CSimBridge& operator=(const CSimBridge&) = delete;

    // Port 0 picks a free one. False with the last error.
    bool Listen(const std::string& strHost, uint16_t nPort);
    uint16_t Port() const { return m_server.Port(); }
    void SetSignature(std::string strSignature) { m_server.SetSignature(std::move(strSignature)); }
    bool HasClient() const { return m_server.HasClient(); }
    SimBridgeHeld Held();

    // One turn, never waiting: the instrument brought up to now, the
    // connection's traffic in, then what the instrument has put on the line
    // by now out to the client.
    void Service();
    // Waits at most nMaxMicros of real time for the client or a new one.
    void WaitForActivity(uint64_t nMaxMicros) const { m_server.WaitForActivity(nMaxMicros); }

    // Runs after each client has gone and its end of the line is closed.
    void OnDisconnect(std::function<void()> fnAction) { m_fnOnDisconnect = std::move(fnAction); }

private:
    void OnClientConnected() override;
    void OnClientDisconnected() override;
    void OnLineState(const platform::CommState& state) override;
    void OnBreak(bool bOn) override;
    void OnPurge(bool bReceive, bool bTransmit) override;
    void OnData(const uint8_t* pBytes, size_t nCount) override;
    void OnArrival(uint64_t nAgeNanos) override;
    bool TakesData() override;
    uint8_t ModemState() override;
    void Forward();

    CSimInstrument& m_instrument;
    CSimServerClock* m_pClock;
    platform::CRfc2217Server m_server;
    std::unique_ptr<platform::CCommPort> m_pLine;
    std::function<void()> m_fnOnDisconnect;
    uint32_t m_nLineErrors = 0;  // CE_ flags the line saw, not yet told
};
