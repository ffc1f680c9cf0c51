#include "session/freshness_judge.h"

#include <cmath>

namespace zelvo {

namespace {

constexpr double SecondsPerDay = 86400.0;

}  // namespace

void TFreshnessJudge::ImageRead(TDateTime DataSetTime, int32_t ReadCounter, const THostTime& At)
{
    const bool First = !FLastGoodRead;
    const bool Changed = DataSetTime != 0 ? DataSetTime != FDataSetTime : ReadCounter != FReadCounter;
    if (First || Changed) {
        FChangedAt = At.Steady;
        if (DataSetTime != 0)
            FClockOffset = TSeconds((DataSetTime - At.Wall) * SecondsPerDay);
        else
            FClockOffset.reset();
    }
    FDataSetTime = DataSetTime;
    FReadCounter = ReadCounter;
    FLastGoodRead = At.Steady;
    FFailures = 0;
    FLinkOpen = true;
}

void TFreshnessJudge::ReadAnswered(const THostTime&)
{
    FFailures = 0;
}

void TFreshnessJudge::ReadFailed(const THostTime&)
{
    ++FFailures;
}

void TFreshnessJudge::LinkOpened()
{
    FLinkOpen = true;
    FFailures = 0;
}

void TFreshnessJudge::LinkClosed()
{
    FLinkOpen = false;
}

void TFreshnessJudge::Reset()
{
    const auto Limit = FStaleLimit;
    *this = TFreshnessJudge();
    FStaleLimit = Limit;
}

TLinkHealth TFreshnessJudge::Link() const
{
    if (!FLinkOpen || FFailures >= LostAfterFailures)
        return lhLost;
    return FFailures > 0 ? lhFailing : lhOk;
}

TFreshness TFreshnessJudge::Data(std::chrono::steady_clock::time_point Now) const
{
    if (!FLastGoodRead)
        return fsUnknown;
    return Now - FChangedAt > FStaleLimit ? fsStale : fsLive;
}

TFreshness TFreshnessJudge::State(std::chrono::steady_clock::time_point Now) const
{
    return Link() == lhLost ? fsNoLink : Data(Now);
}

std::optional<TFreshnessJudge::TSeconds> TFreshnessJudge::SinceLastGoodRead(
    std::chrono::steady_clock::time_point Now) const
{
    if (!FLastGoodRead)
        return std::nullopt;
    return TSeconds(Now - *FLastGoodRead);
}

std::optional<TFreshnessJudge::TSeconds> TFreshnessJudge::UnchangedFor(std::chrono::steady_clock::time_point Now) const
{
    if (!FLastGoodRead)
        return std::nullopt;
    return TSeconds(Now - FChangedAt);
}

std::optional<TFreshnessJudge::TSeconds> TFreshnessJudge::DataAge(const THostTime& Now) const
{
    if (!FLastGoodRead || FDataSetTime == 0)
        return std::nullopt;
    return TSeconds((Now.Wall - FDataSetTime) * SecondsPerDay);
}

std::optional<TFreshnessJudge::TSeconds> TFreshnessJudge::ClockOffset() const
{
    if (!FClockOffset || std::abs(FClockOffset->count()) <= double(ClockOffsetShown.count()))
        return std::nullopt;
    return FClockOffset;
}

std::string TFreshnessJudge::StateText(std::chrono::steady_clock::time_point Now) const
{
    switch (State(Now)) {
    case fsUnknown:
        return "No data yet";
    case fsLive:
        return "Live";
    case fsStale:
        return "Device data unchanged for " + DurationText(*UnchangedFor(Now));
    case fsNoLink:
        break;
    }
    if (const auto Since = SinceLastGoodRead(Now))
        return "No link, last good read " + DurationText(*Since) + " ago";
    return "No link";
}

std::string TFreshnessJudge::ClockText() const
{
    const auto Offset = ClockOffset();
    if (!Offset)
        return {};
    return "device clock " + DurationText(TSeconds(std::abs(Offset->count()))) +
           (Offset->count() < 0 ? " behind" : " ahead");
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

const char* LinkHealthName(TLinkHealth Link)
{
    switch (Link) {
    case lhOk: return "ok";
    case lhFailing: return "failing";
    case lhLost: return "lost";
    }
    return "lost";
}

std::string DurationText(std::chrono::duration<double> Value)
{
    // To whole milliseconds first: times kept as fractions of a day come back
    // a hair short of the whole second they stand for (3 min as 2.99999 min).
    const double Seconds = std::max(0.0, std::round(Value.count() * 1000.0) / 1000.0);
    if (Seconds < 120)
        return std::to_string(int64_t(Seconds)) + " s";
    if (Seconds < 120 * 60)
        return std::to_string(int64_t(Seconds / 60)) + " min";
    if (Seconds < 48 * 3600)
        return std::to_string(int64_t(Seconds / 3600)) + " h";
    return std::to_string(int64_t(Seconds / 86400)) + " d";
}

}  // namespace zelvo
