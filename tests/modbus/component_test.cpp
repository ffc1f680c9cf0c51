/*
 * Tests component ownership and notices. Owners destroy what they own, a component leaving its
 * owner is announced to the owner and its siblings, and free notifications tell a subscriber when
 * its subject is destroyed. TProbe records its destruction in a shared log, keeps each notice, and
 * uses its watched subject in its destructor, so a missed notice becomes a use after free. Further
 * tests cover stored-property loading and the designing state reaching owned components.
 */
#include "modbus/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace rezidiz;

namespace {

// One notice heard. SubjectDestroying records whether the notifying component had csDestroying set
// at that moment.
struct THeard {
    TComponent* Component;
    TOperation Operation;
    bool SubjectDestroying;
};

// Records what it hears. Like a client bound to its connection, it points to
// a subject and uses it in its destructor unless told the subject has gone:
// a missing notice shows up as a use after free under AddressSanitizer.
class TProbe : public TComponent {
public:
    TProbe(TComponent* AOwner, std::vector<std::string>& Log, const std::string& AName)
        : TComponent(AOwner), FLog(Log)
    {
        SetName(AName);
    }
    // Touching the subject is the probe's detector: it reaches freed memory unless a notice
    // cleared Subject first.
    ~TProbe() override
    {
        if (Subject)
            Subject->Touches++;
        FLog.push_back("~" + Name());
    }

    // Keeps the pointer and asks the subject for a notice when it is freed, which Notification
    // uses to clear the pointer.
    void Watch(TProbe* ASubject)
    {
        Subject = ASubject;
        ASubject->FreeNotification(this);
    }

    TProbe* Subject = nullptr;
    int Touches = 0;
    std::vector<THeard> Heard;
    std::vector<TComponentState> StatesInLoaded;

protected:
    // The base runs first, then the notice is recorded, and only an opRemove for the watched
    // subject clears the pointer.
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        TComponent::Notification(AComponent, Operation);
        Heard.push_back({AComponent, Operation, AComponent->ComponentState().Has(csDestroying)});
        if (Operation == opRemove && AComponent == Subject)
            Subject = nullptr;
    }
    // Records the state before the base Loaded runs, so the test sees what is set while loading
    // ends.
    void Loaded() override
    {
        StatesInLoaded.push_back(ComponentState());
        TComponent::Loaded();
    }

private:
    std::vector<std::string>& FLog;
};

int CountHeard(const TProbe& Probe, const TComponent* Component, TOperation Operation)
{
    int Count = 0;
    for (const THeard& Entry : Probe.Heard)
        Count += Entry.Component == Component && Entry.Operation == Operation;
    return Count;
}

}  // namespace

// The owner's own destructor body logs first. Owned components are then destroyed newest first (B,
// then A), and A destroys C, which it owns. An index past the last owned component throws
// std::out_of_range.
TEST(Component, OwnerDestroysWhatItOwnsNewestFirst)
{
    std::vector<std::string> Log;
    auto* Owner = new TProbe(nullptr, Log, "Owner");
    auto* A = new TProbe(Owner, Log, "A");
    auto* B = new TProbe(Owner, Log, "B");
    auto* C = new TProbe(A, Log, "C");

    EXPECT_EQ(Owner->ComponentCount(), 2);
    EXPECT_EQ(Owner->Components(0), A);
    EXPECT_EQ(Owner->Components(1), B);
    EXPECT_EQ(C->Owner(), A);
    EXPECT_EQ(CountHeard(*Owner, A, opInsert), 1);
    EXPECT_THROW(Owner->Components(2), std::out_of_range);

    delete Owner;
    EXPECT_EQ(Log, (std::vector<std::string>{"~Owner", "~B", "~A", "~C"}));
}

// Deleting an owned component early removes it from its owner's list, and both the owner and
// sibling B hear opRemove for it.
TEST(Component, DestroyedEarlyItLeavesItsOwnerAndSiblingsHear)
{
    std::vector<std::string> Log;
    auto Owner = std::make_unique<TProbe>(nullptr, Log, "Owner");
    auto* A = new TProbe(Owner.get(), Log, "A");
    auto* B = new TProbe(Owner.get(), Log, "B");

    delete A;
    EXPECT_EQ(Owner->ComponentCount(), 1);
    EXPECT_EQ(Owner->Components(0), B);
    EXPECT_EQ(CountHeard(*Owner, A, opRemove), 1);
    EXPECT_EQ(CountHeard(*B, A, opRemove), 1);

    Owner.reset();  // B only; a second delete of A would show under ASan
    EXPECT_EQ(Log, (std::vector<std::string>{"~A", "~Owner", "~B"}));
}

