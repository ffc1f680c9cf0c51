// The register functions of the client: function codes 3, 4, 6, 16, 22, 23.

#include "modbus/client.h"

#include "modbus/frame_reader_p.h"
#include "modbus/function_codes.h"
#include "modbus/request_frames_p.h"

#include <algorithm>

namespace rezidiz {

namespace {

// Writes the function code, start address and count. Holding and input reads differ only in the
// code.
void PutRegistersRead(TModbusBuffer& Buffer, uint8_t Command, uint16_t StartReg, uint16_t RegCount)
{
    Buffer.PutByte(Command);
    Buffer.PutWordHiLo(StartReg);
    Buffer.PutWordHiLo(RegCount);
}

// Reads the byte count of a register read reply and then the registers it
// announces into Values; the count must be exactly two bytes per register.
void ReadRegisters(TFrameReader& Reply, TRegValues& Values)
{
    // For example, ten registers need a byte count of 20. The caller sizes Values, and that size
    // sets both the expected count and how many words are read.
    const uint8_t byteCount = Reply.Byte();
    TFrameReader::Expect(byteCount == 2 * Values.size());
    for (uint16_t& value : Values)
        value = Reply.Word();
}

}  // namespace

uint32_t TModbusClient::ReadHoldingRegisters(uint16_t StartReg, uint16_t RegCount, void* UserData)
{
    CheckConnected();
    // The span is checked against MaxReadRegisters before the request is built. The lambda
    // captures the arguments by reference, so it must not be kept past this call.
    CheckRegisterSpan(StartReg, RegCount, MaxReadRegisters);
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) {
        PutRegistersRead(Buffer, fnReadHoldingRegisters, StartReg, RegCount);
    });
}

uint32_t TModbusClient::ReadInputRegisters(uint16_t StartReg, uint16_t RegCount, void* UserData)
{
    CheckConnected();
    CheckRegisterSpan(StartReg, RegCount, MaxReadRegisters);
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) {
        PutRegistersRead(Buffer, fnReadInputRegisters, StartReg, RegCount);
    });
}

uint32_t TModbusClient::WriteSingleRegister(uint16_t RegAddr, uint16_t RegValue, void* UserData)
{
    CheckConnected();
    // A single register has no span check.
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) { PutSingleRegisterWrite(Buffer, RegAddr, RegValue); });
}

uint32_t TModbusClient::WriteMultipleRegisters(uint16_t StartReg, const TRegValues& RegValues, void* UserData)
{
    CheckConnected();
    // The register count is the number of values, and it is checked against MaxWriteRegisters.
    CheckRegisterSpan(StartReg, RegValues.size(), MaxWriteRegisters);
    return QueueRequest(UserData,
                        [&](TModbusBuffer& Buffer) { PutMultipleRegistersWrite(Buffer, StartReg, RegValues); });
}

uint32_t TModbusClient::MaskWriteSingleRegister(uint16_t RegAddr, uint16_t AndMask, uint16_t OrMask, void* UserData)
{
    CheckConnected();
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) {
        // The request is the function code followed by the address, the AND mask and the OR mask,
        // each as a 16-bit word.
        Buffer.PutByte(fnMaskWriteRegister);
        Buffer.PutWordHiLo(RegAddr);
        Buffer.PutWordHiLo(AndMask);
        Buffer.PutWordHiLo(OrMask);
    });
}

uint32_t TModbusClient::ReadWriteMultipleRegisters(uint16_t StartRegToRead, uint16_t RegCountToRead,
                                                   uint16_t StartRegToWrite, const TRegValues& RegValuesToWrite,
                                                   void* UserData)
{
    CheckConnected();
    // The read span and the write span are checked separately, the write span against
    // MaxReadWriteRegisters.
    CheckRegisterSpan(StartRegToRead, RegCountToRead, MaxReadRegisters);
    CheckRegisterSpan(StartRegToWrite, RegValuesToWrite.size(), MaxReadWriteRegisters);
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) {
        Buffer.PutByte(fnReadWriteMultipleRegisters);
        Buffer.PutWordHiLo(StartRegToRead);
        Buffer.PutWordHiLo(RegCountToRead);
        Buffer.PutWordHiLo(StartRegToWrite);
        // The quantity to write comes first, then its byte count at two bytes per register, so 3
        // values give 3 and then 6.
        Buffer.PutWordHiLo(static_cast<uint16_t>(RegValuesToWrite.size()));
        Buffer.PutByte(static_cast<uint8_t>(2 * RegValuesToWrite.size()));
        for (const uint16_t value : RegValuesToWrite)
            Buffer.PutWordHiLo(value);
    });
}

