#include "platform/held_records.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>

namespace platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Slots a signal handler can read at any moment.
std::atomic<CHeldRecord*> g_apRecords[8];
struct sigaction g_aPrevious[std::size(kFatalSignals)];

void OnFatalSignal(int nSignal) {
    // The action there was before comes back first, so the signal ends the
    // process as it would have (a core, a sanitizer's report), and a fault
    // while writing out ends it too instead of coming here again.
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] == nSignal) {
            ::sigaction(nSignal, &g_aPrevious[i], nullptr);
        }
    }
    WriteOutHeldRecords();
    ::raise(nSignal);
}

void CatchFatalSignals() {
    static const bool s_bDone = [] {
        struct sigaction action {};
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER;
        for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
            ::sigaction(kFatalSignals[i], &action, &g_aPrevious[i]);
        }
        std::atexit([] { WriteOutHeldRecords(); });
        return true;
    }();
    (void)s_bDone;
}

}  // namespace

bool AddHeldRecord(CHeldRecord* pRecord) {
    CatchFatalSignals();
    for (std::atomic<CHeldRecord*>& slot : g_apRecords) {
        CHeldRecord* pEmpty = nullptr;
        if (slot.compare_exchange_strong(pEmpty, pRecord)) {
            return true;
        }
    }
    return false;
}

void RemoveHeldRecord(CHeldRecord* pRecord) {
    for (std::atomic<CHeldRecord*>& slot : g_apRecords) {
        CHeldRecord* pExpected = pRecord;
        slot.compare_exchange_strong(pExpected, nullptr);
    }
}

void WriteOutHeldRecords() noexcept {
    for (std::atomic<CHeldRecord*>& slot : g_apRecords) {
        if (CHeldRecord* pRecord = slot.load()) {
            pRecord->WriteOut();
        }
    }
}

}  // namespace platform