// A repeated subscription still gives one notice, and null or the subject itself are not added as
// subscribers. The notice arrives while the subject is already marked csDestroying.
TEST(Component, FreeNotificationTellsTheSubscriberOnce)
{
    std::vector<std::string> Log;
    auto Subject = std::make_unique<TProbe>(nullptr, Log, "Subject");
    TProbe Subscriber(nullptr, Log, "Subscriber");
    Subscriber.Watch(Subject.get());
    Subject->FreeNotification(&Subscriber);  // repeated: still one notice
    Subject->FreeNotification(nullptr);
    Subject->FreeNotification(Subject.get());

    TComponent* Gone = Subject.get();
    Subject.reset();
    ASSERT_EQ(CountHeard(Subscriber, Gone, opRemove), 1);
    EXPECT_TRUE(Subscriber.Heard.back().SubjectDestroying);
    EXPECT_EQ(Subscriber.Subject, nullptr);
}

// An unsubscribed component hears nothing. A subscriber that is destroyed first uses the subject
// once in its destructor (Touches is 1), and the subject must then drop it.
TEST(Component, RemovedOrDestroyedSubscriberIsNotTold)
{
    std::vector<std::string> Log;
    auto Subject = std::make_unique<TProbe>(nullptr, Log, "Subject");
    TProbe Removed(nullptr, Log, "Removed");
    Subject->FreeNotification(&Removed);
    Subject->RemoveFreeNotification(&Removed);

    // The subscriber goes first: the subject must forget it, or destroying
    // the subject would reach a freed object.
    auto Early = std::make_unique<TProbe>(nullptr, Log, "Early");
    Early->Watch(Subject.get());
    Early.reset();
    EXPECT_EQ(Subject->Touches, 1);

    Subject.reset();
    EXPECT_TRUE(Removed.Heard.empty());
}

// Subscriber and subject under one owner, in both creation orders: the owner
// destroys the newer first, and whichever goes first, the other is left with
// no dangling pointer.
TEST(Component, SiblingsBoundByFreeNotificationDieSafelyInEitherOrder)
{
    for (bool SubjectIsOlder : {true, false}) {
        SCOPED_TRACE(SubjectIsOlder ? "subject older" : "subscriber older");
        std::vector<std::string> Log;
        auto* Owner = new TProbe(nullptr, Log, "Owner");
        TProbe* Subject = nullptr;
        TProbe* Subscriber = nullptr;
        if (SubjectIsOlder) {
            Subject = new TProbe(Owner, Log, "Subject");
            Subscriber = new TProbe(Owner, Log, "Subscriber");
        } else {
            Subscriber = new TProbe(Owner, Log, "Subscriber");
            Subject = new TProbe(Owner, Log, "Subject");
        }
        Subscriber->Watch(Subject);
        delete Owner;
        // Three log entries: the owner, subject and subscriber, each destroyed exactly once.
        EXPECT_EQ(Log.size(), 3u);
    }
}

// While the callback runs, the state is csLoading with csReading. Loaded then sees only csLoading,
// and afterwards the state is empty. If the callback throws, the exception propagates, the state
// is still cleared, and Loaded does not run.
TEST(Component, StoredPropertiesAreAppliedWhileLoadingThenLoadedRuns)
{
    std::vector<std::string> Log;
    TProbe Probe(nullptr, Log, "Probe");
    TComponentState DuringApply;
    Probe.ApplyStoredProperties([&] { DuringApply = Probe.ComponentState(); });

    EXPECT_EQ(DuringApply, (TComponentState{csLoading, csReading}));
    ASSERT_EQ(Probe.StatesInLoaded.size(), 1u);
    EXPECT_EQ(Probe.StatesInLoaded[0], TComponentState{csLoading});
    EXPECT_TRUE(Probe.ComponentState().Empty());

    EXPECT_THROW(Probe.ApplyStoredProperties([] { throw std::runtime_error("bad value"); }),
                 std::runtime_error);
    EXPECT_TRUE(Probe.ComponentState().Empty());
    EXPECT_EQ(Probe.StatesInLoaded.size(), 1u);
}

// Setting designing on the owner reaches components it already owns and ones created afterwards,
// and clearing it reaches both as well.
TEST(Component, DesigningReachesOwnedAndLaterComponents)
{
    std::vector<std::string> Log;
    TProbe Owner(nullptr, Log, "Owner");
    auto* Before = new TProbe(&Owner, Log, "Before");
    EXPECT_FALSE(Owner.ComponentState().Has(csDesigning));

    Owner.SetDesigning(true);
    auto* After = new TProbe(&Owner, Log, "After");
    EXPECT_TRUE(Owner.ComponentState().Has(csDesigning));
    EXPECT_TRUE(Before->ComponentState().Has(csDesigning));
    EXPECT_TRUE(After->ComponentState().Has(csDesigning));

    Owner.SetDesigning(false);
    EXPECT_FALSE(Before->ComponentState().Has(csDesigning));
    EXPECT_FALSE(After->ComponentState().Has(csDesigning));
}
