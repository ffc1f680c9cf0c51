#pragma once
// What a scrape is made of, before it becomes text: metric families (name,
// type, help and their samples), gathered in a TMetricSet that keeps each
// family together however many collectors add to it, as the exposition
// format requires.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvo::metrics {

// Counters only go up (their names end in _total); gauges are values, and
// state sets are gauges with one series per state.
enum class TMetricType : uint8_t { Gauge, Counter };

struct TLabel {
    std::string Name;
    std::string Value;

    bool operator==(const TLabel&) const = default;
};
using TLabels = std::vector<TLabel>;

struct TSample {
    TLabels Labels;
    double Value = 0;
};

struct TMetricFamily {
    std::string Name;
    TMetricType Type = TMetricType::Gauge;
    std::string Help;
    std::vector<TSample> Samples;
};

// What a family is, as a collector declares it once.
struct TFamilyInfo {
    std::string_view Name;
    TMetricType Type;
    std::string_view Help;
};

class TMetricSet {
public:
    TMetricSet() = default;
    // The index points into the families: moved whole, never copied.
    TMetricSet(TMetricSet&&) = default;
    TMetricSet& operator=(TMetricSet&&) = default;
    TMetricSet(const TMetricSet&) = delete;
    TMetricSet& operator=(const TMetricSet&) = delete;

    // The family of Info.Name, made on first use; later uses add to it.
    TMetricFamily& Family(const TFamilyInfo& Info);
    void Add(const TFamilyInfo& Info, TLabels Labels, double Value) { Family(Info).Samples.push_back({std::move(Labels), Value}); }

    // In the order they were first used.
    const std::deque<TMetricFamily>& Families() const { return FFamilies; }
    // Nothing when there is no such family.
    const TMetricFamily* Find(std::string_view Name) const;

private:
    // A deque keeps each family in place, so the index may view its name.
    std::deque<TMetricFamily> FFamilies;
    std::unordered_map<std::string_view, TMetricFamily*> FIndex;
};

}  // namespace zelvo::metrics
