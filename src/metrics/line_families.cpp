/*
 * Builds the samples of one line and its devices into a TMetricSet at the moment of a scrape.
 * CollectLine writes the line's state set, then makes a short-lived TDeviceFamilies for each
 * device snapshot, in polling order. That object holds references to the line name, the snapshot
 * and the target set, and judges freshness once, at the scrape's time. Freshness, link, data age,
 * last good read and counters are written for each device whatever its state. The info sample
 * needs a kept reading, and flow, relays, timers and sensor series are added only when that judged
 * freshness is live. Each state set gets one sample per listed state: 1 for the current state, 0
 * for the rest.
 */
#include "metrics/line_families.h"

#include "common/date_time.h"
#include "common/trimmed.h"
#include "device/register_map.h"
#include "device/sensor_state.h"
#include "device/zelvo_texts.h"

#include <array>
#include <string>

namespace zelvo::metrics {

namespace {

using enum TMetricType;

// Every family this file exports, each name standing once.
constexpr TFamilyInfo LineStateFamily{
    "zelvo_line_state", Gauge,
    "State of the line: open, lost (failed or would not open; opened again every interval), waiting (for its "
    "adapter) or closed; 1 for the current state"};
constexpr TFamilyInfo FreshnessFamily{
    "zelvo_device_freshness", Gauge,
    "Freshness of the device's data: live, stale (answers, data set unchanged beyond the stale limit), "
    "unconfirmed (the last read failed), no-link, unknown (no good read since the line opened) or not-polling; "
    "1 for the current state"};
constexpr TFamilyInfo LinkFamily{
    "zelvo_device_link", Gauge,
    "Link to the device: ok, failing (the last read failed) or lost (3 in a row, or the line is gone); 1 for "
    "the current state"};
constexpr TFamilyInfo DataAgeFamily{
    "zelvo_device_data_age_seconds", Gauge,
    "This machine's time minus the time of the device's data set, as of the last good read"};
constexpr TFamilyInfo LastGoodReadFamily{
    "zelvo_device_last_good_read_timestamp_seconds", Gauge,
    "When the device's register image was last read with a normal reply (Unix time)"};
constexpr TFamilyInfo InfoFamily{
    "zelvo_device_info", Gauge, "The device's protocol generation, from its last good read; always 1"};
constexpr TFamilyInfo FlowFamily{
    "zelvo_device_flow", Gauge, "Flow as the device reports it (0 to 255); only while the data are live"};
constexpr TFamilyInfo RelayFamily{
    "zelvo_device_relay", Gauge, "Relay bit (the device's alarm outputs, 0 to 8): 1 when set; only while the "
                                 "data are live"};
constexpr TFamilyInfo TimerFamily{
    "zelvo_device_timer", Gauge, "Timer bit (0 to 7): 1 when set; only while the data are live"};
constexpr TFamilyInfo SensorValueFamily{
    "zelvo_sensor_value", Gauge,
    "Reading of a fitted sensor in the unit of its unit label; only while the data are live and the sensor "
    "measures (not in an error or unknown status)"};
constexpr TFamilyInfo SensorStatusFamily{
    "zelvo_sensor_status", Gauge, "Status of a fitted sensor; 1 for the current status; only while the data "
                                  "are live"};
constexpr TFamilyInfo SensorTemperatureFamily{
    "zelvo_sensor_temperature_celsius", Gauge, "Temperature of a fitted sensor; only while the data are live"};
constexpr TFamilyInfo SensorSignalFamily{
    "zelvo_sensor_signal_volts", Gauge,
    "Raw signal of a fitted sensor (the device's millivolts, in volts); only while the data are live"};
constexpr TFamilyInfo RequestsFamily{
    "zelvo_link_requests_total", Counter, "Requests sent to the device, every attempt, by function code"};
constexpr TFamilyInfo OutcomesFamily{
    "zelvo_link_outcomes_total", Counter,
    "What the attempts met: normal, damaged (check or framing), exception and unmatched replies, and "
    "timeouts (no reply)"};
constexpr TFamilyInfo WritesFamily{
    "zelvo_link_writes_total", Counter, "Requests sent with a writing function code"};

// The order of these arrays sets the order of the state-set samples, and only a state listed here
// ever gets a sample.
constexpr std::array LineStates{TLineState::Open, TLineState::Lost, TLineState::Waiting, TLineState::Closed};
constexpr std::array Freshnesses{fsLive, fsStale, fsUnconfirmed, fsNoLink, fsUnknown, fsNotPolling};
constexpr std::array LinkHealths{lhOk, lhFailing, lhLost};

// Pairs the text the device component gives for a status flag with the label value exported for
// it; SensorStatusName matches on Text.
struct TSensorStatusName {
    std::string_view Text;  // as the device component shows it
    std::string_view Name;
};
// Serves both as the lookup table for SensorStatusName, where the first entry whose Text equals
// the flag's text wins, and as the list of status series each fitted sensor gets.
constexpr std::array SensorStatuses{
    TSensorStatusName{SensorOkText, "ok"},
    TSensorStatusName{SensorWarmupText, "warmup"},
    TSensorStatusName{SensorUnknownText, "unknown"},
    TSensorStatusName{SensorLinearizationErrorText, "linearization_error"},
    TSensorStatusName{SensorThermocoupleBreakText, "thermocouple_break"},
    TSensorStatusName{SensorComparisonPointText, "comparison_point_defective"},
    TSensorStatusName{SensorUnknownErrorText, "unknown_error"},
};

// The function code the tool reads the image with: its counter is there
// from the first scrape, so that rates start at 0.
constexpr uint8_t ReadHoldingRegisters = 3;

// The unit as people read it; the device calls degrees Celsius "C".
std::string UnitLabel(const TZelvoSensorReading& Sensor)
{
    // The text is compared after trimming, so a unit text that trims to "C" becomes "°C"; any
    // other unit passes through trimmed.
    const std::string Unit = Trimmed(Sensor.UnitText());
    return Unit == "C" ? "\u00B0C" : Unit;
}

double UnixSeconds(std::chrono::system_clock::time_point At)
{
    // Turns the time point's distance from the clock's epoch into fractional seconds, so a read
    // half a second past a whole second keeps its .5.
    return std::chrono::duration<double>(At.time_since_epoch()).count();
}

// Holds references to the line's name, one device snapshot and the target set, so it must not
// outlive them; CollectLine makes it and uses it in the same statement.
class TDeviceFamilies {
public:
    // The address is turned into text once, so every sample of the device carries it, for example
    // address "7", without converting it again.
    TDeviceFamilies(const std::string& Line, const TDeviceSnapshot& Device, TMetricSet& Into)
        : FLine(Line), FAddress(std::to_string(Device.Address)), FDevice(Device), FInto(Into)
    {
    }

