#pragma once
// The journal as CSV rows (RFC 4180 through CsvLine): the same columns and
// texts wherever a journal is written out, by `journal --csv` or the
// viewer's export, so that the two files read alike. Times are local ISO
// 8601 with the zone's offset; a missing address, sensor or relay is empty.

#include "store/journal_event.h"

#include <string>
#include <vector>

namespace zelvo {

std::vector<std::string> JournalCsvHeader();
std::vector<std::string> JournalCsvFields(const TJournalEvent& Event);

}  // namespace zelvo
