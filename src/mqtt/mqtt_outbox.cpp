/*
 * Sends queued messages over the link one at a time. A message moves from the queue to FSending
 * once the link accepts it, and the next one goes only after the broker has acknowledged that
 * message's id.
 */
#include "mqtt/mqtt_outbox.h"

#include <algorithm>

namespace zelvo::mqtt {

TMqttOutbox::TMqttOutbox(TMqttLink& Link, size_t Capacity) : FLink(Link), FQueue(Capacity) {}

void TMqttOutbox::Push(TOutgoingMessage Message)
{
    FQueue.Push(std::move(Message));
    Pump();
}

void TMqttOutbox::Pump()
{
    const std::vector<int> Acknowledged = FLink.TakeAcknowledged();
    // Acknowledgements for any other id are taken and discarded.
    if (FSending && std::find(Acknowledged.begin(), Acknowledged.end(), FSendingId) != Acknowledged.end()) {
        FSending.reset();
        ++FDelivered;
    }
    if (FSending || FQueue.Empty() || !FLink.Connected())
        return;
    const std::optional<int> Id = FLink.Publish(FQueue.Front().Topic, FQueue.Front().Payload, FQueue.Front().Retain);
    if (!Id)
        return;  // the link dropped meanwhile; try again after it is back
    FSending = FQueue.Front();
    FSendingId = *Id;
    FQueue.Pop();
}

}  // namespace zelvo::mqtt
