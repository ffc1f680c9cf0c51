// The bit functions of the client: coils and discrete inputs, function codes
// 1, 2, 5 and 15.

#include "modbus/client.h"

#include "modbus/bits.h"
#include "modbus/frame_reader_p.h"
#include "modbus/function_codes.h"
#include "modbus/request_frames_p.h"

namespace rezidiz {

namespace {

// Writes the common body of a bit read request: the function code, then the first address and the
// count as 16-bit words. Coils and discrete inputs differ only in the code.
void PutBitsRead(TModbusBuffer& Buffer, uint8_t Command, uint16_t StartBit, uint16_t BitCount)
{
    Buffer.PutByte(Command);
    Buffer.PutWordHiLo(StartBit);
    Buffer.PutWordHiLo(BitCount);
}

}  // namespace

uint32_t TModbusClient::ReadCoils(uint16_t StartBit, uint16_t BitCount, void* UserData)
{
    CheckConnected();
    // The span is checked against MaxReadBits before the request is built. The lambda captures the
    // arguments by reference, so it must not be kept past this call.
    CheckBitSpan(StartBit, BitCount, MaxReadBits);
    return QueueRequest(UserData,
                        [&](TModbusBuffer& Buffer) { PutBitsRead(Buffer, fnReadCoils, StartBit, BitCount); });
}

uint32_t TModbusClient::ReadDiscreteInputs(uint16_t StartBit, uint16_t BitCount, void* UserData)
{
    CheckConnected();
    CheckBitSpan(StartBit, BitCount, MaxReadBits);
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) {
        PutBitsRead(Buffer, fnReadDiscreteInputs, StartBit, BitCount);
    });
}

uint32_t TModbusClient::WriteSingleCoil(uint16_t BitAddr, bool BitValue, void* UserData)
{
    CheckConnected();
    // There is no span check, because a single coil address can be any 16-bit value.
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) { PutSingleCoilWrite(Buffer, BitAddr, BitValue); });
}

uint32_t TModbusClient::WriteMultipleCoils(uint16_t StartBit, const TBitValues& BitValues, void* UserData)
{
    CheckConnected();
    // The number of values is the bit count, and it is checked against MaxWriteCoils rather than
    // MaxReadBits.
    CheckBitSpan(StartBit, BitValues.size(), MaxWriteCoils);
    return QueueRequest(UserData,
                        [&](TModbusBuffer& Buffer) { PutMultipleCoilsWrite(Buffer, StartBit, BitValues); });
}

void TModbusClient::HandleBitsRead(TModbusTransaction& Transaction, uint8_t Command)
{
    // The start and count are read back from the sent query, so the event reports exactly what was
    // asked for.
    TFrameReader query = QueryReader(Transaction);
    const uint16_t startBit = query.Word();
    const uint16_t bitCount = query.Word();
    TBitValues values(bitCount, false);
    const bool passed = CheckReply(Transaction, [&](TFrameReader& Reply) {
        const uint8_t byteCount = Reply.Byte();
        // The reply's byte count must equal the bytes that bitCount bits need when packed eight to
        // a byte. For example, ten bits need two bytes.
        TFrameReader::Expect(byteCount == BitCountToByteCount(bitCount));
        Reply.Bits(values);
    });
    // A failed check may have left some values filled, so all of them are reset to false before
    // the event.
    if (!passed)
        values.assign(bitCount, false);
    // Only fnReadCoils goes to the coil event. Any other code goes to the discrete-input event.
    if (Command == fnReadCoils)
        DoCoilsRead(Transaction.Info, startBit, bitCount, values);
    else
        DoDiscreteInputsRead(Transaction.Info, startBit, bitCount, values);
}

void TModbusClient::HandleSingleCoilWrite(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint16_t bitAddr = query.Word();
    const uint16_t valueWord = query.Word();
    // The reply must echo the address and the value word, but the check's result is not used. The
    // event below fires either way, with the request's values.
    CheckReply(Transaction, [&](TFrameReader& Reply) {
        TFrameReader::Expect(Reply.Word() == bitAddr);
        TFrameReader::Expect(Reply.Word() == valueWord);
    });
    // Only the CoilOn word counts as on. Any other word is reported as off.
    DoSingleCoilWrite(Transaction.Info, bitAddr, valueWord == CoilOn);
}

void TModbusClient::HandleMultipleCoilsWrite(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint16_t startBit = query.Word();
    const uint16_t bitCount = query.Word();
    // Skips the request's byte count, which the packed bits follow.
    query.Byte();
    TBitValues values(bitCount, false);
    query.Bits(values);
    CheckReply(Transaction, [&](TFrameReader& Reply) {
        TFrameReader::Expect(Reply.Word() == startBit);
        TFrameReader::Expect(Reply.Word() == bitCount);
    });
    // The values reported are the ones sent, because the reply echoes only the start and the
    // count.
    DoMultipleCoilsWrite(Transaction.Info, startBit, bitCount, values);
}

}  // namespace rezidiz
