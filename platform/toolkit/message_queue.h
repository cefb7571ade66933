#pragma once
// The thread's message queue: what the direct port's waits dispatch, and
// where windows, controls and timers of the toolkit deliver their messages.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include "platform/idle_wake.h"

namespace platform {

using WindowId = uint32_t;  // 0 addresses the thread itself

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

struct Message {
    WindowId hWnd = 0;
    uint32_t nMessage = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t nTime = 0;  // tick count when posted
};

enum class PeekMode { NoRemove, Remove };

using WindowProc = std::function<intptr_t(const Message&)>;

class CMessageQueue {
public:
    void Post(WindowId hWnd, uint32_t nMessage, uintptr_t wParam = 0, intptr_t lParam = 0);
    // The quit message comes out after every message posted before or after it.
    void PostQuit(int nExitCode);
    bool Peek(Message& msg, PeekMode mode);
    // Waits, idling the clock, until a message comes; false for the quit message.
    bool Get(Message& msg);
    intptr_t Dispatch(const Message& msg);
    void SetWindowProc(WindowId hWnd, WindowProc fnProc);
    void RemoveWindowProc(WindowId hWnd);

    // Messages that appear by themselves when the queue is asked (timers):
    // the source posts whatever has come due.
    void SetPendingSource(std::function<void(CMessageQueue&)> fnSource);

    bool HasMessages() const { return !m_queMessages.empty(); }
    bool IsQuitPending() const { return m_bQuitPending; }
    int QuitCode() const { return m_nQuitCode; }
    void Clear();

private:
    void CollectPending();

    // A post wakes the real clock's idle of the queue's thread.
    CWakeEvent m_wake;
    CIdleWakeScope m_wakeScope{m_wake.Fd(), true};
    std::deque<Message> m_queMessages;
    std::map<WindowId, WindowProc> m_mapProcs;
    std::function<void(CMessageQueue&)> m_fnPendingSource;
    bool m_bQuitPending = false;
    int m_nQuitCode = 0;
};

// The queue of the calling thread.
CMessageQueue& ThreadQueue();

inline void PostMessage(WindowId hWnd, uint32_t nMessage, uintptr_t wParam = 0, intptr_t lParam = 0) {
    ThreadQueue().Post(hWnd, nMessage, wParam, lParam);
}
inline void PostQuitMessage(int nExitCode) { ThreadQueue().PostQuit(nExitCode); }
inline bool PeekMessage(Message& msg, PeekMode mode) { return ThreadQueue().Peek(msg, mode); }
inline bool GetMessage(Message& msg) { return ThreadQueue().Get(msg); }
// Keyboard translation has nothing to do for the toolkit's controls yet.
inline void TranslateMessage(const Message&) {}
inline intptr_t DispatchMessage(const Message& msg) { return ThreadQueue().Dispatch(msg); }

}  // namespace platform