    void Collect(const THostTime& Now)
    {
        const TFreshnessJudge& Judge = FDevice.Figures.Freshness;
        // Freshness is judged once, against the scrape's steady time, and that one value decides
        // both the state-set sample and whether readings are exported, so the two cannot disagree
        // within a scrape.
        const TFreshness Fresh = Judge.State(Now.Steady);
        for (const TFreshness State : Freshnesses)
            Add(FreshnessFamily, {{"state", FreshnessName(State)}}, State == Fresh);
        const TLinkHealth Link = Judge.Link();
        for (const TLinkHealth State : LinkHealths)
            Add(LinkFamily, {{"state", LinkHealthName(State)}}, State == Link);
        // When the judge yields no age, this device adds no data-age sample.
        if (const auto Age = Judge.DataAge(Now))
            Add(DataAgeFamily, {}, Age->count());
        if (FDevice.LastGoodRead)
            Add(LastGoodReadFamily, {}, UnixSeconds(*FDevice.LastGoodRead));
        // Counters come before the reading check, so a device that has never been read well still
        // exports its requests and outcomes.
        Counters();
        if (!FDevice.Reading)
            return;
        // The info sample is written whenever a reading is kept, even a stale one; the readings
        // themselves need live data.
        Add(InfoFamily, {{"generation", FDevice.Reading->TypeName()}}, 1);
        if (Fresh == fsLive)
            Readings(*FDevice.Reading);
    }

private:
    // A sample with the line and address first, then Extra.
    void Add(const TFamilyInfo& Family, std::initializer_list<TLabel> Extra, double Value)
    {
        // Room is reserved for line and address plus the extras; line and address always come
        // first, in that order.
        TLabels Labels;
        Labels.reserve(2 + Extra.size());
        Labels.push_back({"line", FLine});
        Labels.push_back({"address", FAddress});
        Labels.insert(Labels.end(), Extra.begin(), Extra.end());
        FInto.Add(Family, std::move(Labels), Value);
    }

