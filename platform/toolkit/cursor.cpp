/*
 * Keeps one cursor per thread, starting as the arrow, and tells the presenter only when it
 * changes, so a nested wait cursor causes no notice.
 */
#include "platform/toolkit/cursor.h"

#include "platform/toolkit/presenter.h"

namespace platform {

namespace {
Cursor& CurrentCursor() {
    thread_local Cursor s_cursor = Cursor::Arrow;
    return s_cursor;
}
}  // namespace

Cursor GetCursor() { return CurrentCursor(); }

Cursor SetCursor(Cursor cursor) {
    const Cursor previous = CurrentCursor();
    CurrentCursor() = cursor;
    if (previous != cursor) {
        Presenter().OnCursorChanged(cursor);
    }
    return previous;
}

}  // namespace platform
