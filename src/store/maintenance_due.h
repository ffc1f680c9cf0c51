#pragma once
// When a sensor's next bump test or calibration is due, from its interval
// and the last record that passed (a failed test leaves the sensor as due as
// it was). "due" starts a tenth of the interval, at most seven days, before
// the date; "overdue" after it, and for a sensor with an interval but no
// passed record at all.

#include <cstdint>
#include <optional>

namespace zelvo {

enum class TMaintenanceState : uint8_t { Ok, Due, Overdue };

struct TMaintenanceDue {
    TMaintenanceState State = TMaintenanceState::Overdue;
    std::optional<int64_t> DueMs;  // none when never done
};

TMaintenanceDue MaintenanceDueOf(std::optional<int64_t> LastPassedMs, double IntervalDays, int64_t NowMs);

// "ok", "due", "overdue".
const char* MaintenanceStateName(TMaintenanceState State);

}  // namespace zelvo
