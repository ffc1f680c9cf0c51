/*
 * Feeds a connection's frame records, heard in monitor mode, through the recorder into the ring,
 * and unhooks the callback when destroyed.
 */
#include "traffic/heard_traffic.h"

#include "modbus/connection.h"

namespace zelvo {

THeardTraffic::THeardTraffic(rezidiz::TModbusConnection& Connection, size_t Capacity)
    : FConnection(Connection), FRing(Capacity)
{
    FConnection.SetConnectionMode(rezidiz::cmMonitor);
    FConnection.OnFrameRecord = [this](rezidiz::TModbusConnection* Sender, const rezidiz::TFrameRecord& Frame) {
        FRecorder.Record(Frame, Sender->TransmissionMode(), rezidiz::cmMonitor);
    };
}

THeardTraffic::~THeardTraffic()
{
    // Cleared so the connection stops calling into this object once it is gone.
    FConnection.OnFrameRecord = nullptr;
}

}  // namespace zelvo
