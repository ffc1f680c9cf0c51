/*
 * Turns a finished poll read into a TPollLine and prints that line with the link counters, either
 * as an ordered JSON object or as one line of text. The outcome, link health, freshness and data
 * age all come from the address's freshness judge, asked at the moment the read finished.
 * PollReadJson builds on PollJson, adding the read's address and the decoded reading's fields. The
 * text form drops the gateway and late counts while they are zero, but the JSON always carries all
 * of them.
 */
#include "recording/poll_report.h"

#include "common/time_formats.h"
#include "device/state_report.h"

#include <cmath>
#include <cstdio>

namespace zelvo {

// The judge is asked at the read's own finishing time, not at the time of printing, so a line
// printed later still shows the state when the read ended.
TPollLine PollLineOf(const TPollRead& Read)
{
    const TFreshnessJudge& Judge = Read.Figures.Freshness;
    const THostTime& At = Read.Outcome.Finished;
    TPollLine Line;
    Line.Time = At;
    Line.Ok = Read.Outcome.Ok;
    Line.Status = Read.Outcome.Status;
    Line.Link = Judge.Link();
    // The state every front shows: data are live only while reads succeed.
    Line.Fresh = Judge.State(At.Steady);
    // DataAge stays unset when the judge has no age, which PollJson writes as null and PollText as
    // "-".
    if (const auto Age = Judge.DataAge(At))
        Line.DataAge = Age->count();
    return Line;
}

std::string PollTimeText(const TPollRead& Read)
{
    // Only the wall-clock half of the host time is shown; it goes through system_clock so that
    // IsoLocalTime can format it.
    return IsoLocalTime(DateTimeToSystemClock(Read.Outcome.Finished.Wall));
}

nlohmann::ordered_json CountersJson(const TLinkCounts& Counts)
{
    // Every counter goes in, zero or not, in this fixed order, so JSON readers always find the
    // same keys.
    return {{"requests", Counts.Requests},
            {"normal", Counts.Normal},
            {"timeouts", Counts.Timeouts},
            {"damaged", Counts.Damaged},
            {"exceptions", Counts.Exceptions},
            {"unmatched", Counts.Unmatched},
            {"writes", Counts.Writes},
            {"gatewayPathUnavailable", Counts.GatewayPathUnavailable},
            {"gatewayNoResponse", Counts.GatewayNoResponse},
            {"late", Counts.Late}};
}

std::string CountersText(const TLinkCounts& Counts)
{
    std::string Text = "requests " + std::to_string(Counts.Requests) + ", normal " + std::to_string(Counts.Normal) +
                       ", timeouts " + std::to_string(Counts.Timeouts) + ", damaged " + std::to_string(Counts.Damaged) +
                       ", exceptions " + std::to_string(Counts.Exceptions) +
                       ", unmatched " + std::to_string(Counts.Unmatched) + ", writes " + std::to_string(Counts.Writes);
    // Only a gateway or a late peer gives these: a plain serial line's text
    // stays as short as it was.
    if (Counts.GatewayPathUnavailable > 0 || Counts.GatewayNoResponse > 0)
        Text += ", gateway path unavailable " + std::to_string(Counts.GatewayPathUnavailable) +
                ", gateway no response " + std::to_string(Counts.GatewayNoResponse);
    // For example, Late 2 appends ", late 2"; with Late 0 nothing is added.
    if (Counts.Late > 0)
        Text += ", late " + std::to_string(Counts.Late);
    return Text;
}

namespace {

// Seconds to the millisecond.
double Rounded(double Seconds)
{
    // For example, 1.23456 s becomes 1234.56, rounds to 1235 and returns as 1.235.
    return std::round(Seconds * 1000) / 1000;
}

}  // namespace

nlohmann::ordered_json PollJson(const TPollLine& Line, const std::string& TimeText, const TLinkCounts& Counts)
{
    return {{"time", TimeText},
            {"ok", Line.Ok},
            {"status", Line.Status},
            {"link", LinkHealthName(Line.Link)},
            {"fresh", FreshnessName(Line.Fresh)},
            {"dataAge", Line.DataAge ? nlohmann::ordered_json(Rounded(*Line.DataAge)) : nlohmann::ordered_json(nullptr)},
            {"counters", CountersJson(Counts)}};
}

nlohmann::ordered_json PollReadJson(const TPollRead& Read)
{
    // update() overwrites existing keys, so a StateJson field with the same name as a poll field
    // replaces it; the state fields come after the address.
    nlohmann::ordered_json Json = PollJson(PollLineOf(Read), PollTimeText(Read), Read.Figures.Counters.Counts());
    Json["address"] = Read.Address;
    if (Read.Reading)
        Json.update(StateJson(*Read.Reading));
    return Json;
}

std::string PollText(const TPollLine& Line, const std::string& TimeText, const TLinkCounts& Counts)
{
    // Stays "-" without an age; with one, 1.234 s prints as "1.2 s".
    char Age[32] = "-";
    if (Line.DataAge)
        std::snprintf(Age, sizeof Age, "%.1f s", *Line.DataAge);
    return TimeText + (Line.Ok ? " ok | " : " failed | ") + Line.Status + " | link " + LinkHealthName(Line.Link) +
           " | " + FreshnessName(Line.Fresh) + " | data age " + Age + " | " + CountersText(Counts);
}

}  // namespace zelvo
