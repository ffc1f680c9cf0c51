#include "recording/session_snapshot.h"

#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "session/freshness_judge.h"
#include "session/link_counters.h"
#include "session/zelvo_session.h"
#include "traffic/traffic_format.h"
#include "traffic/traffic_ring.h"

#include <cmath>

namespace zelvo {

namespace {

using TJson = nlohmann::ordered_json;

// The session's own traffic ring, the rows as the traffic panel shows them.
class TRingTrafficSource : public TSnapshotTrafficSource {
public:
    explicit TRingTrafficSource(const TTrafficRing& Ring) : FRing(Ring) {}

    std::vector<TJson> LastRows(size_t Count) const override
    {
        static constexpr const char* Keys[tcCount] = {"time",           "direction", "address", "function", "data",
                                                      "length",         "responseTimeMs", "retry", "outcome", "raw"};
        std::vector<TJson> Rows;
        for (const TTrafficRecord& Record : FRing.Last(Count)) {
            const TTrafficFields Fields = TrafficFields(Record);
            TJson Row = {{"sequence", Record.Sequence}};
            for (size_t Column = 0; Column < tcCount; ++Column)
                Row[Keys[Column]] = Fields[Column];
            Rows.push_back(std::move(Row));
        }
        return Rows;
    }

private:
    const TTrafficRing& FRing;
};

const char* FreshnessText(TFreshness State)
{
    switch (State) {
    case fsLive: return "live";
    case fsStale: return "stale";
    case fsNoLink: return "no-link";
    default: return "unknown";
    }
}

const char* LinkText(TLinkHealth Link)
{
    switch (Link) {
    case lhOk: return "ok";
    case lhFailing: return "failing";
    default: return "lost";
    }
}

// Seconds to the millisecond, or null.
TJson Seconds(const std::optional<std::chrono::duration<double>>& Value)
{
    if (!Value)
        return nullptr;
    return std::round(Value->count() * 1000) / 1000;
}

}  // namespace

TSessionSnapshot::TSessionSnapshot(TZelvoSession& Session, std::string ProgramName, std::string ProgramVersion)
    : FSession(Session), FProgramName(std::move(ProgramName)), FProgramVersion(std::move(ProgramVersion))
{
    FListeners.push_back(FSession.StatusText.Add([this](const std::string& Text) { FTexts.Status(Text); }));
    FListeners.push_back(FSession.FatalThreadException.Add([this](const std::exception& E) { FTexts.Error(E.what()); }));
    FListeners.push_back(FSession.HoldingRegistersRead.Add(
        [this](const rezidiz::TTransactionInfo& Info, uint16_t, uint16_t RegCount, const rezidiz::TRegValues&) {
            if (RegCount == SensorRegisterCount && Info.Reply == rezidiz::srNormalReply)
                FImageRead = true;
        }));
}

TJson TSessionSnapshot::Snapshot() const
{
    TSnapshotInput Input;
    Input.ProgramName = FProgramName;
    Input.ProgramVersion = FProgramVersion;
    Input.Device = &FSession.Device();
    Input.Reading = FImageRead ? TJson(StateJson(FSession.Device())) : TJson(nullptr);
    Input.Counters = SnapshotCountersJson(FSession.Counters().Counts());
    Input.Freshness = SnapshotFreshnessJson(FSession.Freshness(), FSession.Now());
    // Without a source of the program's own, the session's traffic ring.
    const TRingTrafficSource SessionTraffic(FSession.Traffic());
    Input.Traffic = FTraffic ? FTraffic : &SessionTraffic;
    Input.LastStatus = FTexts.LastStatus();
    Input.LastError = FTexts.LastError();
    return ServiceSnapshot(Input);
}

TJson SnapshotCountersJson(const TLinkCounts& Counts)
{
    TJson ByFunction = TJson::object();
    for (size_t Code = 0; Code < Counts.RequestsByFunction.size(); ++Code)
        if (Counts.RequestsByFunction[Code] > 0)
            ByFunction[std::to_string(Code)] = Counts.RequestsByFunction[Code];
    return TJson{{"requests", Counts.Requests},     {"requestsByFunction", ByFunction},
                 {"normal", Counts.Normal},         {"timeouts", Counts.Timeouts},
                 {"damaged", Counts.Damaged},       {"exceptions", Counts.Exceptions},
                 {"unmatched", Counts.Unmatched},   {"writes", Counts.Writes}};
}

TJson SnapshotFreshnessJson(const TFreshnessJudge& Judge, const THostTime& Now)
{
    const std::string Clock = Judge.ClockText();
    return TJson{{"state", FreshnessText(Judge.State(Now.Steady))},
                 {"link", LinkText(Judge.Link())},
                 {"text", Judge.StateText(Now.Steady)},
                 {"lastGoodReadSecondsAgo", Seconds(Judge.SinceLastGoodRead(Now.Steady))},
                 {"unchangedForSeconds", Seconds(Judge.UnchangedFor(Now.Steady))},
                 {"dataAgeSeconds", Seconds(Judge.DataAge(Now))},
                 {"staleLimitSeconds", double(Judge.StaleLimit().count()) / 1000},
                 {"clockOffsetSeconds", Seconds(Judge.ClockOffset())},
                 {"clockText", Clock.empty() ? TJson(nullptr) : TJson(Clock)}};
}

}  // namespace zelvo
