#pragma once
// The mouse cursor over the program's windows.

namespace platform {

enum class Cursor { Arrow, Wait };

Cursor GetCursor();
// Returns the cursor that was shown before.
Cursor SetCursor(Cursor cursor);

// Shows the wait cursor for a scope and puts the previous one back, on every
// way out.
class CWaitCursor {
public:
    CWaitCursor() : m_previous(SetCursor(Cursor::Wait)) {}
    ~CWaitCursor() { SetCursor(m_previous); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    Cursor m_previous;
};

}  // namespace platform
