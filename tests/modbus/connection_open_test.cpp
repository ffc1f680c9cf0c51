// Opening and closing a connection: the events and their order, the ways an
// open fails, exclusive use of a port, hooked descriptors, streamed Active,
// and the manual modem lines.

#include "engine_fixture.h"

#include "modbus/raised.h"
#include "support/delivery_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace rezidiz::test {
namespace {

// Records the open and close events with what Active said at each.
struct TLifeCycleLog {
    // Each entry is the event name followed by " active" or " inactive", read from Active() at the
    // moment the handler ran, so one full open and close adds exactly four entries.
    std::vector<std::string> Lines;

    // The four handlers are replaced outright, so any handler set earlier on the connection is
    // lost; attach before Open so the first BeforeOpen is caught.
    void Attach(TModbusConnection& Connection)
    {
        // Name points to a string literal, which lives for the whole program, so each handler may
        // keep the bare pointer.
        auto note = [this](const char* Name) {
            return [this, Name](TModbusConnection* Sender) {
                // Sender is the connection that raised the event, so BeforeOpen and AfterClose see
                // it inactive and the other two see it active.
                Lines.push_back(std::string(Name) + (Sender->Active() ? " active" : " inactive"));
            };
        };
        Connection.OnBeforeOpen = note("BeforeOpen");
        Connection.OnAfterOpen = note("AfterOpen");
        Connection.OnBeforeClose = note("BeforeClose");
        Connection.OnAfterClose = note("AfterClose");
    }
};

TEST(ConnectionOpen, EventsInOrder)
{
    testsupport::TPtyPair pty;
    // The log is declared outside the inner block because the connection's destructor still calls
    // its handlers when the block ends.
    TLifeCycleLog log;
    {
        TModbusConnection connection;
        log.Attach(connection);
        connection.SetPort(pty.SlavePath());
        connection.Open();
        EXPECT_TRUE(connection.Active());
        // A second Open on an active connection raises no events, and neither does the second
        // Close below; the expected list holds BeforeOpen only twice.
        connection.Open();  // already open: nothing
        connection.Close();
        EXPECT_FALSE(connection.Active());
        connection.Close();
        // This reopen is left for the destructor to close, which supplies the last BeforeClose and
        // AfterClose in the list.
        connection.Open();
        // Destruction closes an open connection, with its events.
    }
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"BeforeOpen inactive", "AfterOpen active", "BeforeClose active",
                                                   "AfterClose inactive", "BeforeOpen inactive", "AfterOpen active",
                                                   "BeforeClose active", "AfterClose inactive"}));
}

TEST(ConnectionOpen, PathsThatAreNoSerialPortAreRefused)
{
    const zelvo::TTempDir temp;
    const std::filesystem::path& folder = temp.Path();
    const std::filesystem::path file = folder / "not-a-tty";
    // An empty regular file: the last check confirms Open refused it without writing a byte.
    std::ofstream(file) << "";

    // A missing device, a directory and a regular file each fail Open with the same message.
    for (const std::string& path : {std::string("/dev/no-such-port"), folder.string(), file.string()}) {
        SCOPED_TRACE(path);
        TModbusConnection connection;
        TLifeCycleLog log;
        log.Attach(connection);
        connection.SetPort(path);
        EXPECT_EQ(RaisedText([&] { connection.Open(); }), msg::CouldNotOpenPort);
        EXPECT_FALSE(connection.Active());
        // Only BeforeOpen fires: the failure is raised before AfterOpen, and no close events
        // follow because the connection never became active.
        EXPECT_EQ(log.Lines, std::vector<std::string>{"BeforeOpen inactive"});
        // CheckActive raises MustBeActive on a connection that failed to open.
        EXPECT_EQ(RaisedText([&] { connection.CheckActive(); }), msg::MustBeActive);
    }
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << "nothing was written to the file";
}

TEST(ConnectionOpen, APortIsUsedByOneConnectionAtATime)
{
    testsupport::TPtyPair pty;
    TModbusConnection first;
    TModbusConnection second;
    first.SetPort(pty.SlavePath());
    second.SetPort(pty.SlavePath());
    first.Open();
    // The second connection names the same slave path but cannot open it while the first holds it.
    EXPECT_EQ(RaisedText([&] { second.Open(); }), msg::CouldNotOpenPort);
    EXPECT_FALSE(second.Active());
    first.Close();
    // After the first closes, the same path opens, so Close gives the port up again.
    second.Open();
    EXPECT_TRUE(second.Active());
}

