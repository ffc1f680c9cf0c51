#pragma once
// TSessionSnapshot: the service snapshot of a live session. It follows the
// session's status texts and errors from the moment it is made, and builds
// the snapshot from the session's device, counters and freshness judge, and
// from the traffic recorder when the program has one.

#include "common/listener_list.h"
#include "recording/service_snapshot.h"
#include "recording/status_memory.h"

#include <string>
#include <vector>

namespace zelvo {

class TZelvoSession;
struct TLinkCounts;
class TFreshnessJudge;
struct THostTime;

class TSessionSnapshot {
public:
    TSessionSnapshot(TZelvoSession& Session, std::string ProgramName, std::string ProgramVersion);

    // An error the program caught and showed (a port that would not open).
    void NoteError(const std::string& Text) { FTexts.Error(Text); }
    void SetTraffic(const TSnapshotTrafficSource* Traffic) { FTraffic = Traffic; }

    nlohmann::ordered_json Snapshot() const;
    const TStatusMemory& Texts() const { return FTexts; }

private:
    TZelvoSession& FSession;
    std::string FProgramName;
    std::string FProgramVersion;
    const TSnapshotTrafficSource* FTraffic = nullptr;
    TStatusMemory FTexts;
    bool FImageRead = false;  // a good read of the whole image was decoded
    std::vector<TListenerHandle> FListeners;
};

// The counters with the requests per function code that were sent.
nlohmann::ordered_json SnapshotCountersJson(const TLinkCounts& Counts);
// state, link, text, lastGoodReadSecondsAgo, unchangedForSeconds,
// dataAgeSeconds, staleLimitSeconds, clockOffsetSeconds, clockText.
nlohmann::ordered_json SnapshotFreshnessJson(const TFreshnessJudge& Judge, const THostTime& Now);

}  // namespace zelvo
