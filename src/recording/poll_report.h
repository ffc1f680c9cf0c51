#pragma once
// What `device --poll` prints about each read besides the device's state:
// host time, outcome, status text, link health, freshness, data age and the
// link counters, as JSON fields or as one line of text.

#include "common/host_time.h"
#include "session/freshness_judge.h"
#include "session/link_counters.h"
#include "session/poll_read.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace zelvo {

struct TPollLine {
    THostTime Time;
    bool Ok = false;
    std::string Status;
    TLinkHealth Link = lhOk;
    TFreshness Fresh = fsUnknown;  // the judge's state after the read
    std::optional<double> DataAge;  // seconds
};

// The line of a read as its address's judge saw it when it finished.
TPollLine PollLineOf(const TPollRead& Read);
// The read's finishing time as local ISO time with milliseconds and offset.
std::string PollTimeText(const TPollRead& Read);

nlohmann::ordered_json CountersJson(const TLinkCounts& Counts);
// "requests 5, normal 4, timeouts 1, damaged 0, exceptions 0, unmatched 0, writes 0"
std::string CountersText(const TLinkCounts& Counts);

// time, ok, status, link, fresh, dataAge, counters.
nlohmann::ordered_json PollJson(const TPollLine& Line, const std::string& TimeText, const TLinkCounts& Counts);
// A read as `device --poll --json` prints it: PollJson of its line and its
// address's counters, its address, then the decoded reading's fields when
// it has one.
nlohmann::ordered_json PollReadJson(const TPollRead& Read);
// "14:03:07.123 ok | Transaction ... | link ok | live | data age 1.2 s | requests 5, ..."
std::string PollText(const TPollLine& Line, const std::string& TimeText, const TLinkCounts& Counts);

}  // namespace zelvo
