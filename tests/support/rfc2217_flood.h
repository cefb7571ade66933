#pragma once
// Hostile far ends of a network serial port, on 127.0.0.1: what they send
// first, then one pattern repeated without end (data without line ends,
// doubled 0xFF, the body of a subnegotiation, negotiation commands). Every
// loop is bounded by a byte budget, and the senders stop once the other
// side has gone.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/ports/net/tcp_socket.h"

namespace rfc2217_test {

// More than any kernel holds for a connection, and far less than would hurt.
constexpr size_t kFloodBudget = 256u << 20;

struct FloodKind {
    const char* pszWhat;
    std::string strPrefix;
    std::string strPattern;
};

// Keeps a socket as full as the kernel takes it, the pattern whole across
// partial sends.
class CFlood {
public:
    explicit CFlood(const FloodKind& kind) : m_strPrefix(kind.strPrefix) {
        while (m_strBlock.size() < 65536) {
            m_strBlock += kind.strPattern;
        }
    }

    // Sends until the socket takes no more or the budget is spent; false
    // once the far end has gone (or the budget is spent).
    bool Fill(platform::CTcpSocket& socket) {
        while (m_nSent < kFloodBudget) {
            const bool bPrefix = m_nPrefixSent < m_strPrefix.size();
            const char* pFrom = bPrefix ? m_strPrefix.data() + m_nPrefixSent : m_strBlock.data() + m_nOffset;
            const size_t nLeft = bPrefix ? m_strPrefix.size() - m_nPrefixSent : m_strBlock.size() - m_nOffset;
            const ssize_t nSent = socket.SendSome(pFrom, nLeft);
            if (nSent < 0) {
                return false;
            }
            if (nSent == 0) {
                return true;
            }
            m_nSent += static_cast<size_t>(nSent);
            if (bPrefix) {
                m_nPrefixSent += static_cast<size_t>(nSent);
            } else {
                m_nOffset = (m_nOffset + static_cast<size_t>(nSent)) % m_strBlock.size();
            }
        }
        return false;
    }

    size_t Sent() const { return m_nSent; }

private:
    std::string m_strPrefix;
    std::string m_strBlock;  // whole patterns, so the offset wraps at one's start
    size_t m_nPrefixSent = 0;
    size_t m_nOffset = 0;
    size_t m_nSent = 0;
};

// Waits at most nMaxMillis of real time until the socket takes more.
inline bool WaitWritable(const platform::CTcpSocket& socket, int nMaxMillis) {
    pollfd pfd{socket.Fd(), POLLOUT, 0};
    return ::poll(&pfd, 1, nMaxMillis) > 0;
}

// Ends the connection with a reset, dropping what is not yet sent.
inline void CloseAbruptly(platform::CTcpSocket& socket) {
    const linger now{1, 0};
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket.Close();
}

// A server on a thread of its own that floods each client, one after the
// other, from the moment it connects until it goes.
class CFloodServerThread {
public:
    explicit CFloodServerThread(const FloodKind& kind) : m_kind(kind) {
        EXPECT_TRUE(m_listener.Listen("127.0.0.1", 0));
        m_thread = std::thread([this] { Run(); });
    }
    ~CFloodServerThread() {
        m_bStop = true;
        m_thread.join();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_listener.Port()); }

private:
    void Run() {
        while (!m_bStop) {
            if (!m_listener.WaitPending(10)) {
                continue;
            }
            platform::CTcpSocket client = m_listener.Accept();
            if (!client.IsOpen()) {
                continue;
            }
            CFlood flood(m_kind);
            while (!m_bStop && flood.Fill(client)) {
                WaitWritable(client, 10);
            }
        }
    }

    const FloodKind m_kind;
    platform::CTcpListener m_listener;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace rfc2217_test
