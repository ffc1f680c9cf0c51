/*
 * Keeps one device's read history and turns it into a freshness state, link health and display
 * text. The feed methods (ImageRead, ReadAnswered, ReadFailed, LinkOpened, LinkClosed) only update
 * fields. The queries compute their answer from those fields and the caller's Now. State puts a
 * closed or lost link, then failures, then no good read since opening, then not polling, ahead of
 * Data's live or stale verdict. StateText and StateWord go through State and TroubleText, and
 * DurationText formats every span.
 */
#include "session/freshness_judge.h"

#include <cmath>

namespace zelvo {

namespace {

// TDateTime differences are in days; multiplying by this gives seconds.
constexpr double SecondsPerDay = 86400.0;

}  // namespace

void TFreshnessJudge::ImageRead(TDateTime DataSetTime, int32_t ReadCounter, const THostTime& At)
{
    const bool First = !FLastGoodRead;
    // With a valid date the data-set time decides newness, otherwise the read counter: date 0 with
    // counter 41 after 40 counts as changed.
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
    // A good read clears the failure run and also shows the link open and answering since it
    // opened.
    FFailures = 0;
    FLastFailure.reset();
    FLinkOpen = true;
    FGoodSinceOpened = true;
}

void TFreshnessJudge::ReadAnswered(const THostTime&)
{
    FFailures = 0;
    FLastFailure.reset();
}

void TFreshnessJudge::ReadFailed(const THostTime&, std::optional<rezidiz::TServerReply> Reply)
{
    ++FFailures;
    // A failure without a reply kind is stored as none, which TroubleText shows as "No link".
    FLastFailure = Reply;
}

void TFreshnessJudge::LinkOpened()
{
    FLinkOpen = true;
    FFailures = 0;
    FLastFailure.reset();
    // What was read before is not what this opening reads.
    FGoodSinceOpened = false;
}

void TFreshnessJudge::LinkClosed()
{
    FLinkOpen = false;
}

void TFreshnessJudge::Reset()
{
    // Stale limit, address and polled flag are settings rather than history, so they survive the
    // reset.
    const auto Limit = FStaleLimit;
    const auto Address = FAddress;
    const bool Polled = FPolled;
    *this = TFreshnessJudge();
    FStaleLimit = Limit;
    FAddress = Address;
    FPolled = Polled;
}

TLinkHealth TFreshnessJudge::Link() const
{
    // With LostAfterFailures 3, one or two failures are failing and the third is lost; a closed
    // link is lost at once.
    if (!FLinkOpen || FFailures >= LostAfterFailures)
        return lhLost;
    return FFailures > 0 ? lhFailing : lhOk;
}

TFreshness TFreshnessJudge::Data(std::chrono::steady_clock::time_point Now) const
{
    if (!FLastGoodRead)
        return fsUnknown;
    // Measured from when the current data set was first seen, not from the last read: with the
    // default limit, a set repeated for more than 10 s is stale.
    return Now - FChangedAt > FStaleLimit ? fsStale : fsLive;
}

TFreshness TFreshnessJudge::State(std::chrono::steady_clock::time_point Now) const
{
    if (Link() == lhLost)
        return fsNoLink;
    if (FFailures > 0)
        return FLastGoodRead ? fsUnconfirmed : fsUnknown;
    // A link started anew has nothing of its own to show until a read
    // answers: the old data set standing still says nothing about now.
    if (!FLastGoodRead || !FGoodSinceOpened)
        return fsUnknown;
    if (!FPolled)
        return fsNotPolling;
    return Data(Now);
}

bool TFreshnessJudge::ValuesCurrent(std::chrono::steady_clock::time_point Now) const
{
    switch (State(Now)) {
    case fsLive:
    case fsStale:
        return true;
    case fsNotPolling:
        // fsNotPolling is only reached with a good read, so the dereference holds; a read 8 s ago
        // under a 10 s limit still counts as current.
        return Now - *FLastGoodRead <= FStaleLimit;
    default:
        return false;
    }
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
    // Offsets within ±60 s give nothing: -45 s is hidden, while -150 s is returned.
    if (!FClockOffset || std::abs(FClockOffset->count()) <= double(ClockOffsetShown.count()))
        return std::nullopt;
    return FClockOffset;
}

std::string TFreshnessJudge::TroubleText() const
{
    // A closed link, or failures without a reply kind, read as "No link".
    if (!FLinkOpen || !FLastFailure)
        return "No link";
    const std::string Address = FAddress ? std::to_string(*FAddress) : std::string("the device");
    switch (*FLastFailure) {
    case rezidiz::srNone:
        return "No reply from address " + Address;
    case rezidiz::srInvalidFrame:
        return "Damaged reply from address " + Address;
    case rezidiz::srUnexpectedReply:
        return "Reply from another device than address " + Address;
    case rezidiz::srUnmatchedReply:
        return "Reply from address " + Address + " does not match the request";
    case rezidiz::srExceptionReply:
        return "Exception reply from address " + Address;
    default:
        return "No link";
    }
}

std::string TFreshnessJudge::StateText(std::chrono::steady_clock::time_point Now) const
{
    const auto Since = SinceLastGoodRead(Now);
    const std::string LastGood = Since ? ", last good read " + DurationText(*Since) + " ago" : std::string();
    switch (State(Now)) {
    case fsUnknown:
        // Unknown with failures means no good read yet and failing reads, so the trouble is shown.
        if (FFailures > 0)
            return TroubleText();
        return "No data yet" + LastGood;
    case fsLive:
        return "Live";
    case fsStale:
        // fsStale implies a good read, so UnchangedFor has a value.
        return "Device data unchanged for " + DurationText(*UnchangedFor(Now));
    case fsNotPolling:
        // fsNotPolling implies a good read, so Since is set.
        return "Not polling \u2014 last read " + DurationText(*Since) + " ago";
    case fsNoLink:
    case fsUnconfirmed:
        break;
    }
    // fsNoLink and fsUnconfirmed end here: the trouble, followed by the last good read's age when
    // there was one.
    return TroubleText() + LastGood;
}

std::string TFreshnessJudge::StateWord(std::chrono::steady_clock::time_point Now) const
{
    switch (State(Now)) {
    case fsUnknown:
        return FFailures > 0 ? TroubleText() : "No data yet";
    case fsLive:
        return "Live";
    case fsStale:
        return "Stale";
    case fsNotPolling:
        return "Not polling";
    case fsNoLink:
    case fsUnconfirmed:
        break;
    }
    return TroubleText();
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
    case fsUnconfirmed: return "unconfirmed";
    case fsNotPolling: return "not-polling";
    }
    // A value outside the enum gets "unknown".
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
    // Each unit lasts up to twice the next one, and values are truncated: 119 s stays "119 s", 120
    // s is "2 min", and 179 s is still "2 min".
    if (Seconds < 120)
        return std::to_string(int64_t(Seconds)) + " s";
    if (Seconds < 120 * 60)
        return std::to_string(int64_t(Seconds / 60)) + " min";
    if (Seconds < 48 * 3600)
        return std::to_string(int64_t(Seconds / 3600)) + " h";
    return std::to_string(int64_t(Seconds / 86400)) + " d";
}

}  // namespace zelvo
