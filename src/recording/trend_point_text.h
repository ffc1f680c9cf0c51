#pragma once
// The words a trend shows about one of its samples (a chart's tooltip) and
// the label of a sensor's axis.

#include "recording/trend_store.h"

#include <string>

namespace zelvo {

// Lines with the host time, the device's data-set time, the sensor's value
// with its unit and its status; for a marker what happened instead.
std::string TrendPointText(const TTrendStore& Store, size_t Index, int32_t Sensor);
// "O2 [Vol %]" from the newest reading's gas and unit; "Sensor 3" before
// any reading.
std::string TrendAxisLabel(const TTrendStore& Store, int32_t Sensor);
// The state text of the sensor at its newest reading ("OK", "Warmup", ...);
// empty when the store holds no reading.
std::string TrendLatestStateText(const TTrendStore& Store, int32_t Sensor);
// Gas and unit texts of the newest reading, trimmed; empty when unknown.
std::string TrendGasName(const TTrendStore& Store, int32_t Sensor);
std::string TrendUnitName(const TTrendStore& Store, int32_t Sensor);

}  // namespace zelvo
