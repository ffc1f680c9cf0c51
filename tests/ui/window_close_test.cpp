// Closing the window is prompt, also while a read waits for a device that
// does not answer: the link's close cancels the pending wait on the port
// instead of sitting out the reply timeout and its retries.

#include "support/pty_pair.h"
#include "window_fixture.h"

#include <QElapsedTimer>

namespace zelvo::uitest {
namespace {

using WindowClose = WindowTest;

TEST_F(WindowClose, WithinAFifthOfASecondWhileAReadIsPending)
{
    testsupport::TPtyPair Silent;
    Probe.Ports = {Silent.SlavePath()};
    TfrmMain Window(Options);
    Window.show();
    rezidiz::TModbusConnection& Link = *Window.ZelvoModbus1->oZelvoModbusConnection;
    Link.SetReceiveTimeout(1000);
    Link.SetMaxRetries(3);
    Window.StartLink();
    Window.ReadOnce();
    // The request is on the line and the worker waits for the reply.
    ASSERT_FALSE(Silent.Read(8, std::chrono::milliseconds(1000)).empty());
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_TRUE(Window.close());
    const qint64 Took = Clock.elapsed();
    EXPECT_LT(Took, 200);
    RecordProperty("CloseMilliseconds", int(Took));
    EXPECT_FALSE(Link.Active());
    EXPECT_TRUE(Errors.Messages.empty());
}

}  // namespace
}  // namespace zelvo::uitest
