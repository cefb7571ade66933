/*
 * Holds a thread's posted messages and passes each to the procedure registered for its window. Get
 * idles until Peek finds something; Peek first lets the timers and the pending source post what is
 * due, then takes the front message, and reports quit only when none is left. Dispatch calls the
 * procedure and turns a standard exception into an error box.
 */
#include "platform/toolkit/message_queue.h"

#include <exception>
#include <utility>

#include "platform/clock.h"
#include "platform/toolkit/message_box.h"
#include "platform/toolkit/timers.h"

namespace platform {

void CMessageQueue::Post(WindowId hWnd, uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
    m_queMessages.push_back({hWnd, nMessage, wParam, lParam, GetTickCount()});
    m_wake.Signal();
}

// Quit is a flag beside the queue: with two messages waiting, three removing Peeks give those two
// and then WM_QUIT. A second call before that only replaces the code.
void CMessageQueue::PostQuit(int nExitCode) {
    m_bQuitPending = true;
    m_nQuitCode = nExitCode;
    m_wake.Signal();
}

void CMessageQueue::CollectPending() {
    // The thread's timers post beside whatever other source the queue has.
    if (this == &ThreadQueue()) {
        ThreadTimers().PostDue(*this);
    }
    if (m_fnPendingSource) {
        m_fnPendingSource(*this);
    }
}

bool CMessageQueue::Peek(Message& msg, PeekMode mode) {
    CollectPending();
    if (!m_queMessages.empty()) {
        msg = m_queMessages.front();
        if (mode == PeekMode::Remove) {
            m_queMessages.pop_front();
        }
        return true;
    }
    if (m_bQuitPending) {
        msg = {0, WM_QUIT, static_cast<uintptr_t>(m_nQuitCode), 0, GetTickCount()};
        if (mode == PeekMode::Remove) {
            m_bQuitPending = false;
        }
        return true;
    }
    return false;
}

bool CMessageQueue::Get(Message& msg) {
    while (!Peek(msg, PeekMode::Remove)) {
        IdleUntil(CClock::kUntilWoken);
    }
    return msg.nMessage != WM_QUIT;
}

intptr_t CMessageQueue::Dispatch(const Message& msg) {
    // Removing a procedure leaves its window's queued messages in place; they end here with 0.
    const auto it = m_mapProcs.find(msg.hWnd);
    if (it == m_mapProcs.end()) {
        return 0;
    }
    // Copy: the procedure may remove itself while it runs.
    const WindowProc fnProc = it->second;
    try {
        const intptr_t nResult = fnProc(msg);
        // A tick counts as handled only after its procedure has returned, and only on the thread's
        // own queue, the one its timers post to.
        if (msg.nMessage == WM_TIMER && this == &ThreadQueue()) {
            ThreadTimers().OnTickHandled(msg.hWnd, msg.wParam);
        }
        return nResult;
    } catch (const std::exception& error) {
        // The toolkit's default error report: what failed is shown, and the
        // handler that raised it has stopped there.
        MessageBox(error.what(), BoxIcon::Error);
        return 0;
    }
}

void CMessageQueue::SetWindowProc(WindowId hWnd, WindowProc fnProc) { m_mapProcs[hWnd] = std::move(fnProc); }

void CMessageQueue::RemoveWindowProc(WindowId hWnd) { m_mapProcs.erase(hWnd); }

void CMessageQueue::SetPendingSource(std::function<void(CMessageQueue&)> fnSource) {
    m_fnPendingSource = std::move(fnSource);
}

// Window procedures and the pending source stay registered; only messages and the quit state go.
void CMessageQueue::Clear() {
    m_queMessages.clear();
    m_bQuitPending = false;
    m_nQuitCode = 0;
}

CMessageQueue& ThreadQueue() {
    // Each thread gets its own queue, made at its first call here.
    thread_local CMessageQueue s_queue;
    return s_queue;
}

}  // namespace platform
