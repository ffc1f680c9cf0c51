#pragma once
// The library's own small event loop, for programs without a GUI loop (the
// command-line tool) and for tests. It delivers what workers post through
// their TDeliveryChannels; the thread that runs it is the main thread.

#include <chrono>
#include <cstddef>
#include <functional>

namespace rezidiz {

// Runs every call posted before it was called, and returns how many ran.
size_t ProcessMessages();

// Delivers posted and synchronous calls as they arrive until Done holds or
// Timeout has passed, sleeping while nothing arrives (after a spin of some
// tens of microseconds, see TMainThreadDispatcher::WaitForPending). Done is
// checked after each round of delivery, so it should depend on what the
// delivered calls change; a thread that changes it otherwise calls
// TMainThreadDispatcher::Instance().Wake(). An empty Done never holds.
// Returns whether Done held.
bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout);
// The same until a moment: a loop that waits for a timer of its own wakes
// on time, not up to a millisecond later as a rounded timeout would.
bool RunUntil(const std::function<bool()>& Done, std::chrono::steady_clock::time_point Deadline);

}  // namespace rezidiz
