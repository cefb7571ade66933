#pragma once
// The kernel starts stamping arrivals a moment after the first socket of the
// system asks (CTcpListener::NoteArrivals): a test of what the stamps give
// waits for that first, and keeps them asked for while it runs.
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/ports/net/tcp_socket.h"

namespace arrival_stamps {

class CStampedArrivals {
public:
    // False when nothing arrives stamped within the time.
    bool WaitUntilStamped(uint32_t nMaxMillis = 5000) {
        if (!m_listener.Listen("127.0.0.1", 0)) {
            return false;
        }
        m_listener.NoteArrivals();
        platform::CTcpSocket client;
        if (!client.Connect("127.0.0.1", m_listener.Port(), nMaxMillis) || !m_listener.WaitPending(nMaxMillis)) {
            return false;
        }
        m_accepted = m_listener.Accept();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMaxMillis);
        while (m_accepted.IsOpen() && std::chrono::steady_clock::now() < end) {
            char chByte = 'x';
            uint64_t nAgeNanos = 0;
            if (client.SendSome(&chByte, 1) != 1 || !m_accepted.WaitReadable(nMaxMillis) ||
                m_accepted.ReceiveSome(&chByte, 1, &nAgeNanos) < 0) {
                return false;
            }
            if (nAgeNanos > 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    platform::CTcpListener m_listener;
    platform::CTcpSocket m_accepted;
};

}  // namespace arrival_stamps
