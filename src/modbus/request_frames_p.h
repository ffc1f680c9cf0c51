#pragma once
// Building request transactions: the argument checks and request PDUs that the
// client and the connection's broadcast writes share, and the common steps
// that wrap a PDU into a queued-ready transaction.

#include "modbus/buffer.h"
#include "modbus/transaction.h"
#include "modbus/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace rezidiz {

class TModbusClient;
class TModbusConnection;

// Count must lie in 1..MaxCount ("Register count must be between 1 and %d"),
// then Start + Count - 1 within 65535 ("Starting register index is invalid (%d)").
void CheckRegisterSpan(uint16_t Start, size_t Count, int32_t MaxCount);
// The same for coils and discrete inputs, with the discrete i/o messages.
void CheckBitSpan(uint16_t Start, size_t Count, int32_t MaxCount);

// Request PDUs of the writes a broadcast can carry: function code and data.
void PutSingleCoilWrite(TModbusBuffer& Buffer, uint16_t BitAddr, bool BitValue);
void PutSingleRegisterWrite(TModbusBuffer& Buffer, uint16_t RegAddr, uint16_t RegValue);
void PutMultipleCoilsWrite(TModbusBuffer& Buffer, uint16_t StartBit, const TBitValues& BitValues);
void PutMultipleRegistersWrite(TModbusBuffer& Buffer, uint16_t StartReg, const TRegValues& RegValues);

// A new request on Connection, ready to be queued: buffers of the connection's
// MaxFrameSize, a fresh ID, Info cleared and then addressed to Client's server
// (a null Client: address 0, a broadcast) with UserData; the query frame is the
// address byte, what PutPdu writes, and the error check.
std::unique_ptr<TModbusTransaction> NewRequest(TModbusConnection& Connection, const TModbusClient* Client,
                                               void* UserData,
                                               const std::function<void(TModbusBuffer&)>& PutPdu);

}  // namespace rezidiz
