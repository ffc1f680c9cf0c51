#include "cli/client_session.h"

#include "cli/stop_signals.h"
#include "cli/trace_printer.h"
#include "cli/transaction_report.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/main_thread_dispatcher.h"
#include "ports/port_open_help.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace zelvo::cli {

namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

// Longer than anyone waits; keeps deadlines clear of overflow.
constexpr milliseconds Forever = std::chrono::hours(24 * 365);

// How long one request may take before the tool gives up on it: every
// attempt's write, read, silence and pauses, twice over for replies from
// other servers, plus slack. A zero timeout means the user chose to wait
// without end.
milliseconds ResultTimeLimit(const rezidiz::TModbusConnection& Connection)
{
    if (Connection.ReceiveTimeout() == 0 || Connection.SendTimeout() == 0)
        return Forever;
    const uint64_t Attempt = uint64_t(Connection.SendTimeout()) + Connection.ReceiveTimeout() +
                             Connection.RealSilentInterval() + Connection.RefetchDelay() +
                             Connection.TurnaroundDelay();
    const uint64_t Limit = 2 * uint64_t(Connection.MaxRetries()) * Attempt + 2000;
    return milliseconds(std::min<uint64_t>(Limit, Forever.count()));
}

// How long Bytes take on the line, rounded up to whole milliseconds.
milliseconds LineTime(const rezidiz::TModbusConnection& Connection, size_t Bytes)
{
    const uint64_t Baud = Connection.BaudRate() == rezidiz::brCustom ? Connection.CustomBaudRate()
                                                                      : rezidiz::BaudRateValue(Connection.BaudRate());
    const uint64_t Bits = 1 + (Connection.DataBits() == rezidiz::db7 ? 7 : 8) +
                          (Connection.Parity() == rezidiz::psNone ? 0 : 1) +
                          (Connection.StopBits() == rezidiz::sb2 ? 2 : 1);
    return milliseconds(Baud == 0 ? 0 : (Bytes * Bits * 1000 + Baud - 1) / Baud);
}

}  // namespace

int RunClientRequest(const TClientOptions& Options, const TClientRequest& Request, TCommandIO& IO)
{
    // A plain request to address 0 is a broadcast, which gets no reply and
    // so no result; only the writes make sense that way.
    const bool Broadcast = Options.Broadcast || (Options.Address == 0 && !Request.Custom);
    if (Broadcast && !Request.Broadcast)
        throw TUsageError("Address 0 is the broadcast address: only write commands and custom requests can use it");

    // Before the link's worker starts, so that the signals reach the watcher
    // only: a stop closes the link, which frees the port for others.
    TStopSignals Stop;
    rezidiz::TModbusConnection Connection;
    TTransactionReport Report(IO, Options.Json);
    rezidiz::TModbusClient Client;
    Client.SetConnection(&Connection);
    ApplyClientOptions(Options, Connection, Client);
    Report.Attach(Client);
    std::unique_ptr<TTracePrinter> Trace;
    if (Options.Trace) {
        Trace = std::make_unique<TTracePrinter>(IO.Err);
        Trace->Attach(Connection);
        auto Processed = Client.OnTransactionProcessed;
        Client.OnTransactionProcessed = [&Trace, Processed](rezidiz::TModbusClient* Sender,
                                                            const rezidiz::TTransactionInfo& Info, uint8_t Code,
                                                            bool Flag) {
            Trace->TransactionProcessed(Info);
            if (Processed)
                Processed(Sender, Info, Code, Flag);
        };
    }
    // What went out last: closing purges the port, so the tool waits for a
    // broadcast to leave the line and for the turnaround delay before it
    // closes.
    std::atomic<uint32_t> FramesSent = 0;
    size_t LastFrameSize = 0;
    if (Broadcast) {
        Connection.OnAfterFrameSendAsync = [&FramesSent](rezidiz::TModbusConnection*) {
            ++FramesSent;
            rezidiz::TMainThreadDispatcher::Instance().Wake();
        };
        Connection.OnFrameSend = [&LastFrameSize](rezidiz::TModbusConnection*, const rezidiz::TFrameData& Data) {
            LastFrameSize = Data.size();
        };
    }
    std::string LinkError;
    Connection.OnFatalThreadException = [&LinkError](rezidiz::TModbusConnection*, const std::exception& E) {
        LinkError = E.what();
    };
    OpenExplained(Connection);
    ReportLowLatency(Connection, IO.Err);

    const milliseconds Limit = ResultTimeLimit(Connection);
    const auto Stopped = [&] { return !Connection.Active() || Stop.Requested(); };
    const uint32_t EscapedBefore = IO.EscapedExceptions;
    bool GaveUp = false;
    const TClock::time_point Start = TClock::now();
    for (uint32_t Poll = 0; Poll < Options.Repeat && !Stopped(); ++Poll) {
        if (Poll > 0) {
            const TClock::time_point Due = Start + milliseconds(uint64_t(Options.Interval) * Poll);
            rezidiz::RunUntil(Stopped, std::chrono::ceil<milliseconds>(Due - TClock::now()));
            if (Stopped())
                break;
        }
        if (Broadcast) {
            const uint32_t SentBefore = FramesSent;
            const uint32_t ID = Request.Broadcast(Connection);
            if (Options.Json)
                IO.Out << nlohmann::ordered_json{{"id", ID}, {"broadcast", true}}.dump() << '\n';
            else
                IO.Out << "broadcast " << ID << " sent\n";
            IO.Out.flush();
            rezidiz::RunUntil([&] { return FramesSent > SentBefore || Stopped(); }, Limit);
            rezidiz::ProcessMessages();  // the copy of the frame, for its size
            rezidiz::RunUntil(Stopped, LineTime(Connection, LastFrameSize) +
                                           milliseconds(Connection.TurnaroundDelay()));
        } else {
            Request.Send(Client);
            const uint32_t Expected = Poll + 1;
            const bool Delivered = rezidiz::RunUntil(
                [&] {
                    return Report.Finished() + (IO.EscapedExceptions - EscapedBefore) >= Expected || Stopped();
                },
                Limit);
            if (Stop.Requested())
                break;
            if (!Delivered) {
                IO.Err << "No result within " << Limit.count() << " ms\n";
                GaveUp = true;
                break;
            }
        }
    }
    Connection.Close();
    // A delivery may still have been waiting when the connection closed.
    rezidiz::ProcessMessages();

    if (Stop.Requested())
        return Stop.ExitCode();
    if (!LinkError.empty())
        throw std::runtime_error(LinkError);
    const bool AllNormal = Report.Failed() == 0 && IO.EscapedExceptions == EscapedBefore && !GaveUp;
    return AllNormal ? ExitSuccess : ExitFailedRequest;
}

}  // namespace zelvo::cli
