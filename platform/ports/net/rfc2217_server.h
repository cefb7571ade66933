#pragma once
// The server's end of a network serial port: listens on TCP, serves one
// client at a time (others wait in the listen queue until it goes), speaks
// Telnet with the com-port option, and hands the line settings, breaks,
// purges and data it receives to a handler. A program that stands in for an
// instrument on the far side of such a port is built on it. A client can
// make it hold only a little: what it sends waits in the socket while the
// handler takes no data or the client takes none of the answers, and a
// client that goes past the Telnet layer's limits is disconnected.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/ports/comm_port.h"
#include "platform/ports/net/tcp_socket.h"
#include "platform/ports/net/telnet.h"

namespace platform {

class CRfc2217ServerHandler {
public:
    virtual void OnClientConnected() {}
    virtual void OnClientDisconnected() {}
    // After any change of rate, data size, parity, stop size, DTR, RTS or
    // flow control, with the whole line state as it is now.
    virtual void OnLineState(const CommState& state) { (void)state; }
    virtual void OnBreak(bool bOn) { (void)bOn; }
    // bReceive: what the server holds for the client; bTransmit: what it
    // holds for the line.
    virtual void OnPurge(bool bReceive, bool bTransmit) {
        (void)bReceive;
        (void)bTransmit;
    }
    virtual void OnData(const uint8_t* pBytes, size_t nCount) = 0;
    // Before what a piece taken from the client holds is handed on: how long
    // ago, in real nanoseconds, its last bytes arrived here (0 when not
    // known). The server's own turn may come well after that.
    virtual void OnArrival(uint64_t nAgeNanos) { (void)nAgeNanos; }
    // Whether data is taken now; while it is not, the client's bytes wait in
    // the socket, as they do for a device server whose line is busy.
    virtual bool TakesData() { return true; }
    // The lines the device drives toward the server (MODEMSTATE_CD, _RI,
    // _DSR, _CTS); a change is told to the client.
    virtual uint8_t ModemState() { return 0; }

protected:
    ~CRfc2217ServerHandler() = default;
};

class CRfc2217Server final : private CTelnetSink {
public:
    // Taken from the client per Service, so one client sending without
    // pause cannot hold up the caller's loop; the handler and the limits are
    // asked again after each piece.
    static constexpr size_t kReceivePerService = 16384;
    static constexpr size_t kReceivePiece = 4096;
    // Queued for the client beyond what its socket took; past it nothing
    // more is read from the client, and senders wait (ClientTakesMore).
    static constexpr size_t kMaxQueuedForClient = 65536;

    explicit CRfc2217Server(CRfc2217ServerHandler& handler) : m_handler(handler) {}
    CRfc2217Server(const CRfc2217Server&) = delete;
    CRfc2217Server& operator=(const CRfc2217Server&) = delete;

    // Port 0 picks a free port. False with the last error.
    bool Listen(const std::string& strHost, uint16_t nPort);
    uint16_t Port() const { return m_listener.Port(); }

    // Takes a waiting client, reads and answers what has arrived and sends
    // what is queued; never waits. The handler is called from here.
    void Service();
    // Waits at most nMaxMicros of real time for something to service.
    void WaitForActivity(uint64_t nMaxMicros) const;

    bool HasClient() const { return m_client.IsOpen(); }
    // Queues data for the client, escaped; dropped when there is no client.
    void Send(const void* pBytes, size_t nCount);
    bool ClientTakesMore() const { return m_telnet.Output().size() < kMaxQueuedForClient; }
    // What is held for the connection: the queue for the client and a
    // subnegotiation still arriving, in bytes.
    size_t QueuedForClient() const { return m_telnet.Output().size(); }
    size_t PendingSubnegotiationSize() const { return m_telnet.PendingSubnegotiationSize(); }
    // Bytes queued or held by the kernel that the client has not acknowledged.
    uint32_t PendingCount() const;
    void DisconnectClient();

    // The line state as the client last set it; it outlives connections.
    const CommState& LineState() const { return m_state; }
    // What the server answers a client that asks for its signature; empty:
    // it does not answer.
    void SetSignature(std::string strSignature) { m_strSignature = std::move(strSignature); }
    bool BreakOn() const { return m_bBreakOn; }
    // Line errors the line saw (LINESTATE_ bits): told to the client as far
    // as its line-state mask asks for them, held for its next poll else.
    void NotifyLineState(uint8_t nState);

private:
    void TakeClient(CTcpSocket socket);
    bool Flush();
    bool TakesInput() const { return ClientTakesMore() && m_handler.TakesData(); }
    void OnTelnetData(const uint8_t* pBytes, size_t nCount) override;
    void OnTelnetSubnegotiation(uint8_t nOption, const std::string& strPayload) override;
    void Answer(uint8_t nCommand, const std::string& strValue);
    void SetControl(uint8_t nValue);
    bool SpeaksComPort() const;
    // On a change of the masked lines, or always when polled.
    void NotifyModemState(bool bPolled);

    CRfc2217ServerHandler& m_handler;
    CTcpListener m_listener;
    CTcpSocket m_client;
    CTelnetSession m_telnet;
    CommState m_state;
    bool m_bBreakOn = false;
    std::string m_strSignature;
    bool m_bSignatureTold = false;
    // As RFC 2217 starts a client: every modem line told, no line state.
    static constexpr uint8_t kDefaultModemStateMask = 0xFF;
    uint8_t m_nModemStateMask = kDefaultModemStateMask;
    uint8_t m_nLineStateMask = 0;
    bool m_bModemStateTold = false;
    uint8_t m_nModemStateTold = 0;
    uint8_t m_nLineStateHeld = 0;
    bool m_bComPortSpoken = false;
};

}  // namespace platform
