/*
 * Keeps traffic records in a deque that is trimmed only from the front and numbers each append
 * from FNextSequence. Since records leave oldest first and never from the middle, a sequence
 * number maps to a deque index by subtracting FirstSequence(). Clear empties the deque but keeps
 * the counter, so numbering goes on after it.
 */
#include "traffic/traffic_ring.h"

#include <algorithm>
#include <utility>

namespace zelvo {

TTrafficRing::TTrafficRing(size_t Capacity) : FCapacity(std::max<size_t>(Capacity, 1)) {}

void TTrafficRing::SetCapacity(size_t Value)
{
    FCapacity = std::max<size_t>(Value, 1);
    DropBeyond(FCapacity);
}

uint64_t TTrafficRing::Append(TTrafficRecord Record)
{
    Record.Sequence = FNextSequence++;
    // Trims to one below capacity before the push, so the deque never holds more than FCapacity
    // records, even while the listeners run.
    DropBeyond(FCapacity - 1);
    FRecords.push_back(std::move(Record));
    const uint64_t Sequence = FRecords.back().Sequence;
    Appended.Raise(FRecords.back());
    return Sequence;
}

void TTrafficRing::Clear()
{
    // A deque keeps its blocks after clear(); swapping gives them back.
    std::deque<TTrafficRecord>().swap(FRecords);
}

const TTrafficRecord* TTrafficRing::Find(uint64_t Sequence) const
{
    if (Sequence < FirstSequence() || Sequence >= FNextSequence)
        return nullptr;
    // With NextSequence 10 and 4 records kept, FirstSequence is 6, so sequence 7 sits at index 1.
    return &FRecords[static_cast<size_t>(Sequence - FirstSequence())];
}

TTrafficRecord* TTrafficRing::Find(uint64_t Sequence)
{
    return const_cast<TTrafficRecord*>(std::as_const(*this).Find(Sequence));
}

std::vector<TTrafficRecord> TTrafficRing::Last(size_t Count) const
{
    const size_t Taken = std::min(Count, FRecords.size());
    return std::vector<TTrafficRecord>(FRecords.end() - static_cast<std::ptrdiff_t>(Taken), FRecords.end());
}

void TTrafficRing::DropBeyond(size_t Count)
{
    while (FRecords.size() > Count)
        FRecords.pop_front();
}

}  // namespace zelvo
