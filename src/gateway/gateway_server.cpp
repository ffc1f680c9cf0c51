/*
 * Serves Modbus TCP clients on its own thread: Run() polls the listening socket, every client
 * socket and an eventfd, parses requests into the shared schedule and writes answers back as MBAP
 * frames. The line side hands answers over through Answer(), which queues them under FAnswersLock
 * and writes the eventfd so the poll returns. Run() then moves the answers into each client's
 * output buffer. StopTaking() closes the listener and stops reading requests. Finish() lets the
 * loop flush pending output until its deadline, then every client is closed and the thread joined.
 */
#include "gateway/gateway_server.h"

#include "gateway/gateway_counters.h"
#include "gateway/mbap_request_stream.h"
#include "gateway/request_schedule.h"
#include "modbus/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace zelvo {

namespace {

// Answers a client has not taken beyond this mean it does not read them.
constexpr size_t MaxUnsent = 64 * 1024;
// Room for a crowd of clients connecting at once.
constexpr int Backlog = 64;

// IPv4 gives "a.b.c.d:port"; any other family is printed as IPv6 in brackets, such as "[::1]:502".
std::string PeerText(const sockaddr_storage& Address)
{
    char Text[INET6_ADDRSTRLEN] = {};
    if (Address.ss_family == AF_INET) {
        const auto& V4 = reinterpret_cast<const sockaddr_in&>(Address);
        inet_ntop(AF_INET, &V4.sin_addr, Text, sizeof Text);
        return std::string(Text) + ":" + std::to_string(ntohs(V4.sin_port));
    }
    const auto& V6 = reinterpret_cast<const sockaddr_in6&>(Address);
    inet_ntop(AF_INET6, &V6.sin6_addr, Text, sizeof Text);
    return "[" + std::string(Text) + "]:" + std::to_string(ntohs(V6.sin6_port));
}

// The MBAP header holds the transaction id big-endian, protocol id 0, a length counting the unit
// byte and the PDU, then the unit. A 2-byte exception PDU gives length 3 and a 9-byte frame.
std::vector<uint8_t> MbapFrame(const TGatewayAnswer& Answer)
{
    const auto Length = static_cast<uint16_t>(Answer.Pdu.size() + 1);
    std::vector<uint8_t> Frame{static_cast<uint8_t>(Answer.TransactionId >> 8),
                               static_cast<uint8_t>(Answer.TransactionId & 0xFF),
                               0,
                               0,
                               static_cast<uint8_t>(Length >> 8),
                               static_cast<uint8_t>(Length & 0xFF),
                               Answer.Unit};
    Frame.insert(Frame.end(), Answer.Pdu.begin(), Answer.Pdu.end());
    return Frame;
}

}  // namespace

// One accepted connection; Closed marks it for removal at the top of the next pass, so pointers
// taken during a pass stay valid.
struct TGatewayServer::TClient {
    TClientId Id = 0;
    rezidiz::TUniqueFd Socket;
    TMbapRequestStream Stream;
    std::vector<uint8_t> Output;
    TClock::time_point LastHeard{};
    bool Closed = false;
};

TGatewayServer::TGatewayServer(const TGatewaySettings& Settings, TRequestSchedule& Schedule,
                               TGatewayCounters& Counters, std::function<void()> RequestArrived)
    : FSettings(Settings), FSchedule(Schedule), FCounters(Counters), FRequestArrived(std::move(RequestArrived)),
      FListening(Settings.Listen)
{
    // FListening records the port the listening socket actually got.
    FListen = rezidiz::ListenTcp(Settings.Listen, Backlog);
    FListening.Port = rezidiz::LocalPort(FListen.Get());
    FWake = rezidiz::TUniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!FWake.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    // The thread starts last, once every member it uses is set.
    FThread = std::thread([this] { Run(); });
}

TGatewayServer::~TGatewayServer()
{
    // A server never finished closes every client at once, with no time to flush.
    if (FThread.joinable())
        Finish(std::chrono::milliseconds(0));
}

void TGatewayServer::Wake()
{
    const uint64_t One = 1;
    // Writes add to the eventfd counter and one read in Run() clears it, so several wakes before a
    // poll cost one pass.
    [[maybe_unused]] const auto Written = ::write(FWake.Get(), &One, sizeof One);
}

void TGatewayServer::Answer(TGatewayAnswer Answer)
{
    {
        const std::lock_guard Lock(FAnswersLock);
        FAnswers.push_back(std::move(Answer));
    }
    Wake();
}

void TGatewayServer::StopTaking()
{
    // The thread closes the listener and stops reading on its next pass; answers still queued are
    // delivered.
    FTaking = false;
    Wake();
}

void TGatewayServer::Finish(std::chrono::milliseconds Timeout)
{
    FTaking = false;
    FFinishBy = (TClock::now() + Timeout).time_since_epoch().count();
    FFinishing = true;
    Wake();
    if (FThread.joinable())
        FThread.join();
}

