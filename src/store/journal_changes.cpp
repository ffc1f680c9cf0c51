/*
 * Turns successive device observations into journal events. Observe folds a new poll result into
 * the previous observation, and JournalChanges compares two observations. It reports, in this
 * order, a restart, a clock jump, relay switches, sensor status changes and a change of freshness.
 * LineJournalEvent maps link events, except failed opens. Callers feed Observe's previous result
 * back as Before, so offsets and freshness carry over between polls.
 */
#include "store/journal_changes.h"

#include "device/sensor_state.h"
#include "device/zelvo_reading.h"
#include "session/poll_read.h"

#include <cmath>
#include <string>

namespace zelvo {

namespace {

constexpr double SecondsPerDay = 86400.0;

bool Journaled(TFreshness Fresh)
{
    // Any other freshness neither replaces the stored one nor produces an event.
    return Fresh == fsLive || Fresh == fsStale || Fresh == fsNoLink;
}

std::string SignedSeconds(double Seconds)
{
    const long long Whole = std::llround(Seconds);
    // Example: 12.6 gives "+13 s", -4.5 gives "-5 s", and -0.4 rounds to 0 and gives "+0 s".
    return (Whole >= 0 ? "+" : "") + std::to_string(Whole) + " s";
}

TJournalEvent Event(int64_t TimeMs, std::optional<uint8_t> Address, TJournalKind Kind, std::string State,
                    std::string Detail = {})
{
    TJournalEvent Result;
    Result.TimeMs = TimeMs;
    Result.Address = Address;
    Result.Kind = Kind;
    Result.State = std::move(State);
    Result.Detail = std::move(Detail);
    return Result;
}

}  // namespace

const char* JournalFreshnessName(TFreshness Fresh)
{
    return FreshnessName(Fresh);
}

TDeviceObservation Observe(const TDeviceObservation& Before, const TZelvoReading* Reading, TFreshness Freshness,
                           int64_t HostMs, TDateTime HostWall)
{
    TDeviceObservation After = Before;
    After.HostMs = HostMs;
    // A freshness that is not journaled keeps the previous one.
    if (Journaled(Freshness))
        After.Freshness = Freshness;
    // Without a reading, the previous data are kept and only the host time and freshness can
    // change.
    if (!Reading)
        return After;
    TDeviceObservation::TData Data;
    Data.Relays = Reading->Relays;
    for (size_t i = 0; i < Data.Status.size(); ++i)
        Data.Status[i] = Reading->Sensors[i].Status;
    Data.ReadCounter = Reading->ReadCounter;
    Data.DataSetTime = Reading->DataSetTime;
    // A zero data set time leaves the clock offset empty, which keeps the clock check below from
    // firing.
    if (Data.DataSetTime != 0) {
        // The offset is taken when a data set is new: one that stands still
        // (a hung measuring unit) would look like a clock falling behind.
        if (Before.Data && Before.Data->DataSetTime == Data.DataSetTime)
            Data.ClockOffsetSeconds = Before.Data->ClockOffsetSeconds;
        else
            Data.ClockOffsetSeconds = (Data.DataSetTime - HostWall) * SecondsPerDay;
    }
    After.Data = Data;
    return After;
}

std::vector<TJournalEvent> JournalChanges(uint8_t Address, const TDeviceObservation& Before,
                                          const TDeviceObservation& After, const TJournalRules& Rules)
{
    std::vector<TJournalEvent> Events;
    const int64_t At = After.HostMs;
    if (Before.Data && After.Data) {
        const TDeviceObservation::TData& Old = *Before.Data;
        const TDeviceObservation::TData& New = *After.Data;
        // A read counter lower than before is taken as a device restart.
        if (New.ReadCounter < Old.ReadCounter)
            Events.push_back(Event(At, Address, TJournalKind::Restart, "restart",
                                   "read counter " + std::to_string(Old.ReadCounter) + ", then " +
                                       std::to_string(New.ReadCounter)));
        // Compared only across a new data set with both offsets known. Example: with a limit of 10
        // s, offsets of 2 s and then 15 s move by 13 s and give "device clock moved by +13 s".
        if (Old.ClockOffsetSeconds && New.ClockOffsetSeconds && New.DataSetTime != Old.DataSetTime) {
            const double Moved = *New.ClockOffsetSeconds - *Old.ClockOffsetSeconds;
            if (std::abs(Moved) > double(Rules.ClockJumpLimit.count()))
                Events.push_back(
                    Event(At, Address, TJournalKind::Clock, "jump", "device clock moved by " + SignedSeconds(Moved)));
        }
        // One event per relay bit that changed, each carrying its bit number.
        for (int32_t Bit = 0; Bit < RelayCount; ++Bit) {
            const bool WasOn = (Old.Relays >> Bit) & 1;
            const bool IsOn = (New.Relays >> Bit) & 1;
            if (WasOn != IsOn) {
                TJournalEvent Switched = Event(At, Address, TJournalKind::Relay, IsOn ? "on" : "off");
                Switched.Relay = uint8_t(Bit);
                Events.push_back(std::move(Switched));
            }
        }
    }
    if (After.Data) {
        for (size_t i = 0; i < After.Data->Status.size(); ++i) {
            // The first read after start names no change, unless the store
            // told the status before (the sink seeds Before from it). Flags
            // that say the same in words are the same status.
            if (!Before.Data)
                continue;
            // Statuses are compared by their text, so two flag values with the same wording raise
            // no event.
            const std::string_view New = SensorStateText(After.Data->Status[i]);
            const std::string_view Old = SensorStateText(Before.Data->Status[i]);
            if (New == Old)
                continue;
            TJournalEvent Changed =
                Event(At, Address, TJournalKind::Sensor, std::string(New), "was " + std::string(Old));
            // Sensors are numbered from 1 in the journal.
            Changed.Sensor = uint8_t(i + 1);
            Events.push_back(std::move(Changed));
        }
    }
    // The detail names the earlier freshness only when that one was journaled; otherwise it is
    // empty.
    if (After.Freshness != Before.Freshness && Journaled(After.Freshness))
        Events.push_back(Event(At, Address, TJournalKind::Freshness, JournalFreshnessName(After.Freshness),
                               Journaled(Before.Freshness)
                                   ? std::string("was ") + JournalFreshnessName(Before.Freshness)
                                   : std::string()));
    return Events;
}

std::optional<TJournalEvent> LineJournalEvent(const TLineEvent& Line, int64_t TimeMs)
{
    // Failed opens are never journaled.
    if (Line.Kind == lkOpenFailed)
        return std::nullopt;
    std::string Detail = Line.Port;
    if (!Line.Text.empty())
        Detail += (Detail.empty() ? "" : ": ") + Line.Text;
    return Event(TimeMs, std::nullopt, TJournalKind::Link, LineEventName(Line.Kind), Detail);
}

}  // namespace zelvo
