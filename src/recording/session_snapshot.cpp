/*
 * Follows a live session and turns it into the service snapshot's JSON. The constructor subscribes
 * to the session's status texts, the poll service's line events and its reads. From them it keeps
 * the newest good reading of each address and the last status and error texts. Snapshot() fills a
 * TSnapshotInput: the first polled address's section goes at the top, and with two or more
 * addresses every address also gets an entry in "devices". ServiceSnapshot then builds the JSON.
 * Traffic rows come from the source given to SetTraffic, or else from an adapter over the
 * session's ring that lives only for that call.
 */
#include "recording/session_snapshot.h"

#include "device/state_report.h"
#include "device/zelvo_modbus.h"
#include "session/freshness_judge.h"
#include "session/link_counters.h"
#include "session/poll_service.h"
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
        // Keys[Column] names Fields[Column], so this list must follow the column order of
        // TTrafficFields and hold exactly tcCount names.
        static constexpr const char* Keys[tcCount] = {"time",    "direction",      "address", "function",
                                                      "data",    "length",         "responseTimeMs", "retry",
                                                      "outcome", "mbap",           "raw"};
        std::vector<TJson> Rows;
        for (const TTrafficRecord& Record : FRing.Last(Count)) {
            const TTrafficFields Fields = TrafficFields(Record);
            // ordered_json keeps insertion order, so "sequence" leads every row ahead of the
            // columns.
            TJson Row = {{"sequence", Record.Sequence}};
            for (size_t Column = 0; Column < tcCount; ++Column)
                Row[Keys[Column]] = Fields[Column];
            Rows.push_back(std::move(Row));
        }
        return Rows;
    }

private:
    // A reference only: in Snapshot the adapter is a local that is used and dropped before the
    // ring could go away.
    const TTrafficRing& FRing;
};

// Seconds to the millisecond, or null.
TJson Seconds(const std::optional<std::chrono::duration<double>>& Value)
{
    if (!Value)
        return nullptr;
    // Rounds to whole milliseconds: 1.23456 s gives 1234.56, rounded to 1235, divided back to
    // 1.235.
    return std::round(Value->count() * 1000) / 1000;
}

}  // namespace

TSessionSnapshot::TSessionSnapshot(TPollService& Service, std::string ProgramName, std::string ProgramVersion)
    : FService(Service), FProgramName(std::move(ProgramName)), FProgramVersion(std::move(ProgramVersion))
{
    TZelvoSession& Session = Service.Session();
    // FTexts.Status also records outcome texts of failed transactions as the last error.
    FListeners.push_back(Session.StatusText.Add([this](const std::string& Text) { FTexts.Status(Text); }));
    FListeners.push_back(FService.Line.Add([this](const TLineEvent& Event) {
        // Only a lost line or a failed open counts, and only with a text, so an empty text never
        // wipes an earlier error.
        if ((Event.Kind == lkLost || Event.Kind == lkOpenFailed) && !Event.Text.empty())
            FTexts.Error(Event.Text);
    }));
    FListeners.push_back(FService.Read.Add([this](const TPollRead& Read) {
        // A read without a reading leaves the last good one in place; a good one replaces the
        // older entry for its address.
        if (Read.Reading)
            FReadings.insert_or_assign(Read.Address, *Read.Reading);
    }));
}

TJson TSessionSnapshot::Section(uint8_t Address, const THostTime& Now) const
{
    TJson Section = TJson::object();
    // An address with no good read yet gets null generation, reading and registers, but still has
    // counters and freshness.
    const auto Reading = FReadings.find(Address);
    if (Reading != FReadings.end()) {
        Section["generation"] = Reading->second.TypeName();
        Section["reading"] = StateJson(Reading->second);
        TJson Registers = TJson::array();
        for (const uint16_t Value : Reading->second.Registers)
            Registers.push_back(Value);
        Section["registers"] = std::move(Registers);
    } else {
        Section["generation"] = nullptr;
        Section["reading"] = nullptr;
        Section["registers"] = nullptr;
    }
    // Counters and freshness come from the service's figures for this address, whether or not a
    // reading exists.
    const TAddressFigures& Figures = FService.Figures(Address);
    Section["counters"] = SnapshotCountersJson(Figures.Counters.Counts());
    Section["freshness"] = SnapshotFreshnessJson(Figures.Freshness, Now);
    return Section;
}

