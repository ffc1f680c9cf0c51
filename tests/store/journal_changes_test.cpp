// The journal's events from tables of simulated device histories: each step
// is what one read brought (or that it failed) and how the freshness judge
// saw it; the events are exactly those expected, no more.

#include "device/zelvo_reading.h"
#include "session/poll_read.h"
#include "store/journal_changes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zelvo {
namespace {

constexpr uint8_t FlagOk = 0x0F;
constexpr uint8_t FlagOkToo = 0x08;  // another flag that reads "OK"
constexpr uint8_t FlagWarmup = 0x01;
constexpr uint8_t FlagBreak = 0x48;  // Thermocouple break
constexpr TDateTime Day = 46000;     // a day in 2025
constexpr uint8_t Address = 5;

// One read of a simulated history: when it came, how the freshness judge saw it, and what the
// device sent.
struct TStep {
    int At = 0;  // host time, seconds into the day
    TFreshness Fresh = fsLive;
    bool Read = true;  // false: the read failed
    uint16_t Relays = 0;
    std::map<int, uint8_t> Status{};  // sensor 1..8 -> flag; the others OK
    int Counter = -1;               // -1: one more than the step before
    double ClockAhead = 0;          // device clock minus host clock, seconds
    bool Frozen = false;            // the data set stands still
    bool Dated = true;              // false: the device sends no valid date
};

struct THistory {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<std::string> Expected;
};

// Formats an event as "seconds kind [relay] [sensor] state [(detail)]", for example "3 sensor 3
// Thermocouple break (was OK)"; dividing TimeMs by 1000 as integers drops the milliseconds.
std::string Text(const TJournalEvent& Event)
{
    std::string Result = std::to_string(Event.TimeMs / 1000) + " " + JournalKindName(Event.Kind);
    if (Event.Relay)
        Result += " " + std::to_string(*Event.Relay);
    if (Event.Sensor)
        Result += " " + std::to_string(*Event.Sensor);
    Result += " " + Event.State;
    if (!Event.Detail.empty())
        Result += " (" + Event.Detail + ")";
    return Result;
}

// Builds one reading per step, folds it through Observe on top of the previous observation, and
// collects the JournalChanges between the two. Carrying the observation over means each step is
// judged only against the step before it.
std::vector<std::string> Replay(const std::vector<TStep>& Steps)
{
    std::vector<std::string> Events;
    TDeviceObservation Before;
    int32_t Counter = 0;
    TDateTime DeviceTime = 0;
    for (const TStep& Step : Steps) {
        // Host time as a day count; the step's seconds become a fraction of the day.
        const TDateTime Wall = Day + Step.At / 86400.0;
        TZelvoReading Reading;
        Reading.Address = Address;
        Reading.Relays = Step.Relays;
        for (auto& Sensor : Reading.Sensors)
            Sensor.Status = FlagOk;
        for (const auto& [Sensor, Flag] : Step.Status)
            Reading.Sensors[size_t(Sensor - 1)].Status = Flag;
        // A failed read leaves the counter where it was. A given Counter replaces it; otherwise it
        // rises by one. In DeviceRestarts that gives 10, 11, 1, 2, and the drop from 11 to 1 is
        // the restart.
        if (Step.Read)
            Counter = Step.Counter >= 0 ? Step.Counter : Counter + 1;
        Reading.ReadCounter = Counter;
        // A frozen step keeps the previous data-set time. An undated one sends 0. Otherwise the
        // device time is host time plus ClockAhead seconds.
        if (!Step.Frozen)
            DeviceTime = Step.Dated ? Wall + Step.ClockAhead / 86400.0 : 0;
        Reading.DataSetTime = DeviceTime;
        const TDeviceObservation After =
            Observe(Before, Step.Read ? &Reading : nullptr, Step.Fresh, int64_t(Step.At) * 1000, Wall);
        for (const TJournalEvent& Event : JournalChanges(Address, Before, After)) {
            EXPECT_EQ(Event.Address, Address);
            Events.push_back(Text(Event));
        }
        Before = After;
    }
    return Events;
}

// Relays is a bit mask with bit n as relay n; 0b100000101 sets relays 0, 2 and 8, and events
// within one step come in ascending relay number. In ClockJumpsAheadAndBack the clock offset goes
// 0, 30, 3630, 3630, -10: the jumps reported are 3630 - 30 = +3600 and -10 - 3630 = -3640, while
// the step from 0 to 30 raises none.
const THistory Histories[] = {
    {"RelayOnAndOff",
     {{.At = 0}, {.At = 1, .Relays = 0b100}, {.At = 2, .Relays = 0b100000101}, {.At = 3, .Relays = 0}},
     {"0 freshness live", "1 relay 2 on", "2 relay 0 on", "2 relay 8 on", "3 relay 0 off", "3 relay 2 off",
      "3 relay 8 off"}},
    {"SensorWarmsUpFailsAndRecovers",
     {{.At = 0, .Status = {{3, FlagWarmup}}},
      {.At = 1, .Status = {{3, FlagOk}}},
      {.At = 2, .Status = {{3, FlagOkToo}}},  // the same words: no change
      {.At = 3, .Status = {{3, FlagBreak}}},
      {.At = 4, .Status = {{3, FlagBreak}}},
      {.At = 5, .Status = {{3, FlagOk}}}},
     {"0 freshness live", "1 sensor 3 OK (was Warmup)", "3 sensor 3 Thermocouple break (was OK)",
      "5 sensor 3 OK (was Thermocouple break)"}},
    {"DataGoStaleAndLiveAgain",
     {{.At = 0},
      {.At = 5, .Frozen = true},
      {.At = 15, .Fresh = fsStale, .Frozen = true},
      {.At = 16, .Fresh = fsStale, .Frozen = true},
      {.At = 17}},
     {"0 freshness live", "15 freshness stale (was live)", "17 freshness live (was stale)"}},
    {"LinkLostAndBackWithARelaySwitchedMeanwhile",
     {{.At = 0},
      {.At = 1, .Fresh = fsUnconfirmed, .Read = false},
      {.At = 2, .Fresh = fsUnconfirmed, .Read = false},
      {.At = 3, .Fresh = fsNoLink, .Read = false},
      {.At = 4, .Fresh = fsNoLink, .Read = false},
      {.At = 9, .Relays = 0b10}},
     {"0 freshness live", "3 freshness no-link (was live)", "9 relay 1 on", "9 freshness live (was no-link)"}},
    {"DeviceRestarts",
     {{.At = 0, .Counter = 10}, {.At = 1}, {.At = 2, .Counter = 1}, {.At = 3}},
     {"0 freshness live", "2 restart restart (read counter 11, then 1)"}},
    {"ClockJumpsAheadAndBack",
     {{.At = 0},
      {.At = 2, .ClockAhead = 30},  // within the limit: the reads' lateness
      {.At = 4, .ClockAhead = 3630},
      {.At = 6, .ClockAhead = 3630},
      {.At = 8, .ClockAhead = -10}},
     {"0 freshness live", "4 clock jump (device clock moved by +3600 s)",
      "8 clock jump (device clock moved by -3640 s)"}},
    {"AHungUnitThatResumesIsNoClockJump",
     {{.At = 0},
      {.At = 20, .Fresh = fsStale, .Frozen = true},
      {.At = 300, .Fresh = fsStale, .Frozen = true},
      {.At = 301}},
     {"0 freshness live", "20 freshness stale (was live)", "301 freshness live (was stale)"}},
    {"NoDateNoClockJudgement",
     {{.At = 0, .Dated = false}, {.At = 2, .Dated = false}, {.At = 4, .ClockAhead = 7200}, {.At = 6}},
     {"0 freshness live", "6 clock jump (device clock moved by -7200 s)"}},
    {"PassingStatesOfTheJudgeAreNoEvents",
     {{.At = 0, .Fresh = fsUnknown}, {.At = 1, .Fresh = fsNotPolling}, {.At = 2}, {.At = 3, .Fresh = fsUnknown}},
     {"2 freshness live"}},
};

class JournalChangesTest : public ::testing::TestWithParam<THistory> {};

TEST_P(JournalChangesTest, GivesExactlyTheExpectedEvents)
{
    EXPECT_EQ(Replay(GetParam().Steps), GetParam().Expected);
}

// Each history runs as its own test, named after its Name.
INSTANTIATE_TEST_SUITE_P(Histories, JournalChangesTest, ::testing::ValuesIn(Histories),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Lost and back line events become link events with no device address; a failed opening gives no
// event at all.
TEST(LineJournalEvent, NamesTheLineEventsButNotEveryFailedOpening)
{
    TLineEvent Lost{lkLost, "/dev/ttyUSB0", "Input/output error", {}};
    const auto Event = LineJournalEvent(Lost, 7000);
    ASSERT_TRUE(Event.has_value());
    // The detail joins the line's path and its error with ": "; 7000 ms shows as 7.
    EXPECT_EQ(Text(*Event), "7 link lost (/dev/ttyUSB0: Input/output error)");
    EXPECT_FALSE(Event->Address.has_value());
    EXPECT_EQ(Text(*LineJournalEvent({lkBack, "/dev/ttyUSB0", "", {}}, 9000)), "9 link back (/dev/ttyUSB0)");
    EXPECT_FALSE(LineJournalEvent({lkOpenFailed, "/dev/ttyUSB0", "No such file", {}}, 9000).has_value());
}

}  // namespace
}  // namespace zelvo
