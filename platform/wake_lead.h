#pragma once
// How much sooner than a known moment a wait should end so that, after the
// kernel's usual lateness in waking, the program is awake when the moment
// comes (a simulated byte that is due). It learns that lateness from the
// waits it sees; the rest up to the moment is waited out awake, which costs
// processor time, so the lead is capped.
#include <cstdint>

namespace platform {

class CWakeLead {
public:
    // The longest the program waits awake before a due moment.
    static constexpr uint64_t kMaxLeadMicros = 150;

    // The lead now, in real microseconds.
    uint64_t LeadMicros() const;
    // How long to block of a wait of nMicros that ends at a due moment: the
    // wait less the lead, or nothing when the moment is closer than that.
    uint64_t BlockMicros(uint64_t nMicros) const { return nMicros > LeadMicros() ? nMicros - LeadMicros() : 0; }
    // A blocking wait meant to end at nMeantMicros ended at nEndedMicros
    // (real microseconds on one clock); one that ended early was woken by
    // something else and tells nothing.
    void Learn(uint64_t nMeantMicros, uint64_t nEndedMicros);

private:
    // Sixteen times the running mean of the lateness, in microseconds.
    uint64_t m_nLateSum16 = 0;
};

}  // namespace platform
