/*
 * Wraps Linux TCP sockets that are non-blocking from their creation, so sending, receiving and
 * accepting come back at once, while Connect loops around Idle until an address answers or its
 * time is up. Each object owns one descriptor, and -1 is the closed state that Close leaves
 * behind. An outgoing connection comes from Connect; an incoming one needs Listen first, then
 * Accept, which hands a new descriptor to a CTcpSocket. SendSome and ReceiveSome return a positive
 * count for progress, 0 for nothing now, and -1 with the last-error value set.
 */
#include "platform/ports/net/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/trace.h"

namespace platform {

namespace {

// The last-error value for a failed name lookup: a name that does not
// resolve keeps the resolver's code, so its text names what went wrong.
uint32_t LookupError(int nCode) {
    switch (nCode) {
        // This code only says that a system call failed; the reason itself is in errno.
        case EAI_SYSTEM: return static_cast<uint32_t>(errno);
        case EAI_MEMORY: return ENOMEM;
        case EAI_NONAME:
        case EAI_AGAIN:
        case EAI_FAIL:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return NameNotResolvedError(nCode);
        default: return ERROR_INVALID_PARAMETER;
    }
}

// Does not look at revents: poll also wakes for a hang-up or an error, and the caller learns which
// it was from its next receive or accept. False covers a time-out, a failed or interrupted poll
// and a closed descriptor, the last without any waiting.
bool WaitReadable(int nFd, uint32_t nMaxMillis) {
    if (nFd < 0) {
        return false;
    }
    pollfd pfd{nFd, POLLIN, 0};
    return ::poll(&pfd, 1, static_cast<int>(nMaxMillis)) > 0;
}

// Serial traffic is many small writes that must go out at once.
void SetNoDelay(int nFd) {
    const int nOn = 1;
    ::setsockopt(nFd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
}

// Zero when the pending connect completed, its error when it failed, -1
// while it is still under way.
int ConnectOutcome(int nFd) {
    pollfd pfd{nFd, POLLOUT, 0};
    const int nReady = ::poll(&pfd, 1, 0);
    if (nReady < 0) {
        // An interrupted poll says nothing about the connect, so it counts as still under way and
        // the caller asks again.
        return errno == EINTR ? -1 : errno;
    }
    if (nReady == 0) {
        return -1;
    }
    // Writable only means that the connect has ended, well or badly. SO_ERROR tells which: 0 for a
    // connection, else a code such as ECONNREFUSED.
    int nError = 0;
    socklen_t nLength = sizeof nError;
    if (::getsockopt(nFd, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0) {
        return errno;
    }
    return nError;
}

// The kernel stamps arrivals on the calendar clock; the age is taken on the
// same clock at once, and a clock set back meanwhile makes it 0.
uint64_t ArrivalAgeNanos(msghdr& message) {
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(&message); pHeader; pHeader = CMSG_NXTHDR(&message, pHeader)) {
        if (pHeader->cmsg_level != SOL_SOCKET || pHeader->cmsg_type != SCM_TIMESTAMPNS) {
            continue;
        }
        timespec arrived{};
        std::memcpy(&arrived, CMSG_DATA(pHeader), sizeof arrived);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Seconds and nanoseconds are subtracted apart, and the second part may be negative:
        // arrived at 9 s 999,999,900 ns and now 10 s 100 ns gives 1,000,000,000 - 999,999,800 =
        // 200 ns.
        const int64_t nAge = (static_cast<int64_t>(now.tv_sec) - arrived.tv_sec) * 1'000'000'000 +
                             (static_cast<int64_t>(now.tv_nsec) - arrived.tv_nsec);
        return nAge > 0 ? static_cast<uint64_t>(nAge) : 0;
    }
    return 0;
}

}  // namespace

CTcpSocket& CTcpSocket::operator=(CTcpSocket&& other) noexcept {
    // Without this test a self-assignment would close the very descriptor it is meant to keep.
    if (this != &other) {
        Close();
        m_nFd = other.m_nFd;
        other.m_nFd = -1;
    }
    return *this;
}

void CTcpSocket::Close() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        // The kernel reuses descriptor numbers, so a stale one kept here could make a second Close
        // hit an unrelated file.
        m_nFd = -1;
    }
}