TJson TSessionSnapshot::Snapshot() const
{
    TZelvoSession& Session = FService.Session();
    // One Now for every section, so the ages of all addresses are measured from the same moment.
    const THostTime Now = Session.Now();
    TSnapshotInput Input;
    Input.ProgramName = FProgramName;
    Input.ProgramVersion = FProgramVersion;
    Input.Device = &Session.Device();
    const std::vector<uint8_t>& Addresses = FService.Addresses();
    // With no addresses polled, the top-level fields of Input keep their defaults.
    if (!Addresses.empty()) {
        TJson First = Section(Addresses.front(), Now);
        // Before a good read the device model's (empty) image stands.
        Input.Generation = First["generation"];
        Input.Reading = First["reading"];
        Input.Registers = First["registers"];
        Input.Counters = First["counters"];
        Input.Freshness = First["freshness"];
    }
    // With a single address only the top-level fields are filled; with more, the first address
    // appears both at the top and in "devices".
    if (Addresses.size() > 1) {
        Input.Devices = TJson::array();
        for (const uint8_t Address : Addresses) {
            TJson Device = {{"address", Address}};
            // update merges the section's keys in after "address", so the address stays the first
            // key of each entry.
            Device.update(Section(Address, Now));
            Input.Devices.push_back(std::move(Device));
        }
    }
    // Without a source of the program's own, the session's traffic ring.
    const TRingTrafficSource SessionTraffic(Session.Traffic());
    // &SessionTraffic is valid only until this function returns; ServiceSnapshot uses Input before
    // then.
    Input.Traffic = FTraffic ? FTraffic : &SessionTraffic;
    Input.LastStatus = FTexts.LastStatus();
    Input.LastError = FTexts.LastError();
    return ServiceSnapshot(Input);
}

TJson SnapshotCountersJson(const TLinkCounts& Counts)
{
    TJson ByFunction = TJson::object();
    // Only function codes with requests appear, keyed by decimal text: 5 requests with code 3 give
    // "3": 5.
    for (size_t Code = 0; Code < Counts.RequestsByFunction.size(); ++Code)
        if (Counts.RequestsByFunction[Code] > 0)
            ByFunction[std::to_string(Code)] = Counts.RequestsByFunction[Code];
    return TJson{{"requests", Counts.Requests},     {"requestsByFunction", ByFunction},
                 {"normal", Counts.Normal},         {"timeouts", Counts.Timeouts},
                 {"damaged", Counts.Damaged},       {"exceptions", Counts.Exceptions},
                 {"unmatched", Counts.Unmatched},   {"writes", Counts.Writes},
                 {"gatewayPathUnavailable", Counts.GatewayPathUnavailable},
                 {"gatewayNoResponse", Counts.GatewayNoResponse},
                 {"late", Counts.Late}};
}

TJson SnapshotFreshnessJson(const TFreshnessJudge& Judge, const THostTime& Now)
{
    // ClockText is read once; an empty text becomes null in the JSON.
    const std::string Clock = Judge.ClockText();
    return TJson{{"state", FreshnessName(Judge.State(Now.Steady))},
                 {"link", LinkHealthName(Judge.Link())},
                 {"text", Judge.StateText(Now.Steady)},
                 {"lastGoodReadSecondsAgo", Seconds(Judge.SinceLastGoodRead(Now.Steady))},
                 {"unchangedForSeconds", Seconds(Judge.UnchangedFor(Now.Steady))},
                 {"dataAgeSeconds", Seconds(Judge.DataAge(Now))},
                 {"staleLimitSeconds", double(Judge.StaleLimit().count()) / 1000},
                 {"clockOffsetSeconds", Seconds(Judge.ClockOffset())},
                 {"clockText", Clock.empty() ? TJson(nullptr) : TJson(Clock)}};
}

}  // namespace zelvo
