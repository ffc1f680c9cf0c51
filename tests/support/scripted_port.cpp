/*
 * Implements the in-memory port: each public method takes FLock, and all waits go through
 * FChanged, which QueueReply, Lose, Purge and Cancel notify. Reads take replies from FReplies in
 * order, counting each reply's Delay from the moment the read takes it and cutting it at the
 * receive timeout. Writes take the next script from FWrites, or accept everything when there is
 * none. Purge counters let a waiting read or write notice a purge made during its wait.
 */
#include "support/scripted_port.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace testsupport {

using std::chrono::milliseconds;

template <class TStop>
bool TScriptedPort::WaitUntil(TLock& Lock, std::optional<TClock::time_point> Until, TStop Stop)
{
    // Without a deadline the wait ends only when Stop holds, so the result is always true.
    if (!Until) {
        FChanged.wait(Lock, Stop);
        return true;
    }
    return FChanged.wait_until(Lock, *Until, Stop);
}

void TScriptedPort::QueueReply(TScriptedReply Reply)
{
    {
        std::lock_guard lock(FLock);
        FReplies.push_back(std::move(Reply));
    }
    FChanged.notify_all();
}

void TScriptedPort::QueueReply(const rezidiz::TFrameData& Data, milliseconds Delay)
{
    QueueReply(TScriptedReply{Delay, Data, false});
}

void TScriptedPort::QueueWrite(TScriptedWrite Write)
{
    std::lock_guard lock(FLock);
    FWrites.push_back(Write);
}

void TScriptedPort::Lose()
{
    {
        std::lock_guard lock(FLock);
        FLost = true;
    }
    FChanged.notify_all();
}

void TScriptedPort::RefuseConfigure(std::error_code Error)
{
    std::lock_guard lock(FLock);
    FConfigureError = Error;
}

void TScriptedPort::RefuseTimeouts(std::error_code Error)
{
    std::lock_guard lock(FLock);
    FTimeoutsError = Error;
}

void TScriptedPort::SetDrainTime(milliseconds Time)
{
    std::lock_guard lock(FLock);
    FDrainTime = Time;
}

std::vector<TPortEvent> TScriptedPort::Events() const
{
    std::lock_guard lock(FLock);
    return FEvents;
}

std::vector<rezidiz::TFrameData> TScriptedPort::Written() const
{
    std::lock_guard lock(FLock);
    std::vector<rezidiz::TFrameData> frames;
    // There is one entry per recorded write, holding only the bytes that write accepted.
    for (const TPortEvent& e : FEvents)
        if (e.Kind == peWrite)
            frames.push_back(e.Data);
    return frames;
}

rezidiz::TSerialLineSettings TScriptedPort::LineSettings() const
{
    std::lock_guard lock(FLock);
    return FSettings;
}

rezidiz::TSerialTimeouts TScriptedPort::Timeouts() const
{
    std::lock_guard lock(FLock);
    return FTimeouts;
}

bool TScriptedPort::DTR() const
{
    std::lock_guard lock(FLock);
    return FDTR;
}

bool TScriptedPort::RTS() const
{
    std::lock_guard lock(FLock);
    return FRTS;
}

bool TScriptedPort::Cancelled() const
{
    std::lock_guard lock(FLock);
    return FCancelled;
}

void TScriptedPort::Record(TPortEventKind Kind, bool Value, bool Output, rezidiz::TFrameData Data)
{
    FEvents.push_back(TPortEvent{TClock::now(), Kind, Value, Output, std::move(Data)});
}

void TScriptedPort::CheckLost() const
{
    if (FLost)
        throw std::system_error(EIO, std::generic_category(), "Serial port lost");
}

std::error_code TScriptedPort::Configure(const rezidiz::TSerialLineSettings& Settings)
{
    std::lock_guard lock(FLock);
    // The attempt is recorded before any refusal, so refused calls show up among the events too.
    Record(peConfigure);
    if (FConfigureError)
        return FConfigureError;
    // DTR/DSR flow control is refused, and the settings and line levels stay as they were.
    if (Settings.FlowControl == rezidiz::fcDtrDsr)
        return std::make_error_code(std::errc::operation_not_supported);
    FSettings = Settings;
    // The same levels the POSIX port sets.
    FDTR = Settings.DTREnabled;
    if (Settings.FlowControl == rezidiz::fcNone)
        FRTS = Settings.RTSEnabled;
    else if (Settings.FlowControl == rezidiz::fcRtsToggle)
        FRTS = false;
    return {};
}

std::error_code TScriptedPort::SetTimeouts(const rezidiz::TSerialTimeouts& Timeouts)
{
    std::lock_guard lock(FLock);
    Record(peTimeouts);
    if (FTimeoutsError)
        return FTimeoutsError;
    FTimeouts = Timeouts;
    return {};
}

