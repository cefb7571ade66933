#pragma once
// Non-blocking TCP connections and a listener, for the network serial ports.
// Failures return false (or a negative count) and leave the reason in the
// last-error value.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

class CTcpSocket {
public:
    CTcpSocket() = default;
    explicit CTcpSocket(int nFd) : m_nFd(nFd) {}
    ~CTcpSocket() { Close(); }
    CTcpSocket(CTcpSocket&& other) noexcept : m_nFd(other.m_nFd) { other.m_nFd = -1; }
    CTcpSocket& operator=(CTcpSocket&& other) noexcept;
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    // Resolves the host and connects to the first address that answers, all
    // within nTimeoutMillis of the platform clock (the name lookup itself is
    // bounded only by the resolver's own time-outs).
    bool Connect(const std::string& strHost, uint16_t nPort, uint32_t nTimeoutMillis);
    bool IsOpen() const { return m_nFd >= 0; }
    int Fd() const { return m_nFd; }
    void Close();

    // What the socket takes now, without waiting: the count taken, or -1 when
    // the connection is gone.
    ssize_t SendSome(const void* pBytes, size_t nCount);
    // What has arrived, without waiting: the count, 0 when nothing is there,
    // -1 when the connection is gone (ECONNRESET also for an orderly close).
    ssize_t ReceiveSome(void* pBuffer, size_t nCount) { return ReceiveSome(pBuffer, nCount, nullptr); }
    // The same, and for a connection of a listener that notes arrivals how
    // long ago, in real nanoseconds, the last of the bytes taken reached this
    // end (0 when it is not known).
    ssize_t ReceiveSome(void* pBuffer, size_t nCount, uint64_t* pAgeNanos);
    // Bytes the kernel holds that the peer has not yet acknowledged.
    uint32_t UnacknowledgedCount() const;
    // Waits at most nMaxMillis of real time until something can be received
    // (or the connection ended): for servers and peers that wait for the
    // network, not for the platform clock.
    bool WaitReadable(uint32_t nMaxMillis) const;
    // Whether the peer has closed its side (or the connection failed),
    // without reading what it sent before.
    bool PeerHungUp() const;

private:
    int m_nFd = -1;
};

class CTcpListener {
public:
    CTcpListener() = default;
    ~CTcpListener() { Close(); }
    CTcpListener(const CTcpListener&) = delete;
    CTcpListener& operator=(const CTcpListener&) = delete;

    // Port 0 picks a free port; Port() tells which.
    bool Listen(const std::string& strHost, uint16_t nPort, int nBacklog = 4);
    uint16_t Port() const { return m_nPort; }
    int Fd() const { return m_nFd; }
    bool IsOpen() const { return m_nFd >= 0; }
    void Close();

    // A pending connection, or a closed socket when there is none.
    CTcpSocket Accept();
    // Waits at most nMaxMillis of real time for a connection to accept.
    bool WaitPending(uint32_t nMaxMillis) const;
    // Has the kernel note when data arrives on the connections it accepts.
    // It starts a moment after the first socket of the system asks.
    void NoteArrivals();

private:
    int m_nFd = -1;
    uint16_t m_nPort = 0;
};

}  // namespace platform
