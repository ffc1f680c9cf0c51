/*
 * Builds the CSV header and one row per journal event; the time is written as local ISO text, and
 * an absent address, sensor or relay becomes an empty field.
 */
#include "store/journal_csv.h"

#include "common/time_formats.h"
#include "store/stored_reading.h"

namespace zelvo {

namespace {

std::string OptionalText(const std::optional<uint8_t>& Value)
{
    return Value ? std::to_string(*Value) : std::string();
}

}  // namespace

std::vector<std::string> JournalCsvHeader()
{
    return {"Time", "Address", "Sensor", "Relay", "Kind", "State", "Detail", "Person"};
}

std::vector<std::string> JournalCsvFields(const TJournalEvent& Event)
{
    // The fields must stay in JournalCsvHeader's order, one for each of its eight columns.
    return {IsoLocalTime(SystemTimeOfUnixMs(Event.TimeMs)),
            OptionalText(Event.Address),
            OptionalText(Event.Sensor),
            OptionalText(Event.Relay),
            JournalKindName(Event.Kind),
            Event.State,
            Event.Detail,
            Event.Person};
}

}  // namespace zelvo
