#pragma once
// Blocking on a descriptor instead of looking again every millisecond: a
// child's output pipe, or a child itself through a process descriptor, which
// becomes readable when the child ends.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

// -1 where the kernel has no process descriptors: the caller looks again now
// and then instead.
inline int OpenProcessDescriptor(pid_t nPid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, nPid, 0));
#else
    (void)nPid;
    return -1;
#endif
}

// True once the descriptor is readable (or hung up) within nMillis.
inline bool WaitReadable(int nFd, int nMillis) {
    pollfd fd{nFd, POLLIN, 0};
    int nReady = 0;
    do {
        nReady = ::poll(&fd, 1, nMillis);
    } while (nReady < 0 && errno == EINTR);
    return nReady > 0;
}

// Waits until either descriptor is readable (or hung up), within nMillis;
// true when the second one is.
inline bool WaitEitherReadable(int nFirst, int nSecond, int nMillis) {
    pollfd afd[2] = {{nFirst, POLLIN, 0}, {nSecond, POLLIN, 0}};
    int nReady = 0;
    do {
        nReady = ::poll(afd, 2, nMillis);
    } while (nReady < 0 && errno == EINTR);
    return nReady > 0 && afd[1].revents != 0;
}

}  // namespace test_support
