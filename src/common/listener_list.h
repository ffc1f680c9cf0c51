#pragma once
// TListenerList: an event with any number of listeners. Add returns a
// TListenerHandle; the listener stays until that handle is reset or goes.
// Listeners may be added and removed while the list is being raised: one
// removed meanwhile is not called any more, one added meanwhile is called
// from the next raise on. A handle may outlive its list. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zelvo {

class TListenerHandle {
public:
    TListenerHandle() = default;
    explicit TListenerHandle(std::function<void()> Remove) : FRemove(std::move(Remove)) {}
    TListenerHandle(TListenerHandle&& Other) noexcept : FRemove(std::exchange(Other.FRemove, nullptr)) {}
    TListenerHandle& operator=(TListenerHandle&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            FRemove = std::exchange(Other.FRemove, nullptr);
        }
        return *this;
    }
    TListenerHandle(const TListenerHandle&) = delete;
    TListenerHandle& operator=(const TListenerHandle&) = delete;
    ~TListenerHandle() { Reset(); }

    // Removes the listener; nothing happens the second time.
    void Reset()
    {
        if (auto Remove = std::exchange(FRemove, nullptr))
            Remove();
    }
    explicit operator bool() const { return FRemove != nullptr; }

private:
    std::function<void()> FRemove;
};

template <class... Args>
class TListenerList {
public:
    using TListener = std::function<void(Args...)>;

    TListenerList() : FEntries(std::make_shared<TEntries>()) {}
    TListenerList(const TListenerList&) = delete;
    TListenerList& operator=(const TListenerList&) = delete;

    [[nodiscard]] TListenerHandle Add(TListener Listener)
    {
        auto Entry = std::make_shared<TEntry>(TEntry{std::move(Listener), false});
        FEntries->push_back(Entry);
        std::weak_ptr<TEntries> Entries = FEntries;
        std::weak_ptr<TEntry> Weak = Entry;
        return TListenerHandle([Entries, Weak] {
            const auto List = Entries.lock();
            const auto Gone = Weak.lock();
            if (!List || !Gone)
                return;
            Gone->Removed = true;
            std::erase(*List, Gone);
        });
    }

    // Calls every listener in the order they were added.
    void Raise(Args... Arguments) const
    {
        // A copy, so that listeners may change the list meanwhile.
        const TEntries Snapshot = *FEntries;
        for (const auto& Entry : Snapshot)
            if (!Entry->Removed)
                Entry->Listener(Arguments...);
    }

    size_t Count() const { return FEntries->size(); }

private:
    struct TEntry {
        TListener Listener;
        bool Removed;
    };
    using TEntries = std::vector<std::shared_ptr<TEntry>>;

    std::shared_ptr<TEntries> FEntries;
};

}  // namespace zelvo
