#pragma once
// A store file for the journal's UI tests, made through the store's own
// writer in a fresh folder, with events at times relative to a fixed now.

#include "store/store_writer.h"
#include "store/stored_reading.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::uitest {

inline constexpr int64_t HourMs = 3600000;
inline constexpr int64_t DayMs = 24 * HourMs;

// A whole minute, so that times shown to the minute are exact.
inline const int64_t JournalNowMs = UnixMsOf(std::chrono::system_clock::now()) / 60000 * 60000;

inline TJournalEvent JournalEvent(int64_t AgoMs, TJournalKind Kind, std::optional<uint8_t> Address,
                                  std::optional<uint8_t> Sensor, std::string State, std::string Detail = {},
                                  std::string Person = {}, std::optional<uint8_t> Relay = {})
{
    TJournalEvent Event;
    Event.TimeMs = JournalNowMs - AgoMs;
    Event.Kind = Kind;
    Event.Address = Address;
    Event.Sensor = Sensor;
    Event.Relay = Relay;
    Event.State = std::move(State);
    Event.Detail = std::move(Detail);
    Event.Person = std::move(Person);
    return Event;
}

// Writes Events into the store at Path (made when missing) and waits until
// they are committed.
inline void StoreEvents(const std::string& Path, const std::vector<TJournalEvent>& Events)
{
    TStoreWriter Writer(Path);
    for (const TJournalEvent& Event : Events)
        Writer.Add(Event);
    ASSERT_TRUE(Writer.Flush(std::chrono::seconds(20)));
}

}  // namespace zelvo::uitest
