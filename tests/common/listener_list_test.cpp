// Listener lists: fan-out, removal by handle, and changes while raising.

#include "common/listener_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zelvo {
namespace {

TEST(ListenerList, CallsEveryListenerInOrderUntilItsHandleGoes)
{
    TListenerList<int> List;
    std::vector<std::string> Calls;
    TListenerHandle A = List.Add([&](int V) { Calls.push_back("a" + std::to_string(V)); });
    {
        TListenerHandle B = List.Add([&](int V) { Calls.push_back("b" + std::to_string(V)); });
        List.Raise(1);
    }
    List.Raise(2);
    A.Reset();
    A.Reset();
    List.Raise(3);
    EXPECT_EQ(Calls, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_EQ(List.Count(), 0u);
}

TEST(ListenerList, ListenersAddedOrRemovedWhileRaisingTakeEffectAtOnceForRemovalsAndNextTimeForAdditions)
{
    TListenerList<> List;
    std::vector<std::string> Calls;
    TListenerHandle Second;
    TListenerHandle Late;
    TListenerHandle First = List.Add([&] {
        Calls.push_back("first");
        Second.Reset();  // removed before its turn: not called
        if (!Late)
            Late = List.Add([&] { Calls.push_back("late"); });
    });
    Second = List.Add([&] { Calls.push_back("second"); });
    // A listener that removes itself while running.
    TListenerHandle Self;
    Self = List.Add([&] {
        Calls.push_back("self");
        Self.Reset();
    });
    List.Raise();
    List.Raise();
    EXPECT_EQ(Calls, (std::vector<std::string>{"first", "self", "first", "late"}));
}

TEST(ListenerList, AHandleMayOutliveItsList)
{
    TListenerHandle Handle;
    {
        TListenerList<> List;
        Handle = List.Add([] {});
    }
    Handle.Reset();  // must not touch the list that is gone
    SUCCEED();
}

}  // namespace
}  // namespace zelvo
