#pragma once
// THostTime: a moment on this machine, both as the monotonic clock (for
// intervals, immune to clock changes) and as local wall-clock time (to compare
// with the device's own clock).

#include "common/date_time.h"

#include <chrono>

namespace zelvo {

struct THostTime {
    std::chrono::steady_clock::time_point Steady;
    TDateTime Wall = 0;

    static THostTime Now()
    {
        return {std::chrono::steady_clock::now(), SystemClockToDateTime(std::chrono::system_clock::now())};
    }
};

}  // namespace zelvo
