#pragma once
// TTrafficRing: the bounded store of traffic records. It keeps the newest
// Capacity records (oldest dropped first), numbers them without gaps, and
// lets readers catch up from a sequence number, so a view can append what is
// new in batches. Listeners hear each record as it is appended. Main thread
// only.

#include "common/listener_list.h"
#include "traffic/traffic_record.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace zelvo {

class TTrafficRing {
public:
    static constexpr size_t DefaultCapacity = 10000;

    explicit TTrafficRing(size_t Capacity = DefaultCapacity);

    size_t Capacity() const { return FCapacity; }
    // At least 1; drops the oldest records beyond it at once.
    void SetCapacity(size_t Value);

    // Gives the record the next sequence number, keeps it, tells the
    // listeners. Returns the sequence number.
    uint64_t Append(TTrafficRecord Record);
    // Forgets every record; sequence numbers go on.
    void Clear();

    size_t Size() const { return FRecords.size(); }
    bool Empty() const { return FRecords.empty(); }
    // Index 0 is the oldest record kept.
    const TTrafficRecord& At(size_t Index) const { return FRecords[Index]; }
    // The record with this sequence number, or null when it is not kept.
    const TTrafficRecord* Find(uint64_t Sequence) const;
    TTrafficRecord* Find(uint64_t Sequence);
    // The number the next record will get.
    uint64_t NextSequence() const { return FNextSequence; }
    // The oldest kept record's number (NextSequence when empty).
    uint64_t FirstSequence() const { return FNextSequence - FRecords.size(); }

    // Copies of the newest Count records (fewer when fewer are kept), oldest first.
    std::vector<TTrafficRecord> Last(size_t Count) const;

    // Each record as it is appended.
    TListenerList<const TTrafficRecord&> Appended;

private:
    void DropBeyond(size_t Count);

    size_t FCapacity;
    std::deque<TTrafficRecord> FRecords;
    uint64_t FNextSequence = 0;
};

}  // namespace zelvo
