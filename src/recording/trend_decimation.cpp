/*
 * Reduces one sensor's stored samples in a time window to at most one entry per pixel column.
 * DecimateTrend walks the samples between LowerBound(FromMs) and UpperBound(ToMs) once. It maps
 * each drawable reading's host time to a column, then either folds the reading into the newest
 * entry or starts a new one. Host times never fall in the store, so columns arrive in rising order
 * and only Result.back() needs checking. Markers and non-finite values raise a gap flag, which the
 * next reading records as BreakBefore or GapWithin.
 */
#include "recording/trend_decimation.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

std::vector<TTrendColumn> DecimateTrend(const TTrendStore& Store, int32_t Sensor, int64_t FromMs, int64_t ToMs,
                                        int32_t Columns)
{
    std::vector<TTrendColumn> Result;
    if (Columns <= 0 || ToMs <= FromMs || Sensor < 0 || Sensor >= SensorCount)
        return Result;
    const size_t Begin = Store.LowerBound(FromMs);
    const size_t End = Store.UpperBound(ToMs);
    if (Begin >= End)
        return Result;
    // There are never more entries than columns or than samples in the window.
    Result.reserve(std::min<size_t>(static_cast<size_t>(Columns), End - Begin));

    // The status a change is told against: that of the last reading before
    // the window, when there is one right before it.
    bool HavePreviousStatus = Begin > 0 && Store.Kind(Begin - 1) == tskReading;
    uint8_t PreviousStatus = HavePreviousStatus ? Store.Status(Begin - 1, Sensor) : 0;

    const int64_t Span = ToMs - FromMs;
    bool Gap = true;  // nothing joins the first column drawn to the left
    for (size_t Index = Begin; Index < End; ++Index) {
        const float Value = Store.Value(Index, Sensor);
        if (Store.Kind(Index) != tskReading || !std::isfinite(Value)) {
            Gap = true;
            continue;
        }
        const auto Column = static_cast<int32_t>(
            std::min<int64_t>((Store.HostTimeMs(Index) - FromMs) * Columns / Span, Columns - 1));
        const uint8_t Status = Store.Status(Index, Sensor);
        // Markers and NaN values never reach here, so a status is compared with the last drawn
        // reading, across any gap.
        const bool StatusChange = HavePreviousStatus && Status != PreviousStatus;
        HavePreviousStatus = true;
        PreviousStatus = Status;
        if (Result.empty() || Result.back().Column != Column) {
            TTrendColumn& Entry = Result.emplace_back();
            Entry.Column = Column;
            Entry.Min = Entry.Max = Entry.First = Entry.Last = Value;
            Entry.BreakBefore = Gap;
            Entry.StatusChange = StatusChange;
            Entry.Status = Status;
            Entry.LastIndex = Index;
        } else {
            TTrendColumn& Entry = Result.back();
            Entry.Min = std::min(Entry.Min, Value);
            Entry.Max = std::max(Entry.Max, Value);
            Entry.Last = Value;
            Entry.GapWithin = Entry.GapWithin || Gap;
            Entry.StatusChange = Entry.StatusChange || StatusChange;
            Entry.Status = Status;
            Entry.LastIndex = Index;
        }
        Gap = false;
    }
    return Result;
}

}  // namespace zelvo