void TModbusClient::HandleRegistersRead(TModbusTransaction& Transaction, uint8_t Command)
{
    // The start and count come back from the sent request, so the event reports what was asked
    // for.
    TFrameReader query = QueryReader(Transaction);
    const uint16_t startReg = query.Word();
    const uint16_t regCount = query.Word();
    TRegValues values(regCount, 0);
    // A failed check may leave the values half filled, so they are zeroed before the event.
    if (!CheckReply(Transaction, [&](TFrameReader& Reply) { ReadRegisters(Reply, values); }))
        std::fill(values.begin(), values.end(), 0);
    // Only fnReadHoldingRegisters goes to the holding-register event. Any other code goes to the
    // input-register event.
    if (Command == fnReadHoldingRegisters)
        DoHoldingRegistersRead(Transaction.Info, startReg, regCount, values);
    else
        DoInputRegistersRead(Transaction.Info, startReg, regCount, values);
}

void TModbusClient::HandleSingleRegisterWrite(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint16_t regAddr = query.Word();
    const uint16_t regValue = query.Word();
    // The reply must repeat the address and the value, but the check's result is not used. The
    // event fires with the request's values either way.
    CheckReply(Transaction, [&](TFrameReader& Reply) {
        TFrameReader::Expect(Reply.Word() == regAddr);
        TFrameReader::Expect(Reply.Word() == regValue);
    });
    DoSingleRegisterWrite(Transaction.Info, regAddr, regValue);
}

void TModbusClient::HandleMultipleRegistersWrite(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint16_t startReg = query.Word();
    const uint16_t regCount = query.Word();
    // Skips the request's byte count, which comes before its register values.
    query.Byte();
    TRegValues values(regCount);
    for (uint16_t& value : values)
        value = query.Word();
    // The reply repeats only the start and the count, so the event takes the values from the
    // request.
    CheckReply(Transaction, [&](TFrameReader& Reply) {
        TFrameReader::Expect(Reply.Word() == startReg);
        TFrameReader::Expect(Reply.Word() == regCount);
    });
    DoMultipleRegistersWrite(Transaction.Info, startReg, regCount, values);
}

void TModbusClient::HandleSingleRegisterMaskWrite(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint16_t regAddr = query.Word();
    const uint16_t andMask = query.Word();
    const uint16_t orMask = query.Word();
    // All three words must be echoed back, in order.
    CheckReply(Transaction, [&](TFrameReader& Reply) {
        TFrameReader::Expect(Reply.Word() == regAddr);
        TFrameReader::Expect(Reply.Word() == andMask);
        TFrameReader::Expect(Reply.Word() == orMask);
    });
    DoSingleRegisterMaskWrite(Transaction.Info, regAddr, andMask, orMask);
}

void TModbusClient::HandleMultipleRegistersReadWrite(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint16_t startRegToRead = query.Word();
    const uint16_t regCountToRead = query.Word();
    const uint16_t startRegToWrite = query.Word();
    const uint16_t regCountToWrite = query.Word();
    // Skips the write byte count, which the values to write follow.
    query.Byte();
    TRegValues valuesToWrite(regCountToWrite);
    for (uint16_t& value : valuesToWrite)
        value = query.Word();
    TRegValues valuesToRead(regCountToRead, 0);
    // The read values come from the reply and are zeroed on failure, while the written values are
    // the request's own.
    if (!CheckReply(Transaction, [&](TFrameReader& Reply) { ReadRegisters(Reply, valuesToRead); }))
        std::fill(valuesToRead.begin(), valuesToRead.end(), 0);
    DoMultipleRegistersReadWrite(Transaction.Info, startRegToRead, regCountToRead, valuesToRead, startRegToWrite,
                                 regCountToWrite, valuesToWrite);
}

}  // namespace rezidiz
