#include "modbus/tcp_stream_port.h"

#include "modbus/mbap.h"
#include "modbus/tcp_frame_cut_p.h"
#include "modbus/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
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

// Beyond this much unread input (an endless stream) the oldest is handed on
// in pieces as invalid frames.
constexpr size_t ReceiveChunk = 4096;

TUniqueFd MakeEvent()
{
    TUniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

void Signal(int Event)
{
    const uint64_t one = 1;
    if (::write(Event, &one, sizeof one) < 0) {
        // A full counter wakes the wait all the same.
    }
}

void DrainEvent(int Event)
{
    uint64_t count = 0;
    if (::read(Event, &count, sizeof count) < 0) {
        // Nothing was signalled: nothing to take back.
    }
}

int PollMilliseconds(std::chrono::steady_clock::time_point Until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

int PollMilliseconds(const std::optional<std::chrono::steady_clock::time_point>& Until)
{
    return Until ? PollMilliseconds(*Until) : -1;
}

bool ConnectionGone(int Error)
{
    return Error == ECONNRESET || Error == EPIPE || Error == ETIMEDOUT || Error == ENOTCONN ||
           Error == EHOSTUNREACH || Error == ENETUNREACH || Error == ECONNABORTED;
}

}  // namespace

TTcpStreamPort::TTcpStreamPort(const TTcpLinkSettings& Settings)
    : FSettings(Settings),
      FDefaultJudge(TFrameEnd::ForTraffic(TransmissionModeOf(Settings.Framing))),
      FWake(MakeEvent()),
      FCancel(MakeEvent())
{
    Connect();
}

TTcpStreamPort::~TTcpStreamPort() = default;

void TTcpStreamPort::Connect()
{
    FSocket.Reset();
    FSocket = ConnectTcp(FSettings.Endpoint, FSettings.ConnectTimeout, FSettings.KeepAlive, FCancel.Get());
    FInput.clear();
    FPeerClosed = false;
    FPeerError = 0;
    FUnacknowledged = false;
}

std::error_code TTcpStreamPort::Configure(const TSerialLineSettings&)
{
    // A TCP stream has no line settings: the device server keeps its own.
    return {};
}

std::error_code TTcpStreamPort::SetTimeouts(const TSerialTimeouts& Timeouts)
{
    std::lock_guard guard(FTimeoutLock);
    FTimeouts = Timeouts;
    return {};
}

TSerialTimeouts TTcpStreamPort::CurrentTimeouts()
{
    std::lock_guard guard(FTimeoutLock);
    return FTimeouts;
}

void TTcpStreamPort::Lost(int Error) const
{
    const std::string what = "Connection to " + FSettings.Endpoint.Text() +
                             (Error == 0 ? " closed by the peer" : " lost");
    throw std::system_error(Error == 0 ? ECONNRESET : Error, std::generic_category(), what);
}

bool TTcpStreamPort::Receive()
{
    uint8_t chunk[ReceiveChunk];
    for (;;) {
        const ssize_t n = ::recv(FSocket.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            FInput.insert(FInput.end(), chunk, chunk + n);
            FLastArrival = TClock::now();
            FUnacknowledged = true;
            if (static_cast<size_t>(n) < sizeof chunk)
                return true;
            continue;
        }
        if (n == 0) {
            FPeerClosed = true;
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        FPeerClosed = true;
        FPeerError = errno;
        return false;
    }
}

void TTcpStreamPort::AcknowledgeNow()
{
    // A device server that sends each byte as its UART hands it over waits
    // (Nagle) for our acknowledgement before the next small segment; the
    // system would delay it up to 40 ms. So while a frame is incomplete the
    // bytes so far are acknowledged at once (the mode lapses by itself, so it
    // is set before each such wait). A frame that came whole needs no such
    // hurry: the next request carries the acknowledgement, and the option's
    // own segment would cost every exchange microseconds.
    const int quick = 1;
    ::setsockopt(FSocket.Get(), IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
    FUnacknowledged = false;
}

int32_t TTcpStreamPort::TakeRaw(uint8_t* Buffer, int32_t Capacity, int32_t Count)
{
    const int32_t n = std::min({Count, Capacity, static_cast<int32_t>(FInput.size())});
    FTakenHeader.reset();
    std::memcpy(Buffer, FInput.data(), static_cast<size_t>(n));
    FInput.erase(FInput.begin(), FInput.begin() + n);
    FLastExchange = TClock::now();
    return n;
}

int32_t TTcpStreamPort::TakeFrame(uint8_t* Buffer, int32_t Capacity, int32_t Count, TFrameKind Kind,
                                  TReadRule& Rule)
{
    if (FSettings.Framing != tfMBAP) {
        const int32_t n = TakeRaw(Buffer, Capacity, Count);
        FAwaitingReply = false;
        if (Rule.FrameEnd) {
            Rule.EndedAsFrame = true;
            Rule.Kind = Kind;
        }
        return n;
    }
    const TMbapHeader header = ReadMbapHeader(FInput.data());
    FTakenHeader = header;
    const int32_t n = MbapToBinary(FInput.data(), Buffer, Capacity);
    FInput.erase(FInput.begin(), FInput.begin() + Count);
    FLastExchange = TClock::now();
    // A frame that is not the answer to the request on the line (an earlier
    // request's late reply above all) must never pass for it.
    Rule.Unmatched = header.ProtocolId != 0 ||
                     (FHasRequest && (header.TransactionId != FTransactionId || header.Unit != FUnit));
    if (!Rule.Unmatched)
        FAwaitingReply = false;
    if (Rule.FrameEnd) {
        const TFrameVerdict verdict = Rule.FrameEnd->Judge(Buffer, n);
        if (verdict.State == TFrameVerdict::fvComplete && verdict.Count == n) {
            Rule.EndedAsFrame = true;
            Rule.Kind = verdict.Kind;
        }
    }
    return n;
}

int32_t TTcpStreamPort::Read(uint8_t* Buffer, int32_t Capacity)
{
    TReadRule rule;
    return ReadFrame(Buffer, Capacity, rule);
}

int32_t TTcpStreamPort::ReadFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule)
{
    Rule.EndedAsFrame = false;
    Rule.Unmatched = false;
    if (Capacity <= 0)
        return 0;
    const TSerialTimeouts timeouts = CurrentTimeouts();
    const TClock::time_point start = TClock::now();
    const auto total = Rule.Total ? *Rule.Total : std::chrono::milliseconds(timeouts.ReceiveTimeout);
    const auto interval = std::chrono::milliseconds(timeouts.ReadInterval);
    const TFrameEnd* judge = Rule.FrameEnd ? Rule.FrameEnd : &FDefaultJudge;
    const uint32_t aborts = FInputAborts;
    std::unique_lock lock(FLock);
    for (;;) {
        if (FCancelled || FInputAborts != aborts)
            return 0;
        TFrameCut cut;
        if (!FInput.empty()) {
            cut = CutFrame(FSettings.Framing, FInput.data(), static_cast<int32_t>(FInput.size()), judge);
            if (cut.State == TFrameCut::fcFrame)
                return TakeFrame(Buffer, Capacity, cut.Count, cut.Kind, Rule);
            // Out of step, or more than any frame: no frame will be found
            // in these bytes; they go on as what they are, damage.
            if (cut.State == TFrameCut::fcOutOfStep)
                return TakeRaw(Buffer, Capacity, static_cast<int32_t>(FInput.size()));
            if (static_cast<int32_t>(FInput.size()) >= Capacity)
                return TakeRaw(Buffer, Capacity, Capacity);
            if (cut.State == TFrameCut::fcUndecided && TClock::now() - FLastArrival >= interval)
                return TakeRaw(Buffer, Capacity, static_cast<int32_t>(FInput.size()));
        }
        if (FPeerClosed) {
            // What came before the peer went is all there will be.
            if (!FInput.empty())
                return TakeRaw(Buffer, Capacity, static_cast<int32_t>(FInput.size()));
            if (FAwaitingReply) {
                FAwaitingReply = false;
                return 0;
            }
            Lost(FPeerError);
        }
        std::optional<TClock::time_point> until;
        if (total.count() > 0 && !(Rule.TotalWhileIdleOnly && !FInput.empty())) {
            // Time is up: what has come so far is all this read gets.
            if (TClock::now() >= start + total)
                return FInput.empty() ? 0 : TakeRaw(Buffer, Capacity, static_cast<int32_t>(FInput.size()));
            until = start + total;
        }
        if (!FInput.empty() && cut.State == TFrameCut::fcUndecided) {
            const TClock::time_point silence = FLastArrival + interval;
            until = until ? std::min(*until, silence) : silence;
        }
        if (!FInput.empty() && FUnacknowledged)
            AcknowledgeNow();
        FWaiting = true;
        const int socket = FSocket.Get();
        lock.unlock();
        pollfd fds[2] = {{socket, POLLIN, 0}, {FWake.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, PollMilliseconds(until));
        const int pollError = errno;
        lock.lock();
        FWaiting = false;
        if (ready < 0) {
            if (pollError == EINTR)
                continue;
            throw std::system_error(pollError, std::generic_category(), "poll");
        }
        if (fds[1].revents & POLLIN)
            DrainEvent(FWake.Get());
        if (fds[0].revents != 0)
            Receive();
    }
}

bool TTcpStreamPort::SendAll(const std::vector<uint8_t>& Bytes, uint32_t SendTimeout, int& Error)
{
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(SendTimeout);
    size_t sent = 0;
    while (sent < Bytes.size()) {
        if (FCancelled)
            return false;
        const ssize_t n = ::send(FSocket.Get(), Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            Error = errno;
            return false;
        }
        pollfd fds[2] = {{FSocket.Get(), POLLOUT, 0}, {FCancel.Get(), POLLIN, 0}};
        const int wait = SendTimeout > 0 ? PollMilliseconds(deadline) : -1;
        if (::poll(fds, 2, wait) == 0) {
            Error = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

int32_t TTcpStreamPort::Write(const uint8_t* Data, int32_t Size)
{
    if (Size <= 0 || FCancelled)
        return 0;
    std::unique_lock lock(FLock);
    std::vector<uint8_t> bytes;
    if (FSettings.Framing == tfMBAP) {
        // Ids run on per connection; 0 is as good as any after a wrap.
        ++FTransactionId;
        FUnit = Data[0];
        FHasRequest = true;
        bytes = BinaryToMbap(Data, Size, FTransactionId);
        FSentHeader = ReadMbapHeader(bytes.data());
    } else {
        bytes.assign(Data, Data + Size);
        if (FSettings.RequestPause.count() > 0) {
            const TClock::time_point until = FLastExchange + FSettings.RequestPause;
            pollfd fd{FCancel.Get(), POLLIN, 0};
            while (!FCancelled && TClock::now() < until)
                ::poll(&fd, 1, PollMilliseconds(until));
        }
    }
    const uint32_t sendTimeout = CurrentTimeouts().SendTimeout;
    // A peer that closed since the last exchange (or resets the first send)
    // is connected again once before the request goes.
    for (int tries = 0;; ++tries) {
        if (FPeerClosed) {
            FReconnects++;
            try {
                Connect();
            } catch (...) {
                if (FCancelled)
                    return 0;
                throw;
            }
        }
        int error = 0;
        if (SendAll(bytes, sendTimeout, error))
            break;
        if (FCancelled)
            return 0;
        if (error == ETIMEDOUT)
            return 0;
        if (tries > 0 || !ConnectionGone(error))
            Lost(error);
        FPeerClosed = true;
    }
    FAwaitingReply = true;
    FLastExchange = TClock::now();
    return Size;
}

void TTcpStreamPort::Purge(bool Input, bool /*Output*/)
{
    if (!Input)
        return;
    std::lock_guard lock(FLock);
    if (!FPeerClosed)
        Receive();
    FDiscardedBytes += FInput.size();
    FInput.clear();
    FAwaitingReply = false;
    ++FInputAborts;
    if (FWaiting)
        Signal(FWake.Get());
}

void TTcpStreamPort::Cancel()
{
    FCancelled = true;
    Signal(FWake.Get());
    Signal(FCancel.Get());
}

}  // namespace rezidiz
