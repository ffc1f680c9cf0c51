/*
 * Prints --trace lines: the attached connection's frames go through FRecorder into FRing, whose
 * Appended event writes each new record to the error stream as one traffic-format line.
 */
#include "cli/trace_printer.h"

#include "modbus/connection.h"
#include "traffic/traffic_format.h"

namespace zelvo::cli {

TTracePrinter::TTracePrinter(std::ostream& Err) : FErr(Err)
{
    FPrinting = FRing.Appended.Add([this](const TTrafficRecord& Record) { FErr << TrafficLine(Record) << std::endl; });
}

void TTracePrinter::Attach(rezidiz::TModbusConnection& Connection)
{
    Connection.OnFrameRecord = [this](rezidiz::TModbusConnection* Sender, const rezidiz::TFrameRecord& Frame) {
        FRecorder.Record(Frame, Sender->TransmissionMode(), Sender->ConnectionMode());
    };
}

}  // namespace zelvo::cli
