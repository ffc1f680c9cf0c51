/*
 * Tallies transactions into per-device link counts: requests and writes by Info.Retries, each
 * entry of Info.Outcomes by kind, and gateway exception codes apart from other exceptions. The
 * counts of several devices can be summed with +=.
 */
#include "session/link_counters.h"

#include "modbus/function_codes.h"

namespace zelvo {

bool TLinkCounters::IsWrite(uint8_t Command)
{
    using namespace rezidiz;
    switch (Command) {
    case fnWriteSingleCoil:
    case fnWriteSingleRegister:
    case fnWriteMultipleCoils:
    case fnWriteMultipleRegisters:
    case fnWriteFileRecord:
    case fnMaskWriteRegister:
    case fnReadWriteMultipleRegisters:
        return true;
    default:
        return false;
    }
}

void TLinkCounters::CountException(uint8_t Code)
{
    switch (Code) {
    case GatewayPathUnavailableCode: ++FCounts.GatewayPathUnavailable; break;
    case GatewayNoResponseCode: ++FCounts.GatewayNoResponse; break;
    default: ++FCounts.Exceptions; break;
    }
}

void TLinkCounters::Count(const rezidiz::TTransactionInfo& Info, uint8_t Command)
{
    // Requests grow by Info.Retries, in total and under the command's function code, and writes
    // likewise.
    FCounts.Requests += Info.Retries;
    FCounts.Late += Info.LateDropped;
    FCounts.RequestsByFunction[Command] += Info.Retries;
    if (IsWrite(Command))
        FCounts.Writes += Info.Retries;
    for (const rezidiz::TServerReply Outcome : Info.Outcomes) {
        switch (Outcome) {
        case rezidiz::srNone: ++FCounts.Timeouts; break;
        case rezidiz::srInvalidFrame: ++FCounts.Damaged; break;
        case rezidiz::srUnexpectedReply:
        case rezidiz::srUnmatchedReply: ++FCounts.Unmatched; break;
        // Only the transaction's one ExceptionCode is known, so every exception outcome in it
        // counts under that code.
        case rezidiz::srExceptionReply: CountException(Info.ExceptionCode); break;
        case rezidiz::srNormalReply: ++FCounts.Normal; break;
        }
    }
}

TLinkCounts& TLinkCounts::operator+=(const TLinkCounts& Other)
{
    Requests += Other.Requests;
    Normal += Other.Normal;
    Timeouts += Other.Timeouts;
    Damaged += Other.Damaged;
    Exceptions += Other.Exceptions;
    GatewayPathUnavailable += Other.GatewayPathUnavailable;
    GatewayNoResponse += Other.GatewayNoResponse;
    Unmatched += Other.Unmatched;
    Late += Other.Late;
    Writes += Other.Writes;
    // The per-function array is summed element by element over its whole length.
    for (size_t i = 0; i < RequestsByFunction.size(); ++i)
        RequestsByFunction[i] += Other.RequestsByFunction[i];
    return *this;
}

}  // namespace zelvo
