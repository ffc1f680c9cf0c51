#pragma once
// TDeliveryCall: a call handed from a worker to the main thread, together with
// everything it carries. It is move-only, so a lambda may own its payload
// outright:
//
//     Channel.Post([this, T = std::move(Transaction)] { DeliverTransaction(*T); });
//
// The payload lives exactly as long as the call: whoever holds the call last
// (the channel that runs it, or the one that drops it unrun) frees it with it.

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace rezidiz {

class TDeliveryCall {
public:
    TDeliveryCall() noexcept = default;

    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, TDeliveryCall>
                 && std::invocable<std::remove_cvref_t<F>&>
                 && std::move_constructible<std::remove_cvref_t<F>>)
    TDeliveryCall(F&& Function)  // implicit, like std::function
        : FImpl(std::make_unique<TModel<std::remove_cvref_t<F>>>(std::forward<F>(Function)))
    {
    }

    TDeliveryCall(TDeliveryCall&&) noexcept = default;
    TDeliveryCall& operator=(TDeliveryCall&&) noexcept = default;
    TDeliveryCall(const TDeliveryCall&) = delete;
    TDeliveryCall& operator=(const TDeliveryCall&) = delete;

    explicit operator bool() const noexcept { return FImpl != nullptr; }

    // Runs the call; an empty call does nothing. The payload stays until the
    // call is destroyed or Reset.
    void operator()()
    {
        if (FImpl)
            FImpl->Invoke();
    }

    // Frees the call and its payload now.
    void Reset() noexcept { FImpl.reset(); }

private:
    struct TConcept {
        virtual ~TConcept() = default;
        virtual void Invoke() = 0;
    };
    template <class F>
    struct TModel final : TConcept {
        explicit TModel(F&& Fn) : Function(std::move(Fn)) {}
        explicit TModel(const F& Fn) : Function(Fn) {}
        void Invoke() override { Function(); }
        F Function;
    };

    std::unique_ptr<TConcept> FImpl;
};

}  // namespace rezidiz