    void Counters()
    {
        const TLinkCounts& Counts = FDevice.Figures.Counters.Counts();
        // The function code indexes RequestsByFunction. Codes with no requests are skipped, except
        // 3, which is always written; before anything is sent this yields one sample, function
        // "3", with value 0.
        for (size_t Function = 0; Function < Counts.RequestsByFunction.size(); ++Function)
            if (Counts.RequestsByFunction[Function] > 0 || Function == ReadHoldingRegisters)
                Add(RequestsFamily, {{"function", std::to_string(Function)}},
                    double(Counts.RequestsByFunction[Function]));
        // Every outcome is written on each scrape, even at 0, in this fixed order.
        const std::pair<const char*, uint64_t> Outcomes[] = {{"normal", Counts.Normal},
                                                              {"timeout", Counts.Timeouts},
                                                              {"damaged", Counts.Damaged},
                                                              {"exception", Counts.Exceptions},
                                                              {"unmatched", Counts.Unmatched}};
        for (const auto& [Name, Count] : Outcomes)
            Add(OutcomesFamily, {{"outcome", Name}}, double(Count));
        Add(WritesFamily, {}, double(Counts.Writes));
    }

    void Readings(const TZelvoReading& Reading)
    {
        Add(FlowFamily, {}, Reading.Flow);
        // Relays 0 to 8 inclusive give nine samples and timers 0 to 7 give eight, each 1 or 0 from
        // the bit.
        for (int32_t Bit = 0; Bit <= 8; ++Bit)
            Add(RelayFamily, {{"relay", std::to_string(Bit)}}, Reading.RelayBit(Bit));
        for (int32_t Bit = 0; Bit <= 7; ++Bit)
            Add(TimerFamily, {{"timer", std::to_string(Bit)}}, Reading.TimerBit(Bit));
        for (int32_t i = 0; i < SensorCount; ++i)
            Sensor(i, Reading.Sensors[i]);
    }

    void Sensor(int32_t Index, const TZelvoSensorReading& Sensor)
    {
        // A gas text that is empty after trimming marks an unfitted channel, and none of its
        // series are written.
        const std::string Gas = Trimmed(Sensor.GasText());
        if (Gas.empty())
            return;  // no sensor fitted on this channel
        // Counted from 1, as people and every other report count them.
        const std::string Number = std::to_string(Index + 1);
        // The value needs HasReading; status, temperature and signal are written for a fitted
        // sensor either way.
        if (Sensor.HasReading())
            Add(SensorValueFamily, {{"sensor", Number}, {"gas", Gas}, {"unit", UnitLabel(Sensor)}}, Sensor.Value);
        // SensorStatusName answers only with a name from SensorStatuses, "unknown_error" among
        // them, so exactly one of the status samples below is 1.
        const std::string_view Status = SensorStatusName(Sensor.Status);
        for (const TSensorStatusName& State : SensorStatuses)
            Add(SensorStatusFamily, {{"sensor", Number}, {"gas", Gas}, {"status", std::string(State.Name)}},
                State.Name == Status);
        Add(SensorTemperatureFamily, {{"sensor", Number}, {"gas", Gas}}, Sensor.Temperature);
        // The device's millivolts are scaled to volts; for example, 1250 becomes 1.25.
        Add(SensorSignalFamily, {{"sensor", Number}, {"gas", Gas}}, Sensor.MilliVolts / 1000.0);
    }

    const std::string& FLine;
    const std::string FAddress;
    const TDeviceSnapshot& FDevice;
    TMetricSet& FInto;
};

}  // namespace

// The return after the switch covers a value outside the four enumerators.
const char* LineStateName(TLineState State)
{
    switch (State) {
    case TLineState::Closed: return "closed";
    case TLineState::Open: return "open";
    case TLineState::Lost: return "lost";
    case TLineState::Waiting: return "waiting";
    }
    return "closed";
}

// The flag is first turned into the component's text and then looked up; any text not in
// SensorStatuses maps to "unknown_error".
std::string_view SensorStatusName(uint8_t Flag)
{
    const std::string_view Text = SensorStateText(Flag);
    for (const TSensorStatusName& State : SensorStatuses)
        if (State.Text == Text)
            return State.Name;
    return "unknown_error";
}

void CollectLine(const TLineSnapshot& Line, const THostTime& Now, TMetricSet& Into)
{
    // The line's state set carries only the line label, with no address.
    for (const TLineState State : LineStates)
        Into.Add(LineStateFamily, {{"line", Line.Line}, {"state", LineStateName(State)}}, State == Line.State);
    // Each device pointer is dereferenced, so every entry of Devices must be non-null.
    for (const auto& Device : Line.Devices)
        TDeviceFamilies(Line.Line, *Device, Into).Collect(Now);
}

}  // namespace zelvo::metrics
