/*
 * Holds at most Capacity messages and drops and counts the oldest when a push finds the queue
 * full; a capacity of zero is refused.
 */
#include "mqtt/publish_queue.h"

#include <stdexcept>

namespace zelvo::mqtt {

TPublishQueue::TPublishQueue(size_t Capacity) : FCapacity(Capacity)
{
    if (Capacity == 0)
        throw std::invalid_argument("The queue must hold at least one message");
}

void TPublishQueue::Push(TOutgoingMessage Message)
{
    // For example, at capacity 2 holding A and B, pushing C leaves B and C and raises Dropped to
    // 1.
    if (FMessages.size() == FCapacity) {
        FMessages.pop_front();
        ++FDropped;
    }
    FMessages.push_back(std::move(Message));
}

}  // namespace zelvo::mqtt
