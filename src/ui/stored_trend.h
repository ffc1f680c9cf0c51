#pragma once
// What the trend draws of a stored history: the store's readings of an
// address as trend samples, and its aggregates as samples that keep each
// span's lowest, mean and highest, so that the drawing (lowest and highest
// per pixel column) shows a spike at any range. Gaps longer than a limit
// (nothing was polled then) break the line.

#include "recording/trend_sample.h"
#include "store/stored_reading.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

// Gas and unit codes come from Latest (the address's newest stored reading),
// as the store's trend points do not carry them.
std::vector<TTrendSample> TrendSamplesOfStored(const std::vector<TStoredTrendPoint>& Points,
                                               const std::optional<TStoredReading>& Latest, int64_t JoinLimitMs);

// Three samples a span of EveryMs (lowest, mean, highest, spread over the
// span); a span without readings, or further than twice EveryMs from the
// last, breaks the line.
std::vector<TTrendSample> TrendSamplesOfAggregates(const std::vector<TStoredAggregate>& Spans, int64_t EveryMs);

}  // namespace zelvo
