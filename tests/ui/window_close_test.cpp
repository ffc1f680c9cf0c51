// Closing the window is prompt, also while a read waits for a device that
// does not answer: the link's close cancels the pending wait on the port
// instead of sitting out the reply timeout and its retries.

#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "support/pty_pair.h"
#include "ui/poll_timer.h"
#include "window_fixture.h"

#include <QElapsedTimer>

namespace zelvo::uitest {
namespace {

class WindowClose : public WindowTest, public ::testing::WithParamInterface<bool> {};

// With a single read pending, or while polling (the poll timer must not
// start another read while the window goes).
TEST_P(WindowClose, WithinAFifthOfASecondWhileAReadIsPending)
{
    const bool Polling = GetParam();
    testsupport::TPtyPair Silent;
    Probe.Ports = {Silent.SlavePath()};
    TfrmMain Window(Options);
    Window.show();
    rezidiz::TModbusConnection& Link = *Window.ZelvoModbus1->oZelvoModbusConnection;
    Link.SetReceiveTimeout(1000);
    Link.SetMaxRetries(3);
    if (Polling) {
        Window.SetPolling(true);
        ASSERT_TRUE(WaitFor([&] { return Window.Poll->Pending(); }));
    } else {
        Window.StartLink();
        Window.ReadOnce();
    }
    // The request is on the line and the worker waits for the reply.
    ASSERT_FALSE(Silent.Read(8, std::chrono::milliseconds(1000)).empty());
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_TRUE(Window.close());
    const qint64 Took = Clock.elapsed();
    EXPECT_LT(Took, 200);
    RecordProperty("CloseMilliseconds", int(Took));
    EXPECT_FALSE(Link.Active());
    EXPECT_FALSE(Window.Polling->Active());
    // Nothing is sent after the close.
    QTest::qWait(150);
    EXPECT_TRUE(Silent.Read(1, std::chrono::milliseconds(50)).empty());
    EXPECT_TRUE(Errors.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(ReadOnceOrPolling, WindowClose, ::testing::Bool());

}  // namespace
}  // namespace zelvo::uitest