int32_t TScriptedPort::Read(uint8_t* Buffer, int32_t Capacity)
{
    TLock lock(FLock);
    CheckLost();
    if (FCancelled || Capacity <= 0)
        return 0;
    // Purges are counted rather than flagged, so stopped() notices any input purge made after this
    // read began.
    const uint32_t purges = FInputPurges;
    const auto stopped = [&] { return FCancelled || FLost || FInputPurges != purges; };
    std::optional<TClock::time_point> deadline;
    // A ReceiveTimeout of 0 or less means no deadline: the read waits for a reply without limit.
    if (FTimeouts.ReceiveTimeout > 0)
        deadline = TClock::now() + milliseconds(FTimeouts.ReceiveTimeout);
    const auto finish = [&](rezidiz::TFrameData Data) {
        CheckLost();
        std::copy(Data.begin(), Data.end(), Buffer);
        const auto count = static_cast<int32_t>(Data.size());
        Record(peRead, false, false, std::move(Data));
        return count;
    };

    // A reply may be queued while the read waits.
    if (WaitUntil(lock, deadline, [&] { return stopped() || !FReplies.empty(); }) && stopped())
        return finish({});
    if (FReplies.empty())
        return finish({});  // silence until the receive timeout
    const auto taken = TClock::now();
    const auto arrival = taken + FReplies.front().Delay;
    // Example: with a receive timeout of 100 ms and a reply Delay of 150 ms, the read waits to its
    // deadline and returns nothing. The Delay then drops by about 100 ms, so the next read gets
    // the reply about 50 ms after it starts.
    if (deadline && arrival > *deadline) {
        // Too late for this read: it comes in a later one.
        WaitUntil(lock, deadline, stopped);
        if (!FReplies.empty())
            FReplies.front().Delay -= std::chrono::duration_cast<milliseconds>(TClock::now() - taken);
        return finish({});
    }
    if (WaitUntil(lock, arrival, stopped))
        return finish({});
    TScriptedReply& reply = FReplies.front();
    // A Lost reply is dropped and the port is marked lost; CheckLost then raises, so nothing below
    // runs.
    if (reply.Lost) {
        FReplies.pop_front();
        FLost = true;
        CheckLost();
    }
    // An empty reply is used up as one silent read that lasts to the deadline, or until a stop
    // when there is none.
    if (reply.Data.empty()) {
        FReplies.pop_front();
        WaitUntil(lock, deadline, stopped);
        return finish({});
    }
    // Example: with 8 bytes queued and a Capacity of 5, 5 bytes are returned and 3 stay at the
    // front with no delay.
    const size_t count = std::min(reply.Data.size(), static_cast<size_t>(Capacity));
    rezidiz::TFrameData data(reply.Data.begin(), reply.Data.begin() + static_cast<std::ptrdiff_t>(count));
    if (count == reply.Data.size()) {
        FReplies.pop_front();
    } else {
        // The rest is already on the line for the next read.
        reply.Data.erase(reply.Data.begin(), reply.Data.begin() + static_cast<std::ptrdiff_t>(count));
        reply.Delay = {};
    }
    return finish(std::move(data));
}

int32_t TScriptedPort::Write(const uint8_t* Data, int32_t Size)
{
    TLock lock(FLock);
    CheckLost();
    if (FCancelled || Size <= 0)
        return 0;
    TScriptedWrite script;
    if (!FWrites.empty()) {
        script = FWrites.front();
        FWrites.pop_front();
    }
    if (script.Lost) {
        FLost = true;
        CheckLost();
    }
    // The scripted delay is cut to SendTimeout when that is set: a Delay of 200 ms with a
    // SendTimeout of 50 ms waits 50 ms.
    auto time = script.Delay;
    if (FTimeouts.SendTimeout > 0)
        time = std::min(time, milliseconds(FTimeouts.SendTimeout));
    const uint32_t purges = FOutputPurges;
    // A cancel, loss or output purge during the delay makes the write take nothing and return 0,
    // or raise if the port was lost.
    if (time.count() > 0 &&
        WaitUntil(lock, TClock::now() + time, [&] { return FCancelled || FLost || FOutputPurges != purges; })) {
        CheckLost();
        return 0;
    }
    const int32_t accepted = script.Accepted < 0 ? Size : std::min(script.Accepted, Size);
    rezidiz::TFrameData bytes(Data, Data + accepted);
    Record(peWrite, false, false, bytes);
    // OnWrite runs only for a complete write, with the lock released so that the handler can call
    // QueueReply. The function is copied first so that the call does not use the member after
    // unlocking.
    if (accepted == Size && OnWrite) {
        const auto handler = OnWrite;
        lock.unlock();
        handler(*this, bytes);
    }
    return accepted;
}

void TScriptedPort::Purge(bool Input, bool Output)
{
    {
        std::lock_guard lock(FLock);
        CheckLost();
        Record(pePurge, Input, Output);
        // FReplies is left intact: scripted replies have not arrived yet, and only calls waiting
        // right now stop.
        FInputPurges += Input ? 1 : 0;
        FOutputPurges += Output ? 1 : 0;
    }
    FChanged.notify_all();
}

void TScriptedPort::Drain()
{
    TLock lock(FLock);
    CheckLost();
    if (FCancelled)
        return;
    if (FDrainTime.count() > 0)
        WaitUntil(lock, TClock::now() + FDrainTime, [&] { return FCancelled || FLost; });
    CheckLost();
    Record(peDrain);  // the moment the output has left
}

void TScriptedPort::SetDTR(bool Value)
{
    std::lock_guard lock(FLock);
    CheckLost();
    Record(peDTR, Value);
    FDTR = Value;
}

void TScriptedPort::SetRTS(bool Value)
{
    std::lock_guard lock(FLock);
    CheckLost();
    Record(peRTS, Value);
    FRTS = Value;
}

// Cancel is recorded even on a lost port and wakes every wait. On a port that is not lost, later
// Read, Write and Drain calls then return at once.
void TScriptedPort::Cancel()
{
    {
        std::lock_guard lock(FLock);
        Record(peCancel);
        FCancelled = true;
    }
    FChanged.notify_all();
}

}  // namespace testsupport
