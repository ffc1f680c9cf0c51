#pragma once
// What the benchmarks print of a set of measured times: percentiles by
// nearest rank, and durations in milliseconds.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace bench {

using TClock = std::chrono::steady_clock;

inline double Ms(TClock::duration D)
{
    return std::chrono::duration<double, std::milli>(D).count();
}

// The smallest value that Fraction of Values do not exceed; 0 for none.
inline double Percentile(std::vector<double> Values, double Fraction)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const auto Rank = static_cast<size_t>(std::ceil(Fraction * static_cast<double>(Values.size())));
    return Values[std::clamp<size_t>(Rank, 1, Values.size()) - 1];
}

}  // namespace bench
