#pragma once
// Decimation of one sensor's trend for drawing: the readings of a time window
// reduced to one entry per pixel column, keeping each column's lowest and
// highest reading, so that a spike survives any zoom level and a redraw costs
// the same whatever the window holds.

#include "recording/trend_store.h"

#include <cstdint>
#include <vector>

namespace zelvo {

struct TTrendColumn {
    int32_t Column = 0;  // 0 .. Columns - 1, left to right
    float Min = 0;
    float Max = 0;
    float First = 0;  // the column's first and last reading in time, where
    float Last = 0;   // the line comes in and leaves
    // A failed or stale read, a stop, or a reading that is not a number lies
    // between this column's first reading and the reading before it (or this
    // is the first column drawn): the line must not join them.
    bool BreakBefore = false;
    // Such a gap lies between two readings inside this column.
    bool GapWithin = false;
    // A reading in this column has another sensor status than the reading
    // before it.
    bool StatusChange = false;
    uint8_t Status = 0;  // the status of the column's last reading
    size_t LastIndex = 0;  // the store index of that reading
};

// The readings of Sensor with host times in [FromMs, ToMs], spread over
// Columns columns of equal time; columns without a reading are left out.
// Empty for an empty window, no columns or a sensor outside 0..7.
std::vector<TTrendColumn> DecimateTrend(const TTrendStore& Store, int32_t Sensor, int64_t FromMs, int64_t ToMs,
                                        int32_t Columns);

}  // namespace zelvo
