#pragma once
// The simulator program's run: the instrument on the real clock (sped up if
// asked), served until a stop signal, its snapshot written where asked.
#include "sim/server/server_options.h"

// 0 after a stop signal; 1 when it cannot listen or write its snapshot.
int RunSimServer(const SimServerOptions& options);
