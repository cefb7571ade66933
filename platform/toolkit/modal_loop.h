#pragma once
// The message loop of a modal dialog or wizard: dispatches what is queued and,
// when nothing is, asks the presenter for the person's input.
#include <cstdint>

namespace platform {

class CWindow;

class CModalLoop {
public:
    explicit CModalLoop(CWindow& window);
    ~CModalLoop();
    CModalLoop(const CModalLoop&) = delete;
    CModalLoop& operator=(const CModalLoop&) = delete;

    // Runs until End; returns the result given to End. A quit message ends
    // the loop with -1 and stays queued for the loop outside.
    intptr_t Run();
    void End(intptr_t nResult);
    bool IsEnded() const { return m_bEnded; }

    CWindow& Window() const { return m_window; }
    CModalLoop* Outer() const { return m_pOuter; }
    // Loops inside loops: 1 for the outermost.
    int Depth() const;

    // Something will arrive without a person: a window timer is running.
    static bool TimersPending();
    static CModalLoop* Innermost();
    // Ends every running loop, the innermost first (a program that ends in
    // the middle of a dialog, as tests see it).
    static void EndAll(intptr_t nResult);

private:
    CWindow& m_window;
    CModalLoop* m_pOuter;
    bool m_bEnded = false;
    intptr_t m_nResult = -1;
};

// The end of a modal run, which may be asked for before its loop runs (during
// initialisation) or from inside it.
class CModalRun {
public:
    // Begins again for a new run.
    void Reset();
    void End(intptr_t nResult);
    bool IsEndRequested() const { return m_bEndRequested; }
    bool IsLooping() const { return m_pLoop != nullptr; }
    // Runs the window's loop unless the end was already asked for; returns
    // the result.
    intptr_t Run(CWindow& window);
    intptr_t Result() const { return m_nResult; }

private:
    CModalLoop* m_pLoop = nullptr;
    bool m_bEndRequested = false;
    intptr_t m_nResult = -1;
};

}  // namespace platform
