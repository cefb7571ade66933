#pragma once
// Another program run beside this one, its output read line by line: what
// a benchmark starts its network instrument with.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class CChildProcess {
public:
    // Starts the program (a path) with its arguments and this process's
    // environment with the "NAME=VALUE" entries added, its standard output
    // to be read here; false with the last error when it cannot start.
    bool Start(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnvironment = {});
    // The next line the program wrote, waiting at most the real time given.
    bool ReadLine(std::string& strLine, uint32_t nMilliseconds);
    // Asks it to end (SIGTERM) and waits for it; its exit status.
    int Stop();
    // Waits for it to end by itself; its exit status.
    int Wait();
    // Processor seconds the ended program used, user and system.
    double CpuSeconds() const { return m_dCpuSeconds; }
    ~CChildProcess();

private:
    int m_nPid = -1;
    int m_nOutput = -1;
    std::string m_strPending;
    double m_dCpuSeconds = 0;
};

// Processor seconds this process has used, user and system.
double ProcessCpuSeconds();

}  // namespace platform