TEST(ConnectionOpen, FailedSetUpLeavesTheConnectionClosed)
{
    struct TCase {
        const char* Name;
        // Arrange prepares the line before Open, either through a connection setting or by making
        // the scripted Port refuse one set-up step.
        std::function<void(TScriptedLine&)> Arrange;
        const char* Message;
    };
    // The buffer sizes 0 and -1 are taken by the setters while closed and only fail when Open
    // applies them; a factory returning nullptr means there is no port at all.
    const TCase cases[] = {
        {"input buffer size 0", [](auto& l) { l.Connection.SetInputBufferSize(0); }, msg::BufferSetupFailed},
        {"output buffer size -1", [](auto& l) { l.Connection.SetOutputBufferSize(-1); }, msg::BufferSetupFailed},
        {"timeouts refused", [](auto& l) { l.Port.RefuseTimeouts(std::make_error_code(std::errc::io_error)); },
         msg::TimeoutSetupFailed},
        {"line refused", [](auto& l) { l.Port.RefuseConfigure(std::make_error_code(std::errc::io_error)); },
         msg::LineSetupFailed},
        {"DTR/DSR handshake", [](auto& l) { l.Connection.SetFlowControl(fcDtrDsr); }, msg::LineSetupFailed},
        {"no port", [](auto& l) { l.Connection.SetPortFactory([](TModbusConnection&) { return nullptr; }); },
         msg::CouldNotOpenPort},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedLine line;
        TLifeCycleLog log;
        log.Attach(line.Connection);
        c.Arrange(line);
        EXPECT_EQ(RaisedText([&] { line.Connection.Open(); }), c.Message);
        EXPECT_FALSE(line.Connection.Active());
        EXPECT_EQ(log.Lines, std::vector<std::string>{"BeforeOpen inactive"});
        // A transaction cannot be queued on a connection whose Open failed.
        EXPECT_EQ(RaisedText([&] { line.Connection.EnqueueTransaction(NewRequest(line.Connection, 1, "07"), nullptr); }),
                  msg::MustBeActive);
    }
}

// A hooked descriptor is programmed like an own port but stays open: it
// belongs to whoever supplied it.
TEST(ConnectionOpen, AHookedDescriptorIsLeftOpen)
{
    testsupport::TPtyPair pty;
    // dup gives a second descriptor for the same slave, owned by the test and closed at the end.
    const int hooked = ::dup(pty.Slave());
    ASSERT_GE(hooked, 0);
    TModbusConnection connection;
    connection.SetHookExistingPort(true);
    connection.SetParity(psNone);
    // The handler receives Handle already set to -1 and must overwrite it with the descriptor to
    // use.
    connection.OnGetHookedPortHandle = [hooked](TModbusConnection*, int& Handle) {
        EXPECT_EQ(Handle, -1);
        Handle = hooked;
    };
    connection.Open();
    // Address 0 makes this a broadcast, so no reply is awaited; the master side must read the RTU
    // frame of the request within two seconds.
    connection.EnqueueTransaction(NewRequest(connection, 0, "06 00 01 00 02"), nullptr);
    EXPECT_EQ(ToHex(ReadBurst(pty.Master(), 2000ms)), ToHex(RtuFrame("00 06 00 01 00 02")));
    connection.Close();

    // F_GETFD returns -1 only for a descriptor that is not open, so any other value shows Close
    // left it alone.
    EXPECT_NE(::fcntl(hooked, F_GETFD), -1) << "still open";
    const uint8_t byte = 0x55;
    // Writing one byte shows the descriptor still works, not merely that its number is still
    // taken.
    EXPECT_EQ(::write(hooked, &byte, 1), 1) << "and usable";
    ::close(hooked);
}

TEST(ConnectionOpen, AHookWithoutAValidDescriptorCannotOpen)
{
    TModbusConnection connection;
    connection.SetHookExistingPort(true);
    // Open fails when no OnGetHookedPortHandle handler is assigned.
    EXPECT_EQ(RaisedText([&] { connection.Open(); }), msg::CouldNotOpenPort) << "no handler";
    connection.OnGetHookedPortHandle = [](TModbusConnection*, int&) {};
    // A handler that leaves Handle at -1 fails the same way.
    EXPECT_EQ(RaisedText([&] { connection.Open(); }), msg::CouldNotOpenPort) << "handler leaves -1";
    EXPECT_FALSE(connection.Active());
}

