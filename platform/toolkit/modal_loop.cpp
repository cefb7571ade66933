/*
 * Runs modal loops that may nest, linking those of a thread into a chain from the innermost
 * outward. Run dispatches one queued message at a time and turns to the presenter only when the
 * queue is empty, until someone calls End. CModalRun wraps such a loop so that an end asked for
 * before the loop exists still counts; Reset clears that request before the next run.
 */
#include "platform/toolkit/modal_loop.h"

#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/presenter.h"
#include "platform/toolkit/timers.h"

namespace platform {

namespace {
CModalLoop*& InnermostLoop() {
    thread_local CModalLoop* s_pLoop = nullptr;
    return s_pLoop;
}
}  // namespace

// m_pOuter takes the old innermost loop before this one replaces it. The destructor puts it back,
// so loops must be destroyed in the reverse order of their construction.
CModalLoop::CModalLoop(CWindow& window) : m_window(window), m_pOuter(InnermostLoop()) { InnermostLoop() = this; }

CModalLoop::~CModalLoop() { InnermostLoop() = m_pOuter; }

intptr_t CModalLoop::Run() {
    Presenter().OnModalLoopStarted(*this);
    while (!m_bEnded) {
        Message msg;
        if (PeekMessage(msg, PeekMode::Remove)) {
            if (msg.nMessage == WM_QUIT) {
                // Peek has already cleared the quit flag; posting it again lets each enclosing
                // loop see it and end in turn.
                PostQuitMessage(static_cast<int>(msg.wParam));
                End(-1);
                break;
            }
            TranslateMessage(msg);
            DispatchMessage(msg);
            continue;
        }
        Presenter().WaitForInput(*this);
    }
    Presenter().OnModalLoopEnded(*this);
    return m_nResult;
}

void CModalLoop::End(intptr_t nResult) {
    // The first result wins: End(1) followed by End(2) makes Run return 1.
    if (!m_bEnded) {
        m_bEnded = true;
        m_nResult = nResult;
    }
}

int CModalLoop::Depth() const {
    int nDepth = 1;
    for (const CModalLoop* pLoop = m_pOuter; pLoop; pLoop = pLoop->m_pOuter) {
        ++nDepth;
    }
    return nDepth;
}

bool CModalLoop::TimersPending() { return ThreadTimers().AnyActive(); }

CModalLoop* CModalLoop::Innermost() { return InnermostLoop(); }

void CModalLoop::EndAll(intptr_t nResult) {
    // This only marks the loops; each Run returns once control comes back to it, innermost first.
    for (CModalLoop* pLoop = InnermostLoop(); pLoop; pLoop = pLoop->m_pOuter) {
        pLoop->End(nResult);
    }
}

void CModalRun::Reset() {
    m_bEndRequested = false;
    m_nResult = -1;
}

void CModalRun::End(intptr_t nResult) {
    if (m_bEndRequested) {
        return;
    }
    m_bEndRequested = true;
    m_nResult = nResult;
    if (m_pLoop) {
        m_pLoop->End(nResult);
    }
}

intptr_t CModalRun::Run(CWindow& window) {
    // If the end came during initialisation, no loop is built, the presenter hears of none, and
    // the result given to End is returned.
    if (!m_bEndRequested) {
        CModalLoop loop(window);
        m_pLoop = &loop;
        // Takes the loop's own result, which also covers an end that bypassed this object, such as
        // a quit message or EndAll.
        m_nResult = loop.Run();
        m_pLoop = nullptr;
    }
    return m_nResult;
}

}  // namespace platform
