#pragma once
// TTrendStore: the course of the eight sensors' readings over time, in a ring
// of fixed size. All memory is taken when the store is made; once full, each
// new sample replaces the oldest. The default holds 24 hours at one read per
// second. Samples are laid out per field and per sensor, so that drawing one
// sensor touches only its own values.
// Host times never run backwards in the store: a sample older than the
// newest (the wall clock was set back) is kept at the newest one's time, so
// that searching by time stays valid.

#include "recording/trend_sample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo {

class TTrendStore {
public:
    static constexpr size_t DefaultCapacity = 86400;

    explicit TTrendStore(size_t Capacity = DefaultCapacity);

    void Add(const TTrendSample& Sample);
    void Clear();

    size_t Capacity() const { return FCapacity; }
    size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }
    // Counts every Add and Clear: a view redraws only when it changed.
    uint64_t Revision() const { return FRevision; }
    // The bytes the store holds, fixed from its making on.
    size_t MemoryBytes() const;

    // Index 0 is the oldest sample, Size() - 1 the newest.
    TTrendSample At(size_t Index) const;
    int64_t HostTimeMs(size_t Index) const { return FHostTimeMs[Slot(Index)]; }
    TTrendSampleKind Kind(size_t Index) const { return FKind[Slot(Index)]; }
    TDateTime DeviceTime(size_t Index) const { return FDeviceTime[Slot(Index)]; }
    float Value(size_t Index, int32_t Sensor) const { return FValues[Sensor * FCapacity + Slot(Index)]; }
    uint8_t Status(size_t Index, int32_t Sensor) const { return FStatus[Sensor * FCapacity + Slot(Index)]; }

    // The first sample at or after TimeMs; Size() when there is none.
    size_t LowerBound(int64_t TimeMs) const;
    // The first sample after TimeMs; Size() when there is none.
    size_t UpperBound(int64_t TimeMs) const;
    // The sample nearest to TimeMs; Size() when the store is empty.
    size_t Nearest(int64_t TimeMs) const;

    // Gas and unit codes of the newest reading (zero before the first).
    const std::array<uint8_t, SensorCount>& Gas() const { return FGas; }
    const std::array<uint8_t, SensorCount>& Unit() const { return FUnit; }

    // Storage position of Index: the ring's physical slot.
    size_t Slot(size_t Index) const
    {
        const size_t Physical = FFirst + Index;
        return Physical >= FCapacity ? Physical - FCapacity : Physical;
    }

private:
    size_t FCapacity;
    size_t FFirst = 0;  // slot of the oldest sample
    size_t FSize = 0;
    uint64_t FRevision = 0;
    std::vector<int64_t> FHostTimeMs;
    std::vector<TDateTime> FDeviceTime;
    std::vector<TTrendSampleKind> FKind;
    std::vector<float> FValues;    // sensor by sensor, Capacity values each
    std::vector<uint8_t> FStatus;  // the same layout
    std::array<uint8_t, SensorCount> FGas{};
    std::array<uint8_t, SensorCount> FUnit{};
};

}  // namespace zelvo
