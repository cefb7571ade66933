#include "platform/wake_lead.h"

#include <algorithm>

namespace platform {

namespace {
// Lateness beyond this is the machine being busy, not its wake-up.
constexpr uint64_t kMaxLearnedMicros = 1000;
}  // namespace

uint64_t CWakeLead::LeadMicros() const { return std::min(kMaxLeadMicros, m_nLateSum16 / 16); }

void CWakeLead::Learn(uint64_t nMeantMicros, uint64_t nEndedMicros) {
    if (nEndedMicros < nMeantMicros) {
        return;
    }
    const uint64_t nLate = std::min(nEndedMicros - nMeantMicros, kMaxLearnedMicros);
    m_nLateSum16 = m_nLateSum16 - m_nLateSum16 / 16 + nLate;
}

}  // namespace platform
