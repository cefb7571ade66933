/*
 * Carries bytes both ways between local clients and one server port, on a single background thread
 * that the constructor starts and the destructor stops. The thread polls the listener and both
 * sockets of every pair, passes on what has come in, drops a pair once either side ends, and then
 * takes in a new connection. The list of pairs belongs to that thread until it is joined; the
 * connection count and the stop flag are atomic because other threads touch them while it runs.
 */
#pragma once
// A TCP relay on 127.0.0.1 between a program and a server: each connection
// the program makes is carried over one of its own to the server, and
// counted. It tells how many connections a run opened without asking
// either side.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class CCountingRelay {
public:
    explicit CCountingRelay(uint16_t nServerPort) : m_nServerPort(nServerPort) {
        m_nListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t nSize = sizeof address;
        // Port 0 lets the system pick a free one, and getsockname writes the choice back into
        // address. If a step fails, the port stays 0 and no thread starts.
        if (m_nListener < 0 || ::bind(m_nListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_nListener, 8) != 0 ||
            ::getsockname(m_nListener, reinterpret_cast<sockaddr*>(&address), &nSize) != 0) {
            return;
        }
        m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CCountingRelay() {
        // The thread notices the flag within about 20 ms when idle. The join has to come before
        // the closing, since the thread uses the pairs and the listener until it returns.
        m_bStop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (const Pair& pair : m_vecPairs) {
            ::close(pair.nClient);
            ::close(pair.nServer);
        }
        if (m_nListener >= 0) {
            ::close(m_nListener);
        }
    }
    // The thread holds this pointer and the object owns its descriptors, so a copy would close
    // them twice.
    CCountingRelay(const CCountingRelay&) = delete;
    CCountingRelay& operator=(const CCountingRelay&) = delete;

    // 0 when it could not listen.
    uint16_t Port() const { return m_nPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    uint32_t Connections() const { return m_nConnections; }

private:
    struct Pair {
        int nClient;
        int nServer;
    };

    static sockaddr_in Loopback(uint16_t nPort) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(nPort);
        return address;
    }

    // Blocking sockets: loopback takes what a serial line carries at once.
    static bool Carry(int nFrom, int nTo) {
        char arrBuffer[16384];
        const ssize_t nGot = ::recv(nFrom, arrBuffer, sizeof arrBuffer, 0);
        // 0 means the sender has closed and a negative value is an error; both end the pair.
        if (nGot <= 0) {
            return false;
        }
        for (ssize_t nSent = 0; nSent < nGot;) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE
            // would end the whole test process. A send may take part of the bytes, hence the loop.
            const ssize_t nPut = ::send(nTo, arrBuffer + nSent, static_cast<size_t>(nGot - nSent), MSG_NOSIGNAL);
            if (nPut <= 0) {
                return false;
            }
            nSent += nPut;
        }
        return true;
    }

    void Accept() {
        const int nClient = ::accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (nClient < 0) {
            return;
        }
        // Counted before the server is tried, so a connection the server refuses is included.
        ++m_nConnections;
        const int nServer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(m_nServerPort);
        if (nServer < 0 || ::connect(nServer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(nClient);
            if (nServer >= 0) {
                ::close(nServer);
            }
            return;
        }
        const int nOn = 1;
        ::setsockopt(nClient, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
        ::setsockopt(nServer, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
        m_vecPairs.push_back({nClient, nServer});
    }

    void Run() {
        while (!m_bStop) {
            // The listener takes slot 0 and pair i takes slots 1 + 2i and 2 + 2i: pair 1 has its
            // client in slot 3 and its server in slot 4.
            std::vector<pollfd> vecPolls = {{m_nListener, POLLIN, 0}};
            for (const Pair& pair : m_vecPairs) {
                vecPolls.push_back({pair.nClient, POLLIN, 0});
                vecPolls.push_back({pair.nServer, POLLIN, 0});
            }
            if (::poll(vecPolls.data(), vecPolls.size(), 20) <= 0) {
                continue;
            }
            std::vector<Pair> vecKept;
            for (size_t i = 0; i < m_vecPairs.size(); ++i) {
                const Pair& pair = m_vecPairs[i];
                // Any event counts, hang-ups and errors included; Carry then finds the end of the
                // stream and the pair is dropped.
                const bool bFromClient = vecPolls[1 + 2 * i].revents != 0;
                const bool bFromServer = vecPolls[2 + 2 * i].revents != 0;
                if ((bFromClient && !Carry(pair.nClient, pair.nServer)) ||
                    (bFromServer && !Carry(pair.nServer, pair.nClient))) {
                    ::close(pair.nClient);
                    ::close(pair.nServer);
                    continue;
                }
                vecKept.push_back(pair);
            }
            m_vecPairs.swap(vecKept);
            // Left until the pairs are done: a pair added earlier would have no slots in this
            // round's poll list.
            if (vecPolls[0].revents != 0) {
                Accept();
            }
        }
    }

    uint16_t m_nServerPort;
    uint16_t m_nPort = 0;
    int m_nListener = -1;
    std::atomic<uint32_t> m_nConnections{0};
    std::atomic<bool> m_bStop{false};
    std::vector<Pair> m_vecPairs;
    std::thread m_thread;
};

}  // namespace test_support
