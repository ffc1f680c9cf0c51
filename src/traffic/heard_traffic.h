#pragma once
// THeardTraffic: what a connection in monitor mode hears, as traffic records.
// Each read's frame record, stamped by the link's worker when the read ended,
// goes through a recorder (a heard reply is paired with the heard request
// before it) into a bounded ring; consumers listen to the ring. The viewer's
// listen-only mode runs the same recorder and ring inside its session; this
// is that path for a bare connection (the monitor command). Main thread only.

#include "traffic/traffic_recorder.h"
#include "traffic/traffic_ring.h"

#include <cstddef>

namespace rezidiz {
class TModbusConnection;
}

namespace zelvo {

class THeardTraffic {
public:
    // Puts the closed Connection in monitor mode and takes its frame records
    // until destroyed.
    explicit THeardTraffic(rezidiz::TModbusConnection& Connection,
                           size_t Capacity = TTrafficRing::DefaultCapacity);
    ~THeardTraffic();

    THeardTraffic(const THeardTraffic&) = delete;
    THeardTraffic& operator=(const THeardTraffic&) = delete;

    TTrafficRing& Ring() { return FRing; }
    const TTrafficRing& Ring() const { return FRing; }

private:
    rezidiz::TModbusConnection& FConnection;
    TTrafficRing FRing;
    TTrafficRecorder FRecorder{FRing};
};

}  // namespace zelvo
