#pragma once
// A progress bar of a dialog kept moving while a step without a measure of
// its own runs: a refresh timer of the dialog steps it, so it moves whenever
// the step's waits let the window run.
#include <cstdint>

#include "platform/toolkit/dialog.h"

namespace platform {

class CMovingBar {
public:
    static constexpr uint32_t kStepMillis = 250;

    CMovingBar(CDialog& owner, int nBarId, uintptr_t nTimerId);

    // Shows the bar moving; again while it moves, nothing.
    void Start();
    // Stops and hides it.
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    // For the dialog's timer handler: true when the tick was the bar's.
    bool OnTimer(uintptr_t nIdEvent);

private:
    CDialog& m_owner;
    int m_nBarId;
    uintptr_t m_nTimerId;
    bool m_bRunning = false;
};

}  // namespace platform
