/*
 * Finds or makes a family by name: the index maps each name to its family in the deque, so
 * repeated Family calls for one name add to one family.
 */
#include "metrics/metric_set.h"

namespace zelvo::metrics {

TMetricFamily& TMetricSet::Family(const TFamilyInfo& Info)
{
    if (const auto It = FIndex.find(Info.Name); It != FIndex.end())
        return *It->second;
    TMetricFamily& Made = FFamilies.emplace_back(
        TMetricFamily{std::string(Info.Name), Info.Type, std::string(Info.Help), {}});
    // The key views the stored family's own Name, which stays put because emplace_back on a deque
    // does not move existing elements.
    FIndex.emplace(Made.Name, &Made);
    return Made;
}

const TMetricFamily* TMetricSet::Find(std::string_view Name) const
{
    const auto It = FIndex.find(Name);
    return It == FIndex.end() ? nullptr : It->second;
}

}  // namespace zelvo::metrics
