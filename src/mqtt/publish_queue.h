#pragma once
// TPublishQueue: the readings waiting for the broker, oldest first. It holds
// at most Capacity messages; when a new one would not fit, the oldest is
// dropped and counted, so a long broker outage costs the oldest readings and
// never memory without bound.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace zelvo::mqtt {

struct TOutgoingMessage {
    std::string Topic;
    std::string Payload;
    bool Retain = false;
};

class TPublishQueue {
public:
    explicit TPublishQueue(size_t Capacity);

    void Push(TOutgoingMessage Message);
    bool Empty() const { return FMessages.empty(); }
    size_t Size() const { return FMessages.size(); }
    size_t Capacity() const { return FCapacity; }
    const TOutgoingMessage& Front() const { return FMessages.front(); }
    void Pop() { FMessages.pop_front(); }
    // Messages dropped because the queue was full.
    uint64_t Dropped() const { return FDropped; }

private:
    size_t FCapacity;
    std::deque<TOutgoingMessage> FMessages;
    uint64_t FDropped = 0;
};

}  // namespace zelvo::mqtt
