#pragma once
// The parts of TModbusConnection that only the link itself touches: the lock
// over the timing values, the worker's priority and its way to the main
// thread. Kept out of connection.h so that code using a connection does not
// compile the delivery machinery.

#include "modbus/connection.h"
#include "modbus/delivery_channel.h"
#include "modbus/reader_writer_lock_p.h"
#include "modbus/thread_priority.h"

namespace rezidiz {

struct TModbusConnection::TInternals {
    // Guards the timing values the worker reads while the main thread may
    // change them.
    TReaderWriterLock Lock;
    TThreadPriorityControl ThreadPriority{tpNormal};
    // The worker's way to the main thread; the connection keeps these
    // internals until its worker has ended.
    TDeliveryChannel InternalWindow;
};

}  // namespace rezidiz
