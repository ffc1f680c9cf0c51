#pragma once
// TStoreRecorder: the store as a sink of a poll service. Every good read of
// an address's image becomes a row of the readings history; the journal gets
// what changed between an address's reads (relays, sensor statuses,
// freshness, restarts, clock jumps: store/journal_changes.h) and the line's
// events. The first read of an address is compared with its last reading in
// the file, so that a change while nobody polled is journaled too. Writing
// happens on the store writer's thread: a read never waits for the disk.
//
// Main thread only, except Wake (Options.Writer.Wake), which the writer
// calls from its thread when it has news; the owner then calls Pump, which
// raises StatusChanged and Stored on the main thread.

#include "common/listener_list.h"
#include "store/journal_changes.h"
#include "store/store_writer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zelvo {

class TPollService;
struct TPollRead;
struct TLineEvent;

class TStoreRecorder {
public:
    // Opens Path for writing (created when missing); raises EStoreError.
    TStoreRecorder(TPollService& Service, const std::string& Path, TStoreWriterOptions Options = {});
    // Stores what is queued, as the writer does.
    ~TStoreRecorder();

    TStoreRecorder(const TStoreRecorder&) = delete;
    TStoreRecorder& operator=(const TStoreRecorder&) = delete;

    const std::string& Path() const { return FWriter->Path(); }
    TStoreFigures Figures() const { return FWriter->Figures(); }
    TStoreWriter& Writer() { return *FWriter; }

    // The settings in use, as a text; journaled when they differ from the
    // last settings the file recorded.
    void RecordSettings(const std::string& Text);

    // Raises what the writer has done since the last call.
    void Pump();

    // "Storing stopped: ...", "Storing again in ...".
    TListenerList<const std::string&> StatusChanged;
    // More was committed: the figures now.
    TListenerList<const TStoreFigures&> Stored;
    // Each journal event as it is handed to the writer (before it is stored).
    TListenerList<const TJournalEvent&> Journaled;

private:
    void Read(const TPollRead& Read);
    void Line(const TLineEvent& Event);
    void Journal(uint8_t Address, const TDeviceObservation& After);
    TDeviceObservation& Observation(uint8_t Address);
    void Add(TJournalEvent Event);

    TPollService& FService;
    std::unique_ptr<TStoreWriter> FWriter;
    std::map<uint8_t, TDeviceObservation> FObservations;
    uint64_t FReported = 0;  // StoredThrough last raised
    std::vector<TListenerHandle> FListeners;
};

}  // namespace zelvo
