#pragma once
// Ending the program with an exit code.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// Ends the process at once with the code. While a CExitRecorder lives, the
// code is recorded instead and the call returns, so callers return at once
// after it.
void ExitProcess(uint32_t nExitCode);
// This process's number, to tell apart records of runs in one second.
uint32_t GetCurrentProcessId();
// Whether a process of that number is there (of any user).
bool ProcessExists(uint32_t nProcessId);
// The program has been asked to end: only ever true under a CExitRecorder,
// since a real exit does not return. Code that follows a step which may end
// the program asks this before it touches anything else.
bool ExitRequested();

// Tests, and runs that report how they ended: records every exit request in
// its lifetime instead of ending the process; the optional action runs
// on each (to end a message loop, for instance).
class CExitRecorder {
public:
    explicit CExitRecorder(std::function<void(uint32_t)> fnOnExit = {});
    ~CExitRecorder();
    CExitRecorder(const CExitRecorder&) = delete;
    CExitRecorder& operator=(const CExitRecorder&) = delete;

    bool Exited() const { return !m_vecCodes.empty(); }
    // The code of the first request.
    uint32_t ExitCode() const { return m_vecCodes.empty() ? 0 : m_vecCodes.front(); }
    const std::vector<uint32_t>& Codes() const { return m_vecCodes; }

private:
    friend void ExitProcess(uint32_t);

    CExitRecorder* m_pPrevious;
    std::function<void(uint32_t)> m_fnOnExit;
    std::vector<uint32_t> m_vecCodes;
};

}  // namespace platform
