// When a bump test or calibration is due: a tenth of the interval (at most
// seven days) before the date it is "due", after it "overdue", and never
// done is overdue at once.

#include "store/maintenance_due.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

constexpr int64_t DayMs = 86400000;
constexpr int64_t Now = 1767225600000;

struct TDueCase {
    const char* Name;
    std::optional<double> LastPassedDaysAgo;
    double IntervalDays;
    TMaintenanceState Expected;
};

const TDueCase DueCases[] = {
    {"NeverDone", std::nullopt, 30, TMaintenanceState::Overdue},
    {"JustDone", 0, 30, TMaintenanceState::Ok},
    {"BeforeTheTenth", 26.9, 30, TMaintenanceState::Ok},
    {"WithinTheTenth", 27.1, 30, TMaintenanceState::Due},
    {"OnTheDay", 30, 30, TMaintenanceState::Due},
    {"PastTheDay", 30.01, 30, TMaintenanceState::Overdue},
    {"AYearlyOneWarnsAWeekAhead", 357.9, 365, TMaintenanceState::Ok},
    {"AYearlyOneWithinTheWeek", 358.1, 365, TMaintenanceState::Due},
    {"DailyWarnsForAFewHours", 0.95, 1, TMaintenanceState::Due},
};

class MaintenanceDueTest : public ::testing::TestWithParam<TDueCase> {};

TEST_P(MaintenanceDueTest, TellsTheState)
{
    const TDueCase& Case = GetParam();
    std::optional<int64_t> Last;
    if (Case.LastPassedDaysAgo)
        Last = Now - int64_t(*Case.LastPassedDaysAgo * DayMs);
    const TMaintenanceDue Due = MaintenanceDueOf(Last, Case.IntervalDays, Now);
    EXPECT_EQ(MaintenanceStateName(Due.State), std::string(MaintenanceStateName(Case.Expected)));
    EXPECT_EQ(Due.DueMs.has_value(), Last.has_value());
    if (Last) {
        EXPECT_EQ(*Due.DueMs, *Last + int64_t(Case.IntervalDays * DayMs));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MaintenanceDueTest, ::testing::ValuesIn(DueCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace zelvo