void TGatewayServer::Run()
{
    std::vector<pollfd> Polled;
    std::vector<TClient*> Polling;
    for (;;) {
        // Read before the answers are moved: every answer given before
        // Finish is then among them, and none is left behind at the end.
        const bool Finishing = FFinishing;
        MoveAnswers();
        const bool Taking = FTaking;
        // New connections are refused once the listening socket is closed.
        if (!Taking && FListen.Valid())
            FListen = rezidiz::TUniqueFd();
        // Picks up requests left in a client's stream while its queue was full and now has room.
        for (const auto& Client : FClients)
            if (!Client->Closed && Taking)
                TakeRequests(*Client);
        std::erase_if(FClients, [](const std::unique_ptr<TClient>& Client) { return Client->Closed; });

        const TClock::time_point Now = TClock::now();
        // Deadlines are enforced here as well, so a request waiting behind a long transaction
        // still gets its 0x0B on time.
        if (Taking)
            AnswerExpired(Now);
        if (Finishing) {
            const bool AllSent = std::all_of(FClients.begin(), FClients.end(),
                                             [](const auto& Client) { return Client->Output.empty(); });
            // Stops once every client's output is written, or at the deadline with whatever
            // remains unsent.
            if (AllSent || Now.time_since_epoch().count() >= FFinishBy)
                break;
        }

        Polled.clear();
        Polling.clear();
        Polled.push_back({FWake.Get(), POLLIN, 0});
        if (FListen.Valid())
            Polled.push_back({FListen.Get(), POLLIN, 0});
        auto Wait = std::chrono::milliseconds(1000);
        for (const auto& Client : FClients) {
            // Reading also pauses while the stream holds two maximum-size Modbus TCP frames of 260
            // bytes not yet taken.
            short Events = 0;
            // A client whose queue is full is not read: its requests wait in
            // its own socket, and its turn in the schedule stays one in K.
            if (Taking && !FSchedule.Full(Client->Id) && Client->Stream.Buffered() < 2 * 260)
                Events |= POLLIN;
            if (!Client->Output.empty())
                Events |= POLLOUT;
            Polled.push_back({Client->Socket.Get(), Events, 0});
            Polling.push_back(Client.get());
            // The wait shrinks to the nearest idle deadline: a client last heard 59.7 s ago under
            // a 60 s timeout gives 300 ms, and one already past gives 0.
            const auto IdleLeft =
                std::chrono::ceil<std::chrono::milliseconds>(Client->LastHeard + FSettings.IdleTimeout - Now);
            Wait = std::clamp(IdleLeft, std::chrono::milliseconds(0), Wait);
        }
        // It also shrinks to when the oldest waiting request expires, so AnswerExpired runs on
        // time.
        if (const auto Oldest = FSchedule.OldestArrival(); Oldest && Taking)
            Wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*Oldest + FSettings.RequestTimeout - Now),
                              std::chrono::milliseconds(0), Wait);
        // While finishing, the loop wakes often enough to check the deadline.
        if (Finishing)
            Wait = std::min(Wait, std::chrono::milliseconds(50));
        // Any poll failure other than an interrupted call ends the loop and closes all clients.
        if (::poll(Polled.data(), Polled.size(), static_cast<int>(Wait.count())) < 0 && errno != EINTR)
            break;

        if (Polled[0].revents & POLLIN) {
            uint64_t Count = 0;
            [[maybe_unused]] const auto Read = ::read(FWake.Get(), &Count, sizeof Count);
        }
        // Client entries follow the eventfd and, if present, the listener, in the order of
        // Polling.
        const size_t First = FListen.Valid() ? 2 : 1;
        const bool Connecting = FListen.Valid() && (Polled[1].revents & POLLIN);
        const TClock::time_point After = TClock::now();
        for (size_t i = 0; i < Polling.size(); ++i) {
            TClient& Client = *Polling[i];
            const short Events = Polled[First + i].revents;
            // Hang-up and error go through Receive(), whose failing recv closes the client.
            if (!Client.Closed && (Events & (POLLIN | POLLHUP | POLLERR)))
                Receive(Client);
            if (!Client.Closed && (Events & POLLOUT))
                Send(Client);
            // Idle time is measured from the last bytes received; sending does not refresh it.
            if (!Client.Closed && After - Client.LastHeard >= FSettings.IdleTimeout)
                Close(Client, true);
        }
        // After the clients: one that left in the same moment has made room
        // (a client connecting again closes and connects at once).
        if (Connecting)
            Accept();
    }
    for (const auto& Client : FClients)
        if (!Client->Closed)
            Close(*Client, false);
    FClients.clear();
    FListen = rezidiz::TUniqueFd();
}

