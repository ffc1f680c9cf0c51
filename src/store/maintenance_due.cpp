/*
 * Works out when a sensor's next maintenance falls due from its last passed record and its
 * interval, and names the resulting state.
 */
#include "store/maintenance_due.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double DayMs = 86400000.0;
constexpr double LongestWarningDays = 7;

}  // namespace

TMaintenanceDue MaintenanceDueOf(std::optional<int64_t> LastPassedMs, double IntervalDays, int64_t NowMs)
{
    TMaintenanceDue Result;
    // Without a passed record, the struct's defaults stand: overdue, with no due date.
    if (!LastPassedMs)
        return Result;
    const int64_t Due = *LastPassedMs + std::llround(IntervalDays * DayMs);
    // An interval of 30 days warns 3 days ahead. One of 365 days would warn 36.5 days ahead, but
    // the warning is capped at 7.
    const int64_t Warning = std::llround(std::min(IntervalDays / 10, LongestWarningDays) * DayMs);
    Result.DueMs = Due;
    if (NowMs > Due)
        Result.State = TMaintenanceState::Overdue;
    else if (NowMs >= Due - Warning)
        Result.State = TMaintenanceState::Due;
    else
        Result.State = TMaintenanceState::Ok;
    return Result;
}

const char* MaintenanceStateName(TMaintenanceState State)
{
    switch (State) {
    case TMaintenanceState::Ok: return "ok";
    case TMaintenanceState::Due: return "due";
    case TMaintenanceState::Overdue: return "overdue";
    }
    return "overdue";
}

}  // namespace zelvo
