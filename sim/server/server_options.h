#pragma once
// The command line of the simulator program: where it listens, which
// instrument it is (a profile by name, fields overridden), the faults the
// instrument suffers, how fast its clock runs and where its snapshots go.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/profiles.h"

struct SimServerOptions {
    std::string strHost;
    uint16_t nPort = 0;  // 0: a free port, printed once listening
    SimProfile profile;
    // The instrument is powered off from the start and answers nothing.
    bool bSilent = false;
    // Someone switches a powered-off instrument on again whenever a client
    // leaves, as between two runs on a bench; the power cut does not recur.
    bool bPowerBackBetweenClients = false;
    double dSpeedFactor = 1.0;
    std::string strSnapshotFile;
};

enum class SimServerCommand { Run, Help, Version, UsageError };

// The arguments after the program's name. On a usage error the text says
// what is wrong.
SimServerCommand ParseSimServerArguments(const std::vector<std::string>& vecArgs, SimServerOptions& options,
                                         std::string& strError);
std::string SimServerUsage();
