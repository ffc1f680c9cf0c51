#pragma once
// TSessionSnapshot: the service snapshot of a live session, a sink of its
// poll service. It follows the reads (the last reading of each address), the
// session's status texts and the line's errors from the moment it is made,
// and builds the snapshot from them, the link's settings, the service's
// figures of each address, and the traffic.

#include "common/listener_list.h"
#include "device/zelvo_reading.h"
#include "recording/service_snapshot.h"
#include "recording/status_memory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelvo {

class TPollService;
struct TLinkCounts;
class TFreshnessJudge;
struct THostTime;

class TSessionSnapshot {
public:
    TSessionSnapshot(TPollService& Service, std::string ProgramName, std::string ProgramVersion);

    // An error the program caught and showed (a port that would not open).
    void NoteError(const std::string& Text) { FTexts.Error(Text); }
    void SetTraffic(const TSnapshotTrafficSource* Traffic) { FTraffic = Traffic; }

    // The first (or only) address polled at the top; with several, each in
    // its own section of "devices".
    nlohmann::ordered_json Snapshot() const;
    const TStatusMemory& Texts() const { return FTexts; }

private:
    // Generation, reading, registers, counters and freshness of Address.
    nlohmann::ordered_json Section(uint8_t Address, const THostTime& Now) const;

    TPollService& FService;
    std::string FProgramName;
    std::string FProgramVersion;
    const TSnapshotTrafficSource* FTraffic = nullptr;
    TStatusMemory FTexts;
    std::map<uint8_t, TZelvoReading> FReadings;  // the last good one of each address
    std::vector<TListenerHandle> FListeners;
};

// The counters with the requests per function code that were sent.
nlohmann::ordered_json SnapshotCountersJson(const TLinkCounts& Counts);
// state, link, text, lastGoodReadSecondsAgo, unchangedForSeconds,
// dataAgeSeconds, staleLimitSeconds, clockOffsetSeconds, clockText.
nlohmann::ordered_json SnapshotFreshnessJson(const TFreshnessJudge& Judge, const THostTime& Now);

}  // namespace zelvo
