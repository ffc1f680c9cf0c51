#pragma once
// Finding samples in a metric set by family and some of their labels.

#include "metrics/metric_set.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::metrics::test {

inline bool HasLabels(const TSample& Sample, const TLabels& Wanted)
{
    return std::all_of(Wanted.begin(), Wanted.end(), [&](const TLabel& Label) {
        return std::find(Sample.Labels.begin(), Sample.Labels.end(), Label) != Sample.Labels.end();
    });
}

// The samples of Name that carry every label of Wanted.
inline std::vector<TSample> Samples(const TMetricSet& Set, const std::string& Name, const TLabels& Wanted = {})
{
    std::vector<TSample> Result;
    if (const TMetricFamily* Family = Set.Find(Name))
        for (const TSample& Sample : Family->Samples)
            if (HasLabels(Sample, Wanted))
                Result.push_back(Sample);
    return Result;
}

// The value of the one sample that matches; nothing when none or several do.
inline std::optional<double> Value(const TMetricSet& Set, const std::string& Name, const TLabels& Wanted = {})
{
    const auto Found = Samples(Set, Name, Wanted);
    if (Found.size() != 1)
        return std::nullopt;
    return Found.front().Value;
}

}  // namespace zelvo::metrics::test