void TGatewayServer::Accept()
{
    // Accepts until the nonblocking accept4 fails, including when no connection is left to take.
    for (;;) {
        sockaddr_storage Peer{};
        socklen_t Size = sizeof Peer;
        rezidiz::TUniqueFd Socket(
            ::accept4(FListen.Get(), reinterpret_cast<sockaddr*>(&Peer), &Size, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!Socket.Valid())
            return;
        const auto Connected = static_cast<size_t>(std::count_if(
            FClients.begin(), FClients.end(), [](const auto& Client) { return !Client->Closed; }));
        // Only open clients count toward MaxClients; a refused socket is closed when Socket leaves
        // scope.
        if (!FSettings.Allow.Allows(reinterpret_cast<const sockaddr*>(&Peer)) || Connected >= FSettings.MaxClients) {
            // Closed at once: the client sees its connection end and knows.
            FCounters.Refused();
            continue;
        }
        rezidiz::SetStreamOptions(Socket.Get(), true);
        auto Client = std::make_unique<TClient>();
        Client->Id = FNextId++;
        Client->Socket = std::move(Socket);
        Client->LastHeard = TClock::now();
        FCounters.Connected(Client->Id, PeerText(Peer));
        FClients.push_back(std::move(Client));
    }
}

void TGatewayServer::Receive(TClient& Client)
{
    uint8_t Buffer[4096];
    const ssize_t Got = ::recv(Client.Socket.Get(), Buffer, sizeof Buffer, 0);
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // Zero bytes means the peer closed; that and other errors close the client without counting a
    // drop.
    if (Got <= 0) {
        Close(Client, false);
        return;
    }
    Client.LastHeard = TClock::now();
    FCounters.Received(Client.Id, size_t(Got));
    // While not taking, input still counts as activity and traffic but is discarded.
    if (!FTaking)
        return;
    Client.Stream.Append(Buffer, size_t(Got));
    TakeRequests(Client);
}

void TGatewayServer::TakeRequests(TClient& Client)
{
    bool Added = false;
    TMbapRequest Request;
    // Stops at the client's queue limit, leaving further requests in the stream; a malformed one
    // closes the client as a drop.
    while (!FSchedule.Full(Client.Id)) {
        const TMbapRequestStream::TResult Result = Client.Stream.Next(Request);
        if (Result == TMbapRequestStream::rsNone)
            break;
        if (Result == TMbapRequestStream::rsMalformed) {
            Close(Client, true);
            break;
        }
        FCounters.Request(Client.Id);
        FSchedule.Add({Client.Id, Request.TransactionId, Request.Unit, std::move(Request.Pdu), TClock::now()});
        Added = true;
    }
    // The line side is told once per batch, not once per request.
    if (Added && FRequestArrived)
        FRequestArrived();
}

void TGatewayServer::Send(TClient& Client)
{
    while (!Client.Output.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
        const ssize_t Sent = ::send(Client.Socket.Get(), Client.Output.data(), Client.Output.size(), MSG_NOSIGNAL);
        if (Sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            Close(Client, false);
            return;
        }
        FCounters.Sent(Client.Id, size_t(Sent));
        // A partial send leaves the rest at the front of Output for the next POLLOUT.
        Client.Output.erase(Client.Output.begin(), Client.Output.begin() + Sent);
    }
}

void TGatewayServer::Close(TClient& Client, bool Dropped)
{
    Client.Closed = true;
    Client.Socket = rezidiz::TUniqueFd();
    // Requests still queued for this client are removed from the schedule.
    FSchedule.Forget(Client.Id);
    FCounters.Disconnected(Client.Id);
    if (Dropped)
        FCounters.Dropped();
}

void TGatewayServer::MoveAnswers()
{
    std::vector<TGatewayAnswer> Answers;
    {
        const std::lock_guard Lock(FAnswersLock);
        // Swapping holds the lock only for the exchange, not for the delivery.
        Answers.swap(FAnswers);
    }
    for (const TGatewayAnswer& Answer : Answers) {
        const auto It = std::find_if(FClients.begin(), FClients.end(),
                                     [&](const auto& Client) { return Client->Id == Answer.Client; });
        // The client left while its request was on the line: the answer has
        // nobody to go to.
        if (It == FClients.end() || (*It)->Closed)
            continue;
        Queue(**It, Answer);
    }
}

void TGatewayServer::AnswerExpired(TClock::time_point Now)
{
    // Strictly older than the deadline allows, as the line side judges.
    for (TGatewayRequest& Request : FSchedule.TakeArrivedBefore(Now - FSettings.RequestTimeout)) {
        const TGatewayAnswer Answer{Request.Client, Request.TransactionId, Request.Unit,
                                    ExceptionPdu(Request.Pdu[0], TargetNoResponseCode)};
        // Counted as answered even when the client has already gone.
        FCounters.Answered(Answer.Client, Answer.Pdu, false);
        const auto It = std::find_if(FClients.begin(), FClients.end(),
                                     [&](const auto& Client) { return Client->Id == Answer.Client; });
        if (It != FClients.end() && !(*It)->Closed)
            Queue(**It, Answer);
    }
}

void TGatewayServer::Queue(TClient& Client, const TGatewayAnswer& Answer)
{
    const std::vector<uint8_t> Frame = MbapFrame(Answer);
    Client.Output.insert(Client.Output.end(), Frame.begin(), Frame.end());
    // An immediate send keeps Output short; more than 64 KiB still unsent means the client is not
    // reading, and it is closed as a drop.
    Send(Client);
    if (!Client.Closed && Client.Output.size() > MaxUnsent)
        Close(Client, true);
}

}  // namespace zelvo
