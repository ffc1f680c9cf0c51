/*
 * Turns poll reads and line events into stored readings and journal events. Each read yields a new
 * device observation, and JournalChanges compares it with the observation kept for that address in
 * FObservations. Rows and events go to the writer's queue. Pump later passes the writer's status
 * texts and progress to the listeners on the calling thread. An address's kept observation is
 * seeded on first use from the file's last reading, read through a separate query connection.
 */
#include "store/store_recorder.h"

#include "session/poll_service.h"
#include "store/store.h"
#include "store/stored_reading.h"

namespace zelvo {

namespace {

// The reads' own lateness (a poll interval and the clock's 2 s) is no jump.
constexpr std::chrono::seconds ClockJumpMargin{60};

}  // namespace

TStoreRecorder::TStoreRecorder(TPollService& Service, const std::string& Path, TStoreWriterOptions Options)
    : FService(Service), FWriter(std::make_unique<TStoreWriter>(Path, std::move(Options)))
{
    FListeners.push_back(FService.Read.Add([this](const TPollRead& Read) { this->Read(Read); }));
    FListeners.push_back(FService.Line.Add([this](const TLineEvent& Event) { Line(Event); }));
}

TStoreRecorder::~TStoreRecorder() = default;

TDeviceObservation& TStoreRecorder::Observation(uint8_t Address)
{
    auto Found = FObservations.find(Address);
    if (Found != FObservations.end())
        return Found->second;
    TDeviceObservation Seed;
    // What the file last knew of the device; the clock is judged afresh.
    try {
        // A query connection is opened just for this lookup, on the writer's file.
        if (const auto Last = TStore(FWriter->Path()).LastReading(Address)) {
            TDeviceObservation::TData Data;
            Data.Relays = Last->Relays;
            for (size_t i = 0; i < Data.Status.size(); ++i)
                Data.Status[i] = Last->Sensors[i].Status;
            Data.ReadCounter = Last->ReadCounter;
            Seed.Data = Data;
            Seed.HostMs = Last->HostMs;
        }
    } catch (const EStoreError&) {
        // The writer reports what is wrong with the file.
    }
    return FObservations.emplace(Address, Seed).first->second;
}

void TStoreRecorder::Journal(uint8_t Address, const TDeviceObservation& After)
{
    TDeviceObservation& Before = Observation(Address);
    TJournalRules Rules;
    // With a 2.5 s poll interval, ceil gives 3 s and the limit is 63 s.
    Rules.ClockJumpLimit = ClockJumpMargin + std::chrono::ceil<std::chrono::seconds>(FService.Interval());
    for (TJournalEvent& Event : JournalChanges(Address, Before, After, Rules))
        Add(std::move(Event));
    // The new observation becomes the base that the next read of this address is compared with.
    Before = After;
}

void TStoreRecorder::Read(const TPollRead& Read)
{
    const THostTime& At = Read.Outcome.Finished;
    const int64_t HostMs = UnixMsOf(At);
    // A failed read has no reading, but it still updates the observation and may journal changes
    // such as freshness.
    const TZelvoReading* Reading = Read.Reading ? &*Read.Reading : nullptr;
    const TDeviceObservation& Before = Observation(Read.Address);
    const TDeviceObservation After =
        Observe(Before, Reading, Read.Figures.Freshness.State(At.Steady), HostMs, At.Wall);
    // The row first: an event refers to a reading that is already there.
    if (Reading)
        FWriter->Add(StoredReadingOf(*Reading, HostMs));
    Journal(Read.Address, After);
}

void TStoreRecorder::Line(const TLineEvent& Event)
{
    const int64_t HostMs = UnixMsOf(Event.At);
    // Not every line event becomes a journal entry; LineJournalEvent decides.
    if (auto Line = LineJournalEvent(Event, HostMs))
        Add(std::move(*Line));
    // A closed or lost line takes every address's freshness with it.
    for (const uint8_t Address : FService.Addresses()) {
        // Each address is observed with no reading, so a freshness change caused by the line is
        // journaled now rather than at the address's next read.
        const TDeviceObservation& Before = Observation(Address);
        const TFreshness Fresh = FService.Figures(Address).Freshness.State(Event.At.Steady);
        Journal(Address, Observe(Before, nullptr, Fresh, HostMs, Event.At.Wall));
    }
}

void TStoreRecorder::RecordSettings(const std::string& Text)
{
    std::optional<TJournalEvent> Last;
    try {
        // The comparison is made against the file, not memory, so a restart with unchanged
        // settings adds no event. An unreadable file counts as having no earlier settings.
        Last = TStore(FWriter->Path()).LastEvent(TJournalKind::Settings);
    } catch (const EStoreError&) {
    }
    if (Last && Last->Detail == Text)
        return;
    TJournalEvent Event;
    Event.TimeMs = UnixMsOf(std::chrono::system_clock::now());
    Event.Kind = TJournalKind::Settings;
    Event.State = "changed";
    Event.Detail = Text;
    Add(std::move(Event));
}

void TStoreRecorder::Add(TJournalEvent Event)
{
    // Listeners see the event before it is queued for storage, so its id from the file is not yet
    // known to them.
    Journaled.Raise(Event);
    FWriter->Add(std::move(Event));
}

void TStoreRecorder::Pump()
{
    for (const std::string& Text : FWriter->TakeStatusTexts())
        StatusChanged.Raise(Text);
    const TStoreFigures Now = FWriter->Figures();
    // Stored is raised only when StoredThrough has moved since the last Pump.
    if (Now.StoredThrough != FReported) {
        FReported = Now.StoredThrough;
        Stored.Raise(Now);
    }
}

}  // namespace zelvo
