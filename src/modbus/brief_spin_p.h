#pragma once
// A short busy wait before a thread goes to sleep on a condition variable.
// Being woken from a futex costs tens of microseconds (the scheduler, often
// another core's idle exit); on a fast line the awaited result is often that
// close. A thread that expects its wait to end soon therefore first spins for
// a bounded moment on a lock-free check, then sleeps as before.

#include <chrono>
#include <thread>

namespace rezidiz {

// How long an idle worker spins for the next request before it sleeps: a
// caller reading back to back sends it within microseconds of its result.
inline constexpr std::chrono::microseconds BriefSpin{60};
// How long a main thread that awaits a result spins for it: a few Modbus TCP
// round trips on loopback, also on a loaded machine. A longer exchange pays
// it once in CPU time, which on any slower line is a small part of it.
inline constexpr std::chrono::microseconds AwaitedResultSpin{200};

// Whether spinning can pay at all: with a single CPU to run on, the spinner
// only keeps the thread it waits for from running.
bool SpinningPays();

// Spins until Ready() or For has passed; returns Ready()'s last answer.
// Ready must be cheap and lock-free (an atomic load).
template <class Predicate>
bool SpinBriefly(Predicate&& Ready, std::chrono::microseconds For = BriefSpin)
{
    if (Ready())
        return true;
    if (!SpinningPays())
        return false;
    const auto Until = std::chrono::steady_clock::now() + For;
    do {
        // Mostly pauses, which see a change on another CPU within a fraction
        // of a microsecond; now and then a yield, as the thread awaited may
        // share this CPU and would otherwise wait for the spin to end.
        for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
            if (Ready())
                return true;
        }
        std::this_thread::yield();
        if (Ready())
            return true;
    } while (std::chrono::steady_clock::now() < Until);
    return Ready();
}

}  // namespace rezidiz
