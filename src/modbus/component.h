#pragma once
// TComponent: the base of the link's components. It gives them an owner that
// destroys them, a name, state flags, and free notification: a way for one
// component to learn that another one it points to is going away.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace rezidiz {

enum TOperation : uint8_t { opInsert, opRemove };

enum TComponentStateFlag : uint8_t { csLoading, csReading, csDesigning, csDestroying };

// A set of TComponentStateFlag.
class TComponentState {
public:
    constexpr TComponentState() = default;
    constexpr TComponentState(std::initializer_list<TComponentStateFlag> Flags)
    {
        for (TComponentStateFlag Flag : Flags)
            Include(Flag);
    }

    constexpr bool Has(TComponentStateFlag Flag) const { return (FBits & Bit(Flag)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr void Include(TComponentStateFlag Flag) { FBits = static_cast<uint8_t>(FBits | Bit(Flag)); }
    constexpr void Exclude(TComponentStateFlag Flag) { FBits = static_cast<uint8_t>(FBits & ~Bit(Flag)); }
    friend constexpr bool operator==(TComponentState, TComponentState) = default;

private:
    static constexpr uint8_t Bit(TComponentStateFlag Flag) { return static_cast<uint8_t>(1u << Flag); }
    uint8_t FBits = 0;
};

class TComponent {
public:
    // AOwner, when given, takes the new component into its care: it destroys
    // it (newest first) unless the component is destroyed before it. The owner
    // hears of the new component through Notification(this, opInsert) while
    // this one is still under construction: compare the pointer, call nothing.
    explicit TComponent(TComponent* AOwner = nullptr);
    // Marks csDestroying (here and in everything owned), tells the
    // free-notification subscribers (opRemove), destroys the owned
    // components newest first, then leaves the owner, which hears
    // Notification(this, opRemove). Subscribers see a component whose derived
    // parts are already gone: they may compare the pointer and read
    // ComponentState(), nothing else.
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    TComponentState ComponentState() const { return FComponentState; }

    // The components this one owns, oldest first.
    int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
    TComponent* Components(int32_t Index) const;

    // Asks this component to call AComponent->Notification(this, opRemove)
    // when it is destroyed. The link is kept both ways, so whichever of the
    // two goes first, neither is left with a pointer to the other. Null, this
    // component itself and repeated requests are ignored.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Applies stored properties: csLoading and csReading are set while Apply
    // runs, csReading is cleared, then Loaded() runs and csLoading is cleared.
    // If Apply throws, both flags are cleared, Loaded() is not called and the
    // exception passes on.
    void ApplyStoredProperties(const std::function<void()>& Apply);

    // Our programs never design; tests use this to reach the designing paths.
    // Reaches every owned component, and components created later under a
    // designing owner are designing too.
    void SetDesigning(bool Value);

    // Sets csDestroying here and in everything owned. A derived destructor
    // may call it first so that callbacks made while it tears down see it.
    void Destroying();
    // Destroys the owned components, newest first.
    void DestroyComponents();

protected:
    // Told when a component this one subscribed to is destroyed (opRemove),
    // and, as owner, when a component is created under it (opInsert) or
    // leaves it (opRemove). The default forgets a removed component's free
    // notification and passes the notice on to every owned component, so
    // components under one owner hear of each other. Overrides should call
    // it, and must not throw: it runs from destructors.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Runs after stored properties have been applied; the default clears
    // csLoading.
    virtual void Loaded();

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    void RemoveFreeNotifications();
    void ForgetFreeNotify(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::string FName;
    TComponentState FComponentState;
    std::vector<TComponent*> FComponents;   // owned
    std::vector<TComponent*> FFreeNotifies; // linked both ways, not owned
};

}  // namespace rezidiz
