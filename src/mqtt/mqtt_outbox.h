#pragma once
// TMqttOutbox: hands queued messages to the broker link one at a time, in
// order, each only after the broker acknowledged the one before (QoS 1). A
// message in flight when the link drops is sent again by libmosquitto after it
// reconnects; the outbox waits for that acknowledgement before it goes on, so
// nothing is lost or reordered across a broker restart. Main thread only:
// call Pump() whenever the link's wake-up fired or a message was queued.

#include "mqtt/mqtt_link.h"
#include "mqtt/publish_queue.h"

#include <cstdint>
#include <optional>

namespace zelvo::mqtt {

class TMqttOutbox {
public:
    TMqttOutbox(TMqttLink& Link, size_t Capacity);

    void Push(TOutgoingMessage Message);
    // Takes the acknowledgements and sends what may go now.
    void Pump();

    // Queued, not counting the one in flight.
    size_t Waiting() const { return FQueue.Size(); }
    bool Idle() const { return FQueue.Empty() && !FSending; }
    uint64_t Dropped() const { return FQueue.Dropped(); }
    uint64_t Delivered() const { return FDelivered; }

private:
    TMqttLink& FLink;
    TPublishQueue FQueue;
    // The message sent and not yet acknowledged, with its id; kept out of
    // the queue so that a full queue never drops it.
    std::optional<TOutgoingMessage> FSending;
    int FSendingId = 0;
    uint64_t FDelivered = 0;
};

}  // namespace zelvo::mqtt
