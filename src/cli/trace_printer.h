#pragma once
// TTracePrinter: --trace. Every frame sent and received on a client's
// connection, and every read that brought nothing, goes to a stream (the
// tool's standard error) as one line in the traffic panel's format.

#include "traffic/traffic_recorder.h"
#include "traffic/traffic_ring.h"

#include <ostream>

namespace rezidiz {
class TModbusConnection;
struct TTransactionInfo;
}  // namespace rezidiz

namespace zelvo::cli {

class TTracePrinter {
public:
    explicit TTracePrinter(std::ostream& Err);

    // Assigns the connection's OnFrameRecord.
    void Attach(rezidiz::TModbusConnection& Connection);
    // Call from the client's transaction-processed handler.
    void TransactionProcessed(const rezidiz::TTransactionInfo& Info) { FRecorder.TransactionProcessed(Info); }

private:
    std::ostream& FErr;
    // Only the lines in flight are kept: each is printed as it comes.
    TTrafficRing FRing{16};
    TTrafficRecorder FRecorder{FRing};
    TListenerHandle FPrinting;
};

}  // namespace zelvo::cli