// A streamed Active opens once loading is over; a failure there goes to the
// exception handler and loading goes on.
TEST(ConnectionOpen, StreamedActiveOpensAfterLoading)
{
    // Exceptions passed to the exception handler while this object lives are collected in
    // errors.Messages.
    testing::TRecordedExceptions errors;
    testsupport::TPtyPair pty;
    TModbusConnection good;
    good.ApplyStoredProperties([&] {
        // SetActive during loading is only recorded; the open happens after the lambda, so it uses
        // the port set on the following line.
        good.SetActive(true);
        EXPECT_FALSE(good.Active()) << "deferred while loading";
        good.SetPort(pty.SlavePath());
    });
    EXPECT_TRUE(good.Active());

    TModbusConnection bad;
    // The failed deferred open does not escape ApplyStoredProperties; its message ends up in
    // errors instead.
    EXPECT_NO_THROW(bad.ApplyStoredProperties([&] {
        bad.SetPort("/dev/no-such-port");
        bad.SetActive(true);
    }));
    EXPECT_FALSE(bad.Active());
    EXPECT_EQ(errors.Messages, std::vector<std::string>{msg::CouldNotOpenPort});
}

// While designing nothing touches a port; the active flag is only stored.
TEST(ConnectionOpen, DesigningStoresActiveOnly)
{
    TScriptedLine line;
    line.Connection.SetDesigning(true);
    // Open while designing sets the flag but never calls the port factory, so Opened stays 0.
    line.Connection.Open();
    EXPECT_TRUE(line.Connection.Active());
    EXPECT_EQ(line.Opened, 0);
    // CheckActive still raises, as no port is really open.
    EXPECT_EQ(RaisedText([&] { line.Connection.CheckActive(); }), msg::MustBeActive);
    line.Connection.SetPort("/dev/ttyS5");  // settings stay free while designing
    line.Connection.Close();
    EXPECT_FALSE(line.Connection.Active());
}

TEST(ConnectionOpen, ModemLinesByHand)
{
    struct TCase {
        TFlowControl Flow;
        bool DTRAllowed;
        bool RTSAllowed;
    };
    // The two RTS flow controls drive RTS themselves, so changing RTS by hand is refused under
    // them; DTR may be changed under all three.
    const TCase cases[] = {
        {fcNone, true, true},
        {fcRtsToggle, true, false},
        {fcRtsCts, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Flow));
        TScriptedLine line;
        line.Connection.SetFlowControl(c.Flow);
        // Before Open both calls raise MustBeActive, whatever the flow control.
        EXPECT_EQ(RaisedText([&] { line.Connection.ChangeDTR(false); }), msg::MustBeActive);
        EXPECT_EQ(RaisedText([&] { line.Connection.ChangeRTS(false); }), msg::MustBeActive);
        line.Connection.Open();
        EXPECT_EQ(RaisedText([&] { line.Connection.ChangeDTR(false); }),
                  c.DTRAllowed ? "(nothing raised)" : msg::InvalidFlowControl);
        EXPECT_EQ(RaisedText([&] { line.Connection.ChangeRTS(false); }),
                  c.RTSAllowed ? "(nothing raised)" : msg::InvalidFlowControl);
        // The port's line is checked only where the change was accepted.
        if (c.DTRAllowed) {
            EXPECT_FALSE(line.Port.DTR());
        }
        if (c.RTSAllowed) {
            EXPECT_FALSE(line.Port.RTS());
        }
    }
    // DTR/DSR cannot be opened on Linux at all, so only its check is left.
    TModbusConnection connection;
    connection.SetFlowControl(fcDtrDsr);
    // CheckFlowControl takes the allowed flow controls and raises InvalidFlowControl when the
    // current one is not among them.
    EXPECT_EQ(RaisedText([&] { connection.CheckFlowControl({fcNone, fcRtsToggle, fcRtsCts}); }),
              msg::InvalidFlowControl);
}

}  // namespace
}  // namespace rezidiz::test
