#pragma once
// The whole upgrade in the program's window: the Qt presenter shows every
// page (the offscreen platform when there is no display) while the
// unattended run's driver clicks where a person would, inside this process,
// so its processor time is the program's own (with the built-in simulator,
// the simulator's too).
#include <cstdint>

#include "bench_support.h"

namespace bench {

// Adds the run's rows to the table; false when it did not finish.
bool RunWindowUpgrade(Backend eBackend, uint32_t nRate, CTable& table);

}  // namespace bench
