/*
 * Maps each journal kind to the text stored in the column kind, and maps that text back by trying
 * every kind in JournalKinds in turn.
 */
#include "store/journal_event.h"

namespace zelvo {

const char* JournalKindName(TJournalKind Kind)
{
    switch (Kind) {
    case TJournalKind::Relay: return "relay";
    case TJournalKind::Sensor: return "sensor";
    case TJournalKind::Freshness: return "freshness";
    case TJournalKind::Restart: return "restart";
    case TJournalKind::Clock: return "clock";
    case TJournalKind::Link: return "link";
    case TJournalKind::Settings: return "settings";
    case TJournalKind::BumpTest: return "bump-test";
    case TJournalKind::Calibration: return "calibration";
    }
    // Reached only for a value outside the enum. The empty name it returns matches no kind in
    // JournalKindOf.
    return "";
}

std::optional<TJournalKind> JournalKindOf(std::string_view Name)
{
    for (const TJournalKind Kind : JournalKinds)
        if (Name == JournalKindName(Kind))
            return Kind;
    return std::nullopt;
}

}  // namespace zelvo
