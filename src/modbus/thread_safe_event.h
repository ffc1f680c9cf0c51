#pragma once
// TThreadSafeEvent: an event handler that the main thread may assign while a
// worker thread calls it or asks whether it is assigned. It reads and writes
// like a std::function member:
//
//     Connection.OnFrameReceive = [](TModbusConnection*, const TFrameData& Data) { ... };
//     Connection.OnFrameReceive = nullptr;
//     if (Connection.OnFrameReceive) ...
//
// A call runs on a copy of the handler taken under a lock, so a handler
// replaced meanwhile lives until its running call has returned.
//
// A public header: the connection's worker events are of this type, so code
// that assigns them needs it.

#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace rezidiz {

template <class Signature>
class TThreadSafeEvent;

template <class R, class... Args>
class TThreadSafeEvent<R(Args...)> {
public:
    using TFunction = std::function<R(Args...)>;

    TThreadSafeEvent() = default;
    TThreadSafeEvent(const TThreadSafeEvent&) = delete;
    TThreadSafeEvent& operator=(const TThreadSafeEvent&) = delete;

    template <class F>
        requires std::constructible_from<TFunction, F&&>
    TThreadSafeEvent& operator=(F&& Handler)
    {
        TFunction Function(std::forward<F>(Handler));
        Store(Function ? std::make_shared<const TFunction>(std::move(Function)) : nullptr);
        return *this;
    }

    TThreadSafeEvent& operator=(std::nullptr_t)
    {
        Store(nullptr);
        return *this;
    }

    explicit operator bool() const { return Handler() != nullptr; }

    // The handler as it is now; null when none is assigned.
    std::shared_ptr<const TFunction> Handler() const
    {
        std::lock_guard Guard(FLock);
        return FHandler;
    }

    // Calls the handler; std::bad_function_call when none is assigned, as
    // with std::function.
    R operator()(Args... Arguments) const
    {
        const std::shared_ptr<const TFunction> Current = Handler();
        if (!Current)
            throw std::bad_function_call();
        return (*Current)(std::forward<Args>(Arguments)...);
    }

private:
    void Store(std::shared_ptr<const TFunction> Handler)
    {
        // The old handler is released outside the lock: its captures may
        // take locks of their own when they go.
        std::lock_guard Guard(FLock);
        std::swap(FHandler, Handler);
    }

    mutable std::mutex FLock;
    std::shared_ptr<const TFunction> FHandler;
};

}  // namespace rezidiz
