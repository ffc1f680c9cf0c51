/*
 * Keeps each component in an owner tree and in two-way free-notification links. A component joins
 * its owner when it is built, and the owner hears of it through Notification(opInsert). On
 * destruction the component marks itself and everything it owns csDestroying, then tells its
 * subscribers, then deletes the components it owns newest first, then leaves its owner.
 * Free-notification links are only ever added and removed in pairs, so each side can find the
 * other. The default Notification forgets a removed component's link and passes each notice down
 * to every owned component. ApplyStoredProperties brackets the loading flags around Loaded.
 */
#include "modbus/component.h"

#include <algorithm>
#include <stdexcept>

namespace rezidiz {

TComponent::TComponent(TComponent* AOwner)
{
    // InsertComponent sets FOwner and calls the owner's Notification while this object is still
    // only a TComponent.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Destroying runs first so that subscribers and owned components already see csDestroying.
    // Subscribers are told before the owned components are deleted. The owner is left last.
    Destroying();
    RemoveFreeNotifications();
    DestroyComponents();
    // Owned components deleted by DestroyComponents already have FOwner cleared, so for them this
    // step is skipped.
    if (FOwner)
        FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int32_t Index) const
{
    // For example, with 2 owned components, index 2 and index -1 both throw.
    if (Index < 0 || Index >= ComponentCount())
        throw std::out_of_range("component index " + std::to_string(Index));
    return FComponents[static_cast<size_t>(Index)];
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this)
        return;
    // Links are pushed and erased in pairs, so checking this side alone is enough to catch a
    // repeated request.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) != FFreeNotifies.end())
        return;
    FFreeNotifies.push_back(AComponent);
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    ForgetFreeNotify(AComponent);
    AComponent->ForgetFreeNotify(this);
}

void TComponent::ForgetFreeNotify(TComponent* AComponent)
{
    // std::erase removes every occurrence, so a pointer listed twice would still be dropped
    // completely.
    std::erase(FFreeNotifies, AComponent);
}

void TComponent::RemoveFreeNotifications()
{
    // Unlink before telling, so an override that skips the default
    // Notification cannot leave a stale link or make this loop spin.
    while (!FFreeNotifies.empty()) {
        // Each pass removes the link on both sides, so the list shrinks every time even if the
        // subscriber's Notification does nothing.
        TComponent* Subscriber = FFreeNotifies.back();
        RemoveFreeNotification(Subscriber);
        // The default Notification calls RemoveFreeNotification(this) again, which then finds
        // nothing to erase.
        Subscriber->Notification(this, opRemove);
    }
}

void TComponent::ApplyStoredProperties(const std::function<void()>& Apply)
{
    // Clears whatever flags are still set when leaving, also on an exception.
    struct TClearLoading {
        TComponentState& State;
        ~TClearLoading()
        {
            // Clearing a flag that is already clear does nothing, so running this after a normal
            // exit changes nothing unless a Loaded override left csLoading set.
            State.Exclude(csReading);
            State.Exclude(csLoading);
        }
    } Clear{FComponentState};

    // Both flags are set before Apply runs, so setters it calls can see that values are being
    // streamed in.
    FComponentState.Include(csLoading);
    FComponentState.Include(csReading);
    // An empty function object is skipped, and Loaded still runs.
    if (Apply)
        Apply();
    FComponentState.Exclude(csReading);
    Loaded();
}

void TComponent::SetDesigning(bool Value)
{
    if (Value)
        FComponentState.Include(csDesigning);
    else
        FComponentState.Exclude(csDesigning);
    // Recurses through the whole tree below this component.
    for (TComponent* Component : FComponents)
        Component->SetDesigning(Value);
}

void TComponent::Destroying()
{
    // Returns early when called a second time, for example first by a derived destructor and then
    // by ~TComponent, so the subtree is not walked again.
    if (FComponentState.Has(csDestroying))
        return;
    FComponentState.Include(csDestroying);
    for (TComponent* Component : FComponents)
        Component->Destroying();
}

void TComponent::DestroyComponents()
{
    // Detach first, so the component does not try to leave an owner that is
    // busy destroying it.
    while (!FComponents.empty()) {
        // Taking the last element each time gives the newest-first order.
        TComponent* Component = FComponents.back();
        FComponents.pop_back();
        Component->FOwner = nullptr;
        delete Component;
    }
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // A removed component's link is dropped here, so the link is never used after that component
    // has gone.
    if (Operation == opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    // Copy: a component told of a removal may destroy another owned one.
    const std::vector<TComponent*> Owned = FComponents;
    for (TComponent* Component : Owned) {
        // A component deleted by an earlier handler in this loop is no longer in FComponents, so
        // it is skipped.
        if (std::find(FComponents.begin(), FComponents.end(), Component) != FComponents.end())
            Component->Notification(AComponent, Operation);
    }
}

void TComponent::Loaded()
{
    FComponentState.Exclude(csLoading);
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    // There is no duplicate check. Each constructor inserts its own object only once.
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    // A component created under a designing owner starts designing, together with anything it
    // already owns.
    if (FComponentState.Has(csDesigning))
        AComponent->SetDesigning(true);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    // The notice that follows also drops any free-notification link to the leaving component.
    std::erase(FComponents, AComponent);
    AComponent->FOwner = nullptr;
    Notification(AComponent, opRemove);
}

}  // namespace rezidiz
