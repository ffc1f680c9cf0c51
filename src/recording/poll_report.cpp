#include "recording/poll_report.h"

#include <cmath>
#include <cstdio>

namespace zelvo {

TPollLine PollLineOf(const TFreshnessJudge& Judge, bool Ok, const std::string& Status, const THostTime& At)
{
    TPollLine Line;
    Line.Time = At;
    Line.Ok = Ok;
    Line.Status = Status;
    Line.Link = Judge.Link();
    Line.Fresh = Judge.Data(At.Steady);
    if (const auto Age = Judge.DataAge(At))
        Line.DataAge = Age->count();
    return Line;
}

const char* LinkHealthName(TLinkHealth Link)
{
    switch (Link) {
    case lhOk: return "ok";
    case lhFailing: return "failing";
    case lhLost: return "lost";
    }
    return "lost";
}

const char* FreshnessName(TFreshness Fresh)
{
    switch (Fresh) {
    case fsUnknown: return "unknown";
    case fsLive: return "live";
    case fsStale: return "stale";
    case fsNoLink: return "no-link";
    }
    return "unknown";
}

nlohmann::ordered_json CountersJson(const TLinkCounts& Counts)
{
    return {{"requests", Counts.Requests},     {"normal", Counts.Normal},       {"timeouts", Counts.Timeouts},
            {"damaged", Counts.Damaged},       {"exceptions", Counts.Exceptions}, {"unmatched", Counts.Unmatched},
            {"writes", Counts.Writes}};
}

std::string CountersText(const TLinkCounts& Counts)
{
    return "requests " + std::to_string(Counts.Requests) + ", normal " + std::to_string(Counts.Normal) +
           ", timeouts " + std::to_string(Counts.Timeouts) + ", damaged " + std::to_string(Counts.Damaged) +
           ", exceptions " + std::to_string(Counts.Exceptions) + ", unmatched " + std::to_string(Counts.Unmatched) +
           ", writes " + std::to_string(Counts.Writes);
}

namespace {

// Seconds to the millisecond.
double Rounded(double Seconds)
{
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

std::string PollText(const TPollLine& Line, const std::string& TimeText, const TLinkCounts& Counts)
{
    char Age[32] = "-";
    if (Line.DataAge)
        std::snprintf(Age, sizeof Age, "%.1f s", *Line.DataAge);
    return TimeText + (Line.Ok ? " ok | " : " failed | ") + Line.Status + " | link " + LinkHealthName(Line.Link) +
           " | " + FreshnessName(Line.Fresh) + " | data age " + Age + " | " + CountersText(Counts);
}

}  // namespace zelvo
