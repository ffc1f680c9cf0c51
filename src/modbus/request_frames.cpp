/*
 * Holds the argument checks and PDU writers that the client and broadcast writes share. NewRequest
 * creates the transaction and has the connection write the header and error check around a PDU
 * callback, so the framing stays the connection's business.
 */
#include "modbus/request_frames_p.h"

#include "modbus/bits.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/function_codes.h"

namespace rezidiz {

namespace {

constexpr uint32_t LastAddress = 0xFFFF;

bool SpanFits(uint16_t Start, size_t Count)
{
    // Widened to 64 bits so the sum cannot wrap. Start 65530 with Count 6 ends at 65535 and fits,
    // while Count 7 reaches 65536 and fails.
    return uint64_t(Start) + Count - 1 <= LastAddress;
}

}  // namespace

void CheckRegisterSpan(uint16_t Start, size_t Count, int32_t MaxCount)
{
    // The count is checked first, so Count 0 reports the count message, and the span test never
    // sees Count - 1 underflow.
    if (Count < 1 || Count > size_t(MaxCount))
        RaiseError(msg::InvalidRegisterCount, MaxCount);
    if (!SpanFits(Start, Count))
        RaiseError(msg::InvalidStartRegister, Start);
}

void CheckBitSpan(uint16_t Start, size_t Count, int32_t MaxCount)
{
    if (Count < 1 || Count > size_t(MaxCount))
        RaiseError(msg::InvalidBitCount, MaxCount);
    if (!SpanFits(Start, Count))
        RaiseError(msg::InvalidStartBit, Start);
}

void PutSingleCoilWrite(TModbusBuffer& Buffer, uint16_t BitAddr, bool BitValue)
{
    Buffer.PutByte(fnWriteSingleCoil);
    Buffer.PutWordHiLo(BitAddr);
    // The value field holds one of two fixed words, not a plain 0 or 1.
    Buffer.PutWordHiLo(BitValue ? CoilOn : CoilOff);
}

void PutSingleRegisterWrite(TModbusBuffer& Buffer, uint16_t RegAddr, uint16_t RegValue)
{
    Buffer.PutByte(fnWriteSingleRegister);
    Buffer.PutWordHiLo(RegAddr);
    Buffer.PutWordHiLo(RegValue);
}

// The callers have checked the counts, so they fit the 16-bit and 8-bit fields.
void PutMultipleCoilsWrite(TModbusBuffer& Buffer, uint16_t StartBit, const TBitValues& BitValues)
{
    const auto count = static_cast<int32_t>(BitValues.size());
    Buffer.PutByte(fnWriteMultipleCoils);
    Buffer.PutWordHiLo(StartBit);
    Buffer.PutWordHiLo(static_cast<uint16_t>(count));
    // The quantity goes in a word field, then the byte count of the bits that PackBits appends.
    Buffer.PutByte(static_cast<uint8_t>(BitCountToByteCount(count)));
    PackBits(BitValues, Buffer);
}

void PutMultipleRegistersWrite(TModbusBuffer& Buffer, uint16_t StartReg, const TRegValues& RegValues)
{
    Buffer.PutByte(fnWriteMultipleRegisters);
    Buffer.PutWordHiLo(StartReg);
    Buffer.PutWordHiLo(static_cast<uint16_t>(RegValues.size()));
    // Two data bytes per register: 123 registers give 246, which still fits the byte field.
    Buffer.PutByte(static_cast<uint8_t>(2 * RegValues.size()));
    for (const uint16_t value : RegValues)
        Buffer.PutWordHiLo(value);
}

std::unique_ptr<TModbusTransaction> NewRequest(TModbusConnection& Connection, const TModbusClient* Client,
                                               void* UserData,
                                               const std::function<void(TModbusBuffer&)>& PutPdu)
{
    // Both buffers take the connection's MaxFrameSize, so any frame the connection allows fits.
    auto transaction = std::make_unique<TModbusTransaction>(static_cast<uint32_t>(Connection.MaxFrameSize()));
    const uint32_t id = Connection.GetNextUniqueID();
    // Info is reset first, so no field keeps a value from the default-built transaction beyond the
    // three set here.
    transaction->Info = TTransactionInfo{};
    transaction->Info.ID = id;
    transaction->Info.Address = Client ? Client->ServerAddress() : 0;
    transaction->Info.UserData = UserData;

    TModbusBuffer& query = transaction->QueryBuffer();
    // The order gives the frame layout: header, then the PDU from the caller, then the error check
    // at the end.
    Connection.EmitHeader(Client, query);
    PutPdu(query);
    Connection.EmitErrorCheck(query);
    return transaction;
}

}  // namespace rezidiz
