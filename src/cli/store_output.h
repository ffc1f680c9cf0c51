#pragma once
// How `history` and `journal` print what the store holds: CSV (RFC 4180, a
// header line first, as the readings log) or JSON, one object a line. Times
// are local ISO 8601 with the zone's offset; a sensor without a reading has
// an empty field (CSV) or null (JSON).

#include "store/journal_event.h"
#include "store/store.h"
#include "store/stored_reading.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zelvo::cli {

using TOrderedJson = nlohmann::ordered_json;

std::vector<std::string> ReadingCsvHeader();
std::vector<std::string> ReadingCsvFields(const TStoredReading& Reading);
TOrderedJson ReadingJson(const TStoredReading& Reading);

std::vector<std::string> AggregateCsvHeader();
std::vector<std::string> AggregateCsvFields(const TStoredAggregate& Aggregate);
TOrderedJson AggregateJson(const TStoredAggregate& Aggregate);

std::vector<std::string> JournalCsvHeader();
std::vector<std::string> JournalCsvFields(const TJournalEvent& Event);
TOrderedJson JournalJson(const TJournalEvent& Event);

std::vector<std::string> MaintenanceCsvHeader();
std::vector<std::string> MaintenanceCsvFields(const TSensorMaintenance& Item);
TOrderedJson MaintenanceJson(const TSensorMaintenance& Item);

// "2026-12-15T08:03:07.123+01:00".
std::string StoreTimeText(int64_t UnixMs);

}  // namespace zelvo::cli
