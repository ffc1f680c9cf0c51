/*
 * Serves many TCP clients through one port the engine reads and writes. ReadFrame polls the wake
 * eventfd, the listening socket and each client socket; Accept adds clients and Receive appends
 * their bytes to a buffer per client. TakeRequest then cuts one request at a time, visiting
 * clients in turn from FNext. The client whose request was returned is kept in FAnswering, and the
 * next Write sends the reply to that client alone, wrapped in MBAP for that framing. Cancel sets a
 * flag and signals the eventfd so a blocked poll returns.
 */
#include "modbus/tcp_server_port.h"

#include "modbus/mbap.h"
#include "modbus/tcp_frame_cut_p.h"
#include "modbus/tcp_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>

namespace rezidiz {

namespace {

constexpr size_t ReceiveChunk = 4096;

int PollMilliseconds(std::chrono::steady_clock::time_point Until)
{
    // Rounded up so a wait never ends just before the deadline. A past deadline gives 0, so poll
    // returns at once, and a far one is capped at INT_MAX.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

int PollMilliseconds(const std::optional<std::chrono::steady_clock::time_point>& Until)
{
    // No deadline gives -1, a poll without a time limit.
    return Until ? PollMilliseconds(*Until) : -1;
}

}  // namespace

TTcpServerPort::TTcpServerPort(const TTcpLinkSettings& Settings)
    : FSettings(Settings),
      FRequestJudge(TFrameEnd::ForRequests(TransmissionModeOf(Settings.Framing))),
      FListen(ListenTcp(Settings.Endpoint)),
      FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Without the wake descriptor Cancel could not break into a poll, so construction fails.
    if (!FWake.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    FListening = Settings.Endpoint;
    // For port 0 the system picked a port at listen time; reading it back from the socket gives
    // the real one.
    FListening.Port = LocalPort(FListen.Get());
}

TTcpServerPort::~TTcpServerPort() = default;

std::error_code TTcpServerPort::SetTimeouts(const TSerialTimeouts& Timeouts)
{
    // The lock guards FTimeouts; ReadFrame and Write read a copy of it through CurrentTimeouts.
    std::lock_guard guard(FTimeoutLock);
    FTimeouts = Timeouts;
    return {};
}

TSerialTimeouts TTcpServerPort::CurrentTimeouts()
{
    std::lock_guard guard(FTimeoutLock);
    return FTimeouts;
}

void TTcpServerPort::Accept()
{
    // Takes every pending connection, since the listening socket is nonblocking: any failure of
    // accept4, EAGAIN included, ends the loop.
    for (;;) {
        TUniqueFd socket(::accept4(FListen.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.Valid())
            return;
        // Beyond the bound a new client is turned away at once.
        if (FClients.size() >= MaxClients)
            continue;
        SetStreamOptions(socket.Get(), FSettings.KeepAlive);
        auto client = std::make_unique<TClient>();
        client->Socket = std::move(socket);
        FClients.push_back(std::move(client));
    }
}

void TTcpServerPort::Receive(TClient& Client)
{
    // Reads until a short read or EAGAIN, so one poll wakeup moves the socket's bytes into Input.
    // LastArrival records when the latest bytes came, for silence timing.
    uint8_t chunk[ReceiveChunk];
    for (;;) {
        const ssize_t n = ::recv(Client.Socket.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            Client.Input.insert(Client.Input.end(), chunk, chunk + n);
            Client.LastArrival = TClock::now();
            if (static_cast<size_t>(n) < sizeof chunk)
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A zero-length read (the peer closed) or any other error marks the client closed;
        // ReadFrame removes it.
        Client.Closed = true;
        return;
    }
}

int32_t TTcpServerPort::TakeRequest(TClient& Client, uint8_t* Buffer, int32_t Capacity, TReadRule& Rule,
                                    const TFrameEnd& Judge, std::chrono::milliseconds Interval, bool& Drop)
{
    // Drop asks the caller to close this client. It is set for an out-of-step MBAP header or a
    // nonzero protocol id.
    Drop = false;
    if (Client.Input.empty())
        return 0;
    const auto size = static_cast<int32_t>(Client.Input.size());
    const TFrameCut cut = CutFrame(FSettings.Framing, Client.Input.data(), size, &Judge);
    if (cut.State == TFrameCut::fcOutOfStep) {
        Drop = true;
        return 0;
    }
    if (cut.State == TFrameCut::fcFrame) {
        if (FSettings.Framing == tfMBAP) {
            const TMbapHeader header = ReadMbapHeader(Client.Input.data());
            // A protocol id other than 0 is not Modbus, so the client is dropped instead of
            // answered.
            if (header.ProtocolId != 0) {
                Drop = true;
                return 0;
            }
            // Converted before the erase, which would invalidate the data it reads. The
            // transaction id is kept so Write can echo it.
            const std::vector<uint8_t> binary = MbapToBinary(Client.Input.data());
            Client.Input.erase(Client.Input.begin(), Client.Input.begin() + cut.Count);
            Client.TransactionId = header.TransactionId;
            FTakenHeader = header;
            // A frame longer than Buffer is cut to Capacity, but the whole frame is still removed
            // from Input.
            const int32_t n = std::min(static_cast<int32_t>(binary.size()), Capacity);
            std::memcpy(Buffer, binary.data(), static_cast<size_t>(n));
            return n;
        }
        const int32_t n = std::min(cut.Count, Capacity);
        std::memcpy(Buffer, Client.Input.data(), static_cast<size_t>(n));
        Client.Input.erase(Client.Input.begin(), Client.Input.begin() + cut.Count);
        // The caller learns that the read ended on a frame, and of which kind, only when it
        // supplied its own frame rule.
        if (Rule.FrameEnd) {
            Rule.EndedAsFrame = true;
            Rule.Kind = cut.Kind;
        }
        return n;
    }
    // Bytes no frame rule can place go on as they are once the client falls
    // silent, or once they are more than a frame.
    const bool full = size >= Capacity;
    // Silence counts only for an undecided cut. With fcNeedMore the client may still be sending
    // the rest of a frame whose length is known.
    const bool silent = cut.State == TFrameCut::fcUndecided && TClock::now() - Client.LastArrival >= Interval;
    if (!full && !silent && !Client.Closed)
        return 0;
    const int32_t n = std::min(size, Capacity);
    // Raw bytes carry no MBAP header, so none is reported for them.
    FTakenHeader.reset();
    std::memcpy(Buffer, Client.Input.data(), static_cast<size_t>(n));
    Client.Input.erase(Client.Input.begin(), Client.Input.begin() + n);
    return n;
}

int32_t TTcpServerPort::Read(uint8_t* Buffer, int32_t Capacity)
{
    TReadRule rule;
    return ReadFrame(Buffer, Capacity, rule);
}

int32_t TTcpServerPort::ReadFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule)
{
    // The outputs of Rule and FAnswering are reset first. A read that returns 0 then leaves no
    // client to answer, and the following Write sends nothing.
    Rule.EndedAsFrame = false;
    Rule.Unmatched = false;
    FAnswering = nullptr;
    if (Capacity <= 0)
        return 0;
    const TSerialTimeouts timeouts = CurrentTimeouts();
    const TClock::time_point start = TClock::now();
    // Rule.Total overrides the receive timeout; a total of 0 means there is no overall time limit.
    const auto total = Rule.Total ? *Rule.Total : std::chrono::milliseconds(timeouts.ReceiveTimeout);
    const auto interval = std::chrono::milliseconds(timeouts.ReadInterval);
    const TFrameEnd& judge = Rule.FrameEnd ? *Rule.FrameEnd : FRequestJudge;
    while (!FCancelled) {
        bool anyInput = false;
        std::optional<TClock::time_point> silence;
        // Each pass starts after the client served last, so one busy client cannot starve the
        // rest. For example, with 3 clients and FNext 2 the order is 2, 0, 1.
        for (size_t i = 0; i < FClients.size(); ++i) {
            const size_t index = (FNext + i) % FClients.size();
            TClient& client = *FClients[index];
            bool drop = false;
            const int32_t n = TakeRequest(client, Buffer, Capacity, Rule, judge, interval, drop);
            if (n > 0) {
                FAnswering = &client;
                FNext = index + 1;
                return n;
            }
            if (drop)
                client.Closed = true;
            if (!client.Input.empty()) {
                anyInput = true;
                // The earliest moment any pending client falls silent bounds the poll, so
                // TakeRequest can pass on its bytes then.
                const TClock::time_point at = client.LastArrival + interval;
                silence = silence ? std::min(*silence, at) : at;
            }
        }
        // Clients closed by Receive, by Drop or by a failed Write are removed before polling.
        // FAnswering was cleared above, so it never points at a removed client.
        std::erase_if(FClients, [](const auto& c) { return c->Closed; });
        std::optional<TClock::time_point> until = silence;
        // With TotalWhileIdleOnly, the overall timeout stops applying once any client has bytes
        // waiting, so a frame already begun ends only by its rule or by silence.
        if (total.count() > 0 && !(Rule.TotalWhileIdleOnly && anyInput)) {
            if (TClock::now() >= start + total)
                return 0;
            until = until ? std::min(*until, start + total) : start + total;
        }
        std::vector<pollfd> fds;
        // Index 0 is the wake descriptor and 1 the listener; client i sits at i + 2, which the
        // receive loop below relies on.
        fds.push_back({FWake.Get(), POLLIN, 0});
        fds.push_back({FListen.Get(), POLLIN, 0});
        for (const auto& client : FClients)
            fds.push_back({client->Socket.Get(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), PollMilliseconds(until));
        if (ready < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        // A timeout or interrupted poll goes round again, where silence and the overall deadline
        // are checked at the top.
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the counter so later polls block again; FCancelled is what ends the
            // loop.
            if (::read(FWake.Get(), &count, sizeof count) < 0) {
                // Another wake took it first.
            }
        }
        // Clients are read before new ones are accepted, because accepting first would append
        // clients that have no entry in fds.
        for (size_t i = 0; i < FClients.size(); ++i)
            if (fds[i + 2].revents != 0)
                Receive(*FClients[i]);
        if (fds[1].revents & POLLIN)
            Accept();
    }
    return 0;
}

int32_t TTcpServerPort::Write(const uint8_t* Data, int32_t Size)
{
    // Only the client whose request ReadFrame last returned gets the reply. With no such client, a
    // closed one, or after Cancel, the reply is dropped but reported as sent.
    TClient* client = FAnswering;
    if (Size <= 0 || !client || client->Closed || FCancelled)
        return Size;
    // Under MBAP the binary reply gets a header carrying the request's transaction id; other
    // framings send the bytes as they are.
    const std::vector<uint8_t> bytes = FSettings.Framing == tfMBAP
                                           ? BinaryToMbap(Data, Size, client->TransactionId)
                                           : std::vector<uint8_t>(Data, Data + Size);
    if (FSettings.Framing == tfMBAP)
        FSentHeader = ReadMbapHeader(bytes.data());
    const uint32_t sendTimeout = CurrentTimeouts().SendTimeout;
    // A SendTimeout of 0 means waiting for writability without a limit.
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(sendTimeout);
    size_t sent = 0;
    while (sent < bytes.size() && !FCancelled) {
        const ssize_t n = ::send(client->Socket.Get(), bytes.data() + sent, bytes.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        // A client that takes no replies must not hold the others up.
        pollfd fds[2] = {{client->Socket.Get(), POLLOUT, 0}, {FWake.Get(), POLLIN, 0}};
        const int wait = sendTimeout > 0 ? PollMilliseconds(deadline) : -1;
        // A timeout or poll error ends the send; a wake from Cancel ends it through FCancelled.
        if (::poll(fds, 2, wait) <= 0)
            break;
    }
    // A partly sent reply leaves that client's stream out of step, so it is closed and removed on
    // the next read.
    if (sent < bytes.size())
        client->Closed = true;
    // The reply's fate is the client's own: the server goes on either way.
    return Size;
}

void TTcpServerPort::Purge(bool /*Input*/, bool /*Output*/)
{
}

void TTcpServerPort::Cancel()
{
    // The flag is set before the wake so the woken poll's loop sees it.
    FCancelled = true;
    const uint64_t one = 1;
    if (::write(FWake.Get(), &one, sizeof one) < 0) {
        // A full counter wakes the wait all the same.
    }
}

}  // namespace rezidiz
