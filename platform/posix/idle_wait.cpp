#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/idle_wake.h"

namespace platform {

namespace {
void Drain(int nFd) {
    char abBytes[64];
    while (::read(nFd, abBytes, sizeof abBytes) > 0) {}
}

// The kernel may otherwise end a wait up to 50 us late, which on a download
// of thousands of short answers adds up to a visible share.
void TightenTimerSlack() {
    thread_local const bool s_bDone = [] {
        ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
        return true;
    }();
    (void)s_bDone;
}
}  // namespace

bool WaitForIdleWakes(const std::vector<IdleWake>& vecWakes, uint64_t nRealMicros) {
    TightenTimerSlack();
    std::vector<pollfd> vecPoll;
    vecPoll.reserve(vecWakes.size());
    for (const IdleWake& wake : vecWakes) {
        vecPoll.push_back({wake.nFd, POLLIN, 0});
    }
    const timespec limit{static_cast<time_t>(nRealMicros / 1'000'000),
                         static_cast<long>((nRealMicros % 1'000'000) * 1000)};
    const int nReady = ::ppoll(vecPoll.data(), vecPoll.size(), &limit, nullptr);
    if (nReady <= 0) {
        return false;
    }
    for (size_t i = 0; i < vecPoll.size(); ++i) {
        if (vecWakes[i].bDrain && (vecPoll[i].revents & POLLIN) != 0) {
            Drain(vecWakes[i].nFd);
        }
    }
    return true;
}

CWakeEvent::CWakeEvent() : m_nFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeEvent::~CWakeEvent() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
}

void CWakeEvent::Signal() {
    if (m_nFd >= 0) {
        const uint64_t nOne = 1;
        // A full counter already wakes its reader.
        [[maybe_unused]] const ssize_t nWritten = ::write(m_nFd, &nOne, sizeof nOne);
    }
}

}  // namespace platform
