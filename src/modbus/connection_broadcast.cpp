// The connection's own broadcast writes: sent once to address 0 with no client
// behind them, so no event ever follows.

#include "modbus/connection.h"

#include "modbus/errors.h"
#include "modbus/function_codes.h"
#include "modbus/request_frames_p.h"

namespace rezidiz {

namespace {

// Builds a request with no client behind it and queues it with no originator, so
// DeliverTransaction finds no client and hands the result to no one; the caller gets only the ID
// to match against frame events.
uint32_t QueueBroadcast(TModbusConnection& Connection, void* UserData,
                        const std::function<void(TModbusBuffer&)>& PutPdu)
{
    std::unique_ptr<TModbusTransaction> transaction =
        NewRequest(Connection, static_cast<const TModbusClient*>(nullptr), UserData, PutPdu);
    // The ID is read before the move, because after std::move the local pointer is empty.
    const uint32_t id = transaction->Info.ID;
    Connection.EnqueueTransaction(std::move(transaction), nullptr);
    return id;
}

}  // namespace

uint32_t TModbusConnection::WriteSingleCoil(uint16_t BitAddr, bool BitValue, void* UserData)
{
    // Checked here as well as in EnqueueTransaction, so a closed connection raises before any
    // frame is built.
    CheckActive();
    // The lambda captures the arguments by reference, which holds only while this call lasts.
    return QueueBroadcast(*this, UserData,
                          [&](TModbusBuffer& Buffer) { PutSingleCoilWrite(Buffer, BitAddr, BitValue); });
}

uint32_t TModbusConnection::WriteSingleRegister(uint16_t RegAddr, uint16_t RegValue, void* UserData)
{
    CheckActive();
    return QueueBroadcast(*this, UserData,
                          [&](TModbusBuffer& Buffer) { PutSingleRegisterWrite(Buffer, RegAddr, RegValue); });
}

uint32_t TModbusConnection::WriteMultipleCoils(uint16_t StartBit, const TBitValues& BitValues, void* UserData)
{
    CheckActive();
    // The span is checked before anything is queued, so a refused start or count raises and
    // nothing reaches the line.
    CheckBitSpan(StartBit, BitValues.size(), MaxWriteCoils);
    return QueueBroadcast(*this, UserData,
                          [&](TModbusBuffer& Buffer) { PutMultipleCoilsWrite(Buffer, StartBit, BitValues); });
}

uint32_t TModbusConnection::WriteMultipleRegisters(uint16_t StartReg, const TRegValues& RegValues, void* UserData)
{
    CheckActive();
    CheckRegisterSpan(StartReg, RegValues.size(), MaxWriteRegisters);
    return QueueBroadcast(*this, UserData,
                          [&](TModbusBuffer& Buffer) { PutMultipleRegistersWrite(Buffer, StartReg, RegValues); });
}

uint32_t TModbusConnection::BroadcastCustom(uint8_t Command, const TFrameData& RequestData, void* UserData)
{
    CheckActive();
    // A block of exactly MaxCustomDataSize bytes is still accepted; only a longer one raises, and
    // then nothing is queued.
    if (RequestData.size() > size_t(MaxCustomDataSize))
        RaiseError(msg::InvalidRequestDataSize, static_cast<long long>(RequestData.size()));
    return QueueBroadcast(*this, UserData, [&](TModbusBuffer& Buffer) {
        // The command byte leads the PDU and the caller's data follows it unchanged.
        Buffer.PutByte(Command);
        Buffer.PutBlock(RequestData.data(), static_cast<int32_t>(RequestData.size()));
    });
}

}  // namespace rezidiz
