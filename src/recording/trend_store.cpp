/*
 * Keeps trend samples in a fixed-size ring made of parallel arrays, and Slot maps a logical index
 * (0 oldest) to a physical position. Add fills free slots until the store is full, then overwrites
 * the oldest and moves FFirst on. Add clamps host times so they never fall, which the binary
 * searches of LowerBound and UpperBound need; Nearest builds on LowerBound. Clear only resets the
 * indices, so the memory stays taken.
 */
#include "recording/trend_store.h"

#include <algorithm>
#include <stdexcept>

namespace zelvo {

TTrendStore::TTrendStore(size_t Capacity)
    : FCapacity(Capacity),
      FHostTimeMs(Capacity),
      FDeviceTime(Capacity),
      FKind(Capacity),
      FValues(Capacity * SensorCount),
      FStatus(Capacity * SensorCount)
{
    // Every array would be empty and Slot's wrap-around would be meaningless with no room.
    if (Capacity == 0)
        throw std::invalid_argument("A trend store needs room for at least one sample");
}

void TTrendStore::Add(const TTrendSample& Sample)
{
    size_t Target;
    if (FSize < FCapacity) {
        Target = Slot(FSize);
        ++FSize;
    } else {
        // Full ring, capacity 3, FFirst 0: the new sample goes to slot 0, FFirst becomes 1, and
        // logical index 2 maps back to slot 0.
        Target = FFirst;
        FFirst = Slot(1);
    }
    // FSize has already been raised, or the ring was full, so FSize - 2 is the previous newest
    // sample in both cases.
    const int64_t Newest = FSize > 1 ? HostTimeMs(FSize - 2) : Sample.HostTimeMs;
    FHostTimeMs[Target] = std::max(Sample.HostTimeMs, Newest);
    FDeviceTime[Target] = Sample.DeviceTime;
    FKind[Target] = Sample.Kind;
    for (int32_t s = 0; s < SensorCount; ++s) {
        // Sensor s owns the block starting at s * FCapacity.
        FValues[s * FCapacity + Target] = Sample.Values[s];
        FStatus[s * FCapacity + Target] = Sample.Status[s];
    }
    // Markers carry zero codes, so they must not overwrite the names the axes show.
    if (Sample.Kind == tskReading || Sample.Kind == tskStale) {
        FGas = Sample.Gas;
        FUnit = Sample.Unit;
    }
    ++FRevision;
}

void TTrendStore::Clear()
{
    FFirst = 0;
    FSize = 0;
    ++FRevision;
}

size_t TTrendStore::MemoryBytes() const
{
    return sizeof(*this) + FHostTimeMs.capacity() * sizeof(int64_t) + FDeviceTime.capacity() * sizeof(TDateTime) +
           FKind.capacity() * sizeof(TTrendSampleKind) + FValues.capacity() * sizeof(float) +
           FStatus.capacity() * sizeof(uint8_t);
}

TTrendSample TTrendStore::At(size_t Index) const
{
    TTrendSample Sample;
    const size_t At = Slot(Index);
    Sample.HostTimeMs = FHostTimeMs[At];
    Sample.DeviceTime = FDeviceTime[At];
    Sample.Kind = FKind[At];
    for (int32_t s = 0; s < SensorCount; ++s) {
        Sample.Values[s] = FValues[s * FCapacity + At];
        Sample.Status[s] = FStatus[s * FCapacity + At];
    }
    // Gas and unit are the newest reading's, not those of the sample at Index.
    Sample.Gas = FGas;
    Sample.Unit = FUnit;
    return Sample;
}

size_t TTrendStore::LowerBound(int64_t TimeMs) const
{
    size_t Low = 0, High = FSize;
    while (Low < High) {
        const size_t Middle = Low + (High - Low) / 2;
        if (HostTimeMs(Middle) < TimeMs)
            Low = Middle + 1;
        else
            High = Middle;
    }
    return Low;
}

size_t TTrendStore::UpperBound(int64_t TimeMs) const
{
    size_t Low = 0, High = FSize;
    while (Low < High) {
        const size_t Middle = Low + (High - Low) / 2;
        if (HostTimeMs(Middle) <= TimeMs)
            Low = Middle + 1;
        else
            High = Middle;
    }
    return Low;
}

size_t TTrendStore::Nearest(int64_t TimeMs) const
{
    if (FSize == 0)
        return 0;
    const size_t After = LowerBound(TimeMs);
    if (After == 0)
        return 0;
    if (After == FSize)
        return FSize - 1;
    // A tie goes to the earlier sample: samples at 1000 and 2000 with a query of 1500 give the one
    // at 1000.
    return TimeMs - HostTimeMs(After - 1) <= HostTimeMs(After) - TimeMs ? After - 1 : After;
}

}  // namespace zelvo
