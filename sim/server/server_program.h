#pragma once
// The simulator program's run: the instrument on the real clock (sped up if
// asked), served until a stop signal, its snapshot written where asked.
#include <cstdint>

#include "sim/server/server_options.h"

class CSimInstrument;
namespace platform {
class CClock;
}

// The longest the loop waits without news: how late a stop signal that came
// just before the wait can be noticed.
constexpr uint64_t kSimServerMaxWaitMicros = 20'000;

// Real microseconds the loop waits for the client before the instrument
// next has something for it, on its clock dSpeedFactor times faster than
// real time: to the microsecond when a byte becomes readable for the client,
// and no longer than the real clock's catch-up for the instrument's own
// events; the wait ends sooner when the client sends or a new one comes.
uint64_t SimServerWaitMicros(const CSimInstrument& instrument, const platform::CClock& clock, double dSpeedFactor);

// 0 after a stop signal; 1 when it cannot listen or write its snapshot.
int RunSimServer(const SimServerOptions& options);
