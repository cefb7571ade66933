/*
 * Keeps for each thread the descriptors that end its idles and the function that names its next
 * deadline. Scopes add and remove entries, and IdleWakes hands out a copy with the stop signals'
 * descriptor appended. Both stores are thread_local and need no lock, so a scope must end on the
 * thread that began it.
 */
#include "platform/idle_wake.h"

#include <algorithm>
#include <utility>

#include "platform/stop_signals.h"

namespace platform {

namespace {
std::vector<IdleWake>& ThreadWakes() {
    thread_local std::vector<IdleWake> s_vecWakes;
    return s_vecWakes;
}

std::function<uint64_t()>& ThreadDeadlineSource() {
    thread_local std::function<uint64_t()> s_fnSource;
    return s_fnSource;
}
}  // namespace

CIdleWakeScope::CIdleWakeScope(int nFd, bool bDrain) : m_wake{nFd, bDrain} {
    if (m_wake.nFd >= 0) {
        ThreadWakes().push_back(m_wake);
    }
}

CIdleWakeScope::~CIdleWakeScope() {
    if (m_wake.nFd < 0) {
        return;
    }
    std::vector<IdleWake>& vecWakes = ThreadWakes();
    // Searched from the back, so of two equal entries the later goes. The base of a reverse
    // iterator lies one past its element, hence the std::next.
    const auto it = std::find_if(vecWakes.rbegin(), vecWakes.rend(), [this](const IdleWake& wake) {
        return wake.nFd == m_wake.nFd && wake.bDrain == m_wake.bDrain;
    });
    if (it != vecWakes.rend()) {
        vecWakes.erase(std::next(it).base());
    }
}

std::vector<IdleWake> IdleWakes() {
    std::vector<IdleWake> vecWakes = ThreadWakes();
    if (StopSignalWakeFd() >= 0) {
        vecWakes.push_back({StopSignalWakeFd(), true});
    }
    return vecWakes;
}

void SetIdleDeadlineSource(std::function<uint64_t()> fnSource) { ThreadDeadlineSource() = std::move(fnSource); }

uint64_t IdleDeadlineMicros() {
    const std::function<uint64_t()>& fnSource = ThreadDeadlineSource();
    return fnSource ? fnSource() : UINT64_MAX;
}

}  // namespace platform