bool CTcpSocket::Connect(const std::string& strHost, uint16_t nPort, uint32_t nTimeoutMillis) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* pAddresses = nullptr;
    const int nLookup = ::getaddrinfo(strHost.c_str(), std::to_string(nPort).c_str(), &hints, &pAddresses);
    if (nLookup != 0) {
        const uint32_t nError = LookupError(nLookup);
        Trace("CTcpSocket::Connect: %s: %s\n", strHost.c_str(), ::gai_strerror(nLookup));
        SetLastError(nError);
        return false;
    }
    // The clock starts after the lookup and runs once for all addresses, so a slow first address
    // leaves less time for the next ones.
    const uint32_t nStartTick = GetTickCount();
    uint32_t nError = ETIMEDOUT;
    for (const addrinfo* pAddress = pAddresses; pAddress; pAddress = pAddress->ai_next) {
        const int nFd =
            ::socket(pAddress->ai_family, pAddress->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, pAddress->ai_protocol);
        if (nFd < 0) {
            nError = static_cast<uint32_t>(errno);
            continue;
        }
        int nOutcome = ::connect(nFd, pAddress->ai_addr, pAddress->ai_addrlen) == 0 ? 0 : errno;
        // An interrupted connect goes on in the background just as one in progress does, so both
        // are polled for their outcome rather than started again.
        if (nOutcome == EINPROGRESS || nOutcome == EINTR) {
            nOutcome = -1;
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 32 ms. The outcome is asked for before the time is tested, so even a
            // time-out of 0 gets one look.
            while ((nOutcome = ConnectOutcome(nFd)) < 0 && GetTickCount() - nStartTick < nTimeoutMillis) {
                Idle();
            }
        }
        if (nOutcome == 0) {
            SetNoDelay(nFd);
            m_nFd = nFd;
            break;
        }
        ::close(nFd);
        nError = nOutcome < 0 ? ETIMEDOUT : static_cast<uint32_t>(nOutcome);
        // Still under way here means that the shared time is used up, so the remaining addresses
        // are not tried. An address that failed outright lets the loop go on to the next.
        if (nOutcome < 0) {
            break;
        }
    }
    ::freeaddrinfo(pAddresses);
    // Close at the top set the descriptor to -1, so it is open here only if an address answered.
    // Otherwise nError holds the reason of the last address tried.
    if (m_nFd < 0) {
        Trace("CTcpSocket::Connect: %s port %u failed; Error=0x%08X\n", strHost.c_str(), nPort, nError);
        SetLastError(nError);
        return false;
    }
    return true;
}

