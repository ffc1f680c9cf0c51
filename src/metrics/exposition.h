#pragma once
// The Prometheus text exposition format (version 0.0.4): per family a HELP
// and a TYPE line, then one line per sample, label values escaped. The names
// are the collectors' own constants; the label values may come from anywhere
// (a port's name, a gas from the device) and are escaped here.

#include "metrics/metric_set.h"

#include <string>
#include <string_view>

namespace zelvo::metrics {

inline constexpr std::string_view ExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

// The whole scrape. Families without samples are left out.
std::string ExpositionText(const TMetricSet& Set);

// Backslash, double quote and line feed escaped, as a label value needs.
void AppendLabelValue(std::string& Out, std::string_view Value);
// Backslash and line feed escaped, as a HELP text needs.
void AppendHelpText(std::string& Out, std::string_view Help);
// The shortest text that reads back as Value; NaN, +Inf and -Inf.
void AppendSampleValue(std::string& Out, double Value);

// Whether Name may name a metric ([a-zA-Z_:][a-zA-Z0-9_:]*) or a label
// ([a-zA-Z_][a-zA-Z0-9_]*, not starting with "__", which Prometheus keeps
// for itself).
bool IsMetricName(std::string_view Name);
bool IsLabelName(std::string_view Name);

}  // namespace zelvo::metrics
