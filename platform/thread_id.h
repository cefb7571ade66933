#pragma once
// The identity of the calling thread, for locks that need to know their owner.
#include <thread>

namespace platform {

inline std::thread::id CurrentThreadId() { return std::this_thread::get_id(); }

}  // namespace platform