ssize_t CTcpSocket::SendSome(const void* pBytes, size_t nCount) {
    if (m_nFd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    for (;;) {
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an EPIPE error;
        // without it SIGPIPE would by default end the process.
        const ssize_t nSent = ::send(m_nFd, pBytes, nCount, MSG_NOSIGNAL);
        if (nSent >= 0) {
            return nSent;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The send buffer is full: 0 tells the caller to keep its bytes and offer them again
            // later.
            return 0;
        }
        if (errno != EINTR) {
            SetLastErrorFromErrno();
            return -1;
        }
    }
}

// Needs an nCount above 0, since a read of no bytes also returns 0, which is taken below for the
// peer's close. The age is cleared before anything can fail, so it is 0 on every return without
// data.
ssize_t CTcpSocket::ReceiveSome(void* pBuffer, size_t nCount, uint64_t* pAgeNanos) {
    if (pAgeNanos) {
        *pAgeNanos = 0;
    }
    if (m_nFd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    iovec data{pBuffer, nCount};
    alignas(cmsghdr) char arrControl[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    for (;;) {
        // recvmsg writes the length it used back into the header, so the room for the time stamp
        // is set afresh before each try.
        message.msg_control = arrControl;
        message.msg_controllen = sizeof arrControl;
        const ssize_t nGot = ::recvmsg(m_nFd, &message, 0);
        if (nGot > 0) {
            if (pAgeNanos) {
                *pAgeNanos = ArrivalAgeNanos(message);
            }
            return nGot;
        }
        if (nGot == 0) {
            // A stream read of 0 bytes is the peer's orderly end; it gets an error code of its own
            // because 0 already means that nothing has arrived yet.
            SetLastError(ECONNRESET);
            return -1;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            SetLastErrorFromErrno();
            return -1;
        }
    }
}

// Asks for the send queue, which counts bytes not yet sent as well as those awaiting an
// acknowledgement. A closed socket or a failed query also gives 0, so 0 alone does not prove
// delivery.
uint32_t CTcpSocket::UnacknowledgedCount() const {
    int nCount = 0;
    if (m_nFd < 0 || ::ioctl(m_nFd, SIOCOUTQ, &nCount) != 0 || nCount < 0) {
        return 0;
    }
    return static_cast<uint32_t>(nCount);
}

bool CTcpSocket::WaitReadable(uint32_t nMaxMillis) const { return platform::WaitReadable(m_nFd, nMaxMillis); }

bool CTcpSocket::PeerHungUp() const {
    if (m_nFd < 0) {
        return true;
    }
    pollfd pfd{m_nFd, POLLRDHUP, 0};
    // poll reports POLLHUP and POLLERR without being asked, so only POLLRDHUP stands in the
    // request. Leaving out POLLIN keeps unread data from counting as an event.
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void CTcpListener::Close() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
    m_nPort = 0;
}

bool CTcpListener::Listen(const std::string& strHost, uint16_t nPort, int nBacklog) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* pAddresses = nullptr;
    const int nLookup =
        ::getaddrinfo(strHost.empty() ? nullptr : strHost.c_str(), std::to_string(nPort).c_str(), &hints, &pAddresses);
    if (nLookup != 0) {
        Trace("CTcpListener::Listen: %s: %s\n", strHost.c_str(), ::gai_strerror(nLookup));
        SetLastError(LookupError(nLookup));
        return false;
    }
    uint32_t nError = ERROR_INVALID_PARAMETER;
    // The first address that binds and listens wins; setting m_nFd at the end of the body stops
    // the loop. A host with several addresses is therefore served on one of them only.
    for (const addrinfo* pAddress = pAddresses; pAddress && m_nFd < 0; pAddress = pAddress->ai_next) {
        const int nFd =
            ::socket(pAddress->ai_family, pAddress->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, pAddress->ai_protocol);
        if (nFd < 0) {
            nError = static_cast<uint32_t>(errno);
            continue;
        }
        // Lets a restarted server bind its port again while old connections on it are still in
        // TIME_WAIT.
        const int nOn = 1;
        ::setsockopt(nFd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
        if (::bind(nFd, pAddress->ai_addr, pAddress->ai_addrlen) != 0 || ::listen(nFd, nBacklog) != 0) {
            nError = static_cast<uint32_t>(errno);
            ::close(nFd);
            continue;
        }
        // With port 0 the kernel chooses the number at bind, so it is read back from the socket
        // instead of copied from nPort. The family decides which structure holds it.
        sockaddr_storage bound{};
        socklen_t nLength = sizeof bound;
        ::getsockname(nFd, reinterpret_cast<sockaddr*>(&bound), &nLength);
        m_nPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        m_nFd = nFd;
    }
    ::freeaddrinfo(pAddresses);
    if (m_nFd < 0) {
        Trace("CTcpListener::Listen: %s port %u failed; Error=0x%08X\n", strHost.c_str(), nPort, nError);
        SetLastError(nError);
        return false;
    }
    return true;
}

CTcpSocket CTcpListener::Accept() {
    if (m_nFd < 0) {
        return CTcpSocket();
    }
    for (;;) {
        // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is
        // asked for again here.
        const int nFd = ::accept4(m_nFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (nFd >= 0) {
            SetNoDelay(nFd);
            return CTcpSocket(nFd);
        }
        // An empty queue ends here as well as a real failure; both give a closed socket, and the
        // last-error value is left alone.
        if (errno != EINTR) {
            return CTcpSocket();
        }
    }
}

// Accepted connections take the option over, so they ask from their start.
void CTcpListener::NoteArrivals() {
    const int nOn = 1;
    if (m_nFd >= 0) {
        ::setsockopt(m_nFd, SOL_SOCKET, SO_TIMESTAMPNS, &nOn, sizeof nOn);
    }
}

bool CTcpListener::WaitPending(uint32_t nMaxMillis) const { return platform::WaitReadable(m_nFd, nMaxMillis); }

}  // namespace platform
