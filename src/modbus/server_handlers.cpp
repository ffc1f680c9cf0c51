// How a server answers a request: the dispatch by function code and the
// handlers of the codes it serves.

#include "modbus/bits.h"
#include "modbus/connection.h"
#include "modbus/function_codes.h"
#include "modbus/server.h"
#include "modbus/transaction.h"

#include <array>

namespace rezidiz {

namespace {

// Codes outside this list get the illegal-command exception before OnAcceptCommand is asked, so a
// handler cannot enable other codes.
bool IsServed(uint8_t Command)
{
    switch (Command) {
    case fnReadCoils:
    case fnReadDiscreteInputs:
    case fnReadHoldingRegisters:
    case fnReadInputRegisters:
    case fnWriteSingleCoil:
    case fnWriteSingleRegister:
    case fnWriteMultipleCoils:
    case fnWriteMultipleRegisters:
        return true;
    default:
        return false;
    }
}

// Runs the value events of a request; false when one of them raised. Their
// exceptions are absorbed here and answered with code 4.
template <typename F>
bool ValueEventsSucceed(F&& Action)
{
    // Every exception type is caught, so a failing value event never leaves ProcessTransaction.
    // The caller turns false into seServerFailure.
    try {
        Action();
        return true;
    } catch (...) {
        return false;
    }
}

// Whether Count items from Start stay within the 16-bit address space.
bool RangeFits(uint16_t Start, uint16_t Count)
{
    // The sum is computed in 32 bits so it cannot wrap. Start 0xFFF0 with Count 16 gives 0xFFFF
    // and fits; Count 17 gives 0x10000 and does not. Every caller has already checked that Count
    // is at least 1, so Count - 1 cannot go below zero.
    return uint32_t(Start) + Count - 1 <= 0xFFFF;
}

}  // namespace

// One request being answered: its fields are read in order after the function
// code, and never beyond the last data byte before the error check.
class TModbusServer::TRequest {
public:
    // FPosition starts just after the header and the function code byte; FEnd stops before the
    // error check. For example, with a 1-byte header and a 2-byte check, an 8-byte frame gives
    // FPosition 2 and FEnd 6, which is room for two words.
    TRequest(TModbusTransaction& ATransaction, const TModbusConnection& AConnection)
        : Transaction(ATransaction),
          Query(ATransaction.QueryBuffer()),
          FPosition(AConnection.HeaderSize() + 1),
          FEnd(ATransaction.QueryBuffer().Size() - AConnection.ErrorCheckSize())
    {
    }

    // Whether the frame holds a function code at all.
    bool HasCommand() const { return FPosition <= FEnd; }
    // Address 0 in the transaction's info marks a broadcast.
    bool Broadcast() const { return Transaction.Info.Address == 0; }
    TModbusBuffer& Reply() { return Transaction.ReplyBuffer(); }

    // Each reads the next field and returns false, reading nothing, when the
    // frame ends before it.
    bool ReadWord(uint16_t& Value)
    {
        if (!Available(2))
            return false;
        // The buffer's cursor is set again before each read, so the result does not depend on
        // where other code left it.
        Query.SetPosition(FPosition);
        Value = Query.GetWordHiLo();
        FPosition += 2;
        return true;
    }

    bool ReadByte(uint8_t& Value)
    {
        if (!Available(1))
            return false;
        Query.SetPosition(FPosition);
        Value = Query.GetByte();
        FPosition += 1;
        return true;
    }

    bool ReadWords(uint16_t* Values, uint16_t Count)
    {
        // The whole block is checked once, so a short frame reads none of the words. The size is
        // computed in 32 bits.
        if (!Available(2 * int32_t(Count)))
            return false;
        for (uint16_t i = 0; i < Count; ++i) {
            Query.SetPosition(FPosition);
            Values[i] = Query.GetWordHiLo();
            FPosition += 2;
        }
        return true;
    }

    // Fills every element of Bits from packed bytes.
    bool ReadBits(TBitValues& Bits)
    {
        const int32_t ByteCount = BitCountToByteCount(static_cast<int32_t>(Bits.size()));
        if (!Available(ByteCount))
            return false;
        Query.SetPosition(FPosition);
        UnpackBits(Query, Bits);
        FPosition += ByteCount;
        return true;
    }

    TModbusTransaction& Transaction;
    uint8_t Command = 0;

private:
    // FEnd - FPosition is negative when the frame is shorter than the header plus function code.
    // In that case every read fails, and so does HasCommand.
    bool Available(int32_t Count) const { return Count <= FEnd - FPosition; }

    TModbusBuffer& Query;
    int32_t FPosition;
    int32_t FEnd;
};

void TModbusServer::ProcessTransaction(TModbusTransaction& Transaction)
{
    // If this raises, it does so before FActiveTransaction is set, so no transaction is left
    // active.
    CheckConnected();
    // The guard clears FActiveTransaction on every exit, including exceptions from OnAcceptCommand
    // and the permission events. EmitExceptionReply therefore works only during this call.
    struct TActiveGuard {
        TModbusTransaction*& Field;
        ~TActiveGuard() { Field = nullptr; }
    } Guard{FActiveTransaction};
    FActiveTransaction = &Transaction;

    TRequest Request(Transaction, *FConnection);
    // A frame too short to hold a function code gets no reply; the reply buffer is left untouched.
    if (!Request.HasCommand())
        return;
    Request.Command = FConnection->GetCommand(Transaction.QueryBuffer());
    // Because of short-circuit evaluation, OnAcceptCommand is asked only about codes this server
    // serves.
    if (!IsServed(Request.Command) || !DoAcceptCommand(Request.Command)) {
        RejectCommand(Transaction, Request.Command);
        return;
    }
    switch (Request.Command) {
    case fnReadCoils: return ProcessReadBits(Request, bkCoils);
    case fnReadDiscreteInputs: return ProcessReadBits(Request, bkDiscreteInputs);
    case fnReadHoldingRegisters: return ProcessReadRegisters(Request, rkHolding);
    case fnReadInputRegisters: return ProcessReadRegisters(Request, rkInput);
    case fnWriteSingleCoil: return ProcessWriteSingleCoil(Request);
    case fnWriteSingleRegister: return ProcessWriteSingleRegister(Request);
    case fnWriteMultipleCoils: return ProcessWriteMultipleCoils(Request);
    case fnWriteMultipleRegisters: return ProcessWriteMultipleRegisters(Request);
    default: return;
    }
}

void TModbusServer::RejectCommand(TModbusTransaction& Transaction, uint8_t Command)
{
    // A rejected broadcast gets no reply at all.
    if (Transaction.Info.Address != 0)
        BuildExceptionReply(Transaction.ReplyBuffer(), Command, seIllegalCommand);
}

void TModbusServer::Refuse(TRequest& Request, TServerException Code)
{
    BuildExceptionReply(Request.Reply(), Request.Command, Code);
}

void TModbusServer::RefuseAddressed(TRequest& Request, TServerException Code)
{
    if (!Request.Broadcast())
        BuildExceptionReply(Request.Reply(), Request.Command, Code);
}

// The read handlers refuse a malformed request whatever its address, and
// build the normal reply for a broadcast too; the line sends nothing for a
// broadcast anyway.
void TModbusServer::ProcessReadBits(TRequest& Request, TBitKind Kind)
{
    uint16_t Start = 0;
    uint16_t Count = 0;
    // A missing field and a count outside 1..MaxReadBits both give illegal data value. The address
    // range is checked only after the count is valid.
    if (!Request.ReadWord(Start) || !Request.ReadWord(Count) || Count < 1 || Count > MaxReadBits)
        return Refuse(Request, seIllegalDataValue);
    if (!RangeFits(Start, Count))
        return Refuse(Request, seIllegalDataAddress);
    // Every address is asked before any value is fetched, so one refused address refuses the whole
    // request and no getter event is raised.
    for (uint16_t i = 0; i < Count; ++i) {
        const uint16_t BitAddr = static_cast<uint16_t>(Start + i);
        if (!(Kind == bkCoils ? DoCanReadCoil(BitAddr) : DoCanReadDiscreteInput(BitAddr)))
            return Refuse(Request, seIllegalDataAddress);
    }

    TBitValues Bits(Count);
    const bool Fetched = ValueEventsSucceed([&] {
        for (uint16_t i = 0; i < Count; ++i) {
            const uint16_t BitAddr = static_cast<uint16_t>(Start + i);
            Bits[i] = Kind == bkCoils ? DoGetCoilValue(BitAddr) : DoGetDiscreteInputValue(BitAddr);
        }
    });
    // A getter that raised gets code 4, except for a broadcast, which gets no reply.
    if (!Fetched)
        return RefuseAddressed(Request, seServerFailure);

    TModbusBuffer& Reply = Request.Reply();
    // A non-empty reply here comes from EmitExceptionReply called by a getter event. That
    // exception reply is kept instead of the normal one.
    if (Reply.Size() != 0)
        return;
    FConnection->EmitHeader(this, Reply);
    Reply.PutByte(Request.Command);
    Reply.PutByte(static_cast<uint8_t>(BitCountToByteCount(Count)));
    PackBits(Bits, Reply);
    FConnection->EmitErrorCheck(Reply);
}

void TModbusServer::ProcessReadRegisters(TRequest& Request, TRegisterKind Kind)
{
    uint16_t Start = 0;
    uint16_t Count = 0;
    if (!Request.ReadWord(Start) || !Request.ReadWord(Count) || Count < 1 || Count > MaxReadRegisters)
        return Refuse(Request, seIllegalDataValue);
    if (!RangeFits(Start, Count))
        return Refuse(Request, seIllegalDataAddress);
    for (uint16_t i = 0; i < Count; ++i) {
        const uint16_t RegAddr = static_cast<uint16_t>(Start + i);
        if (!(Kind == rkHolding ? DoCanReadHoldingRegister(RegAddr) : DoCanReadInputRegister(RegAddr)))
            return Refuse(Request, seIllegalDataAddress);
    }

    // The buffer is sized for the largest count. Count was limited to MaxReadRegisters above, so
    // the indexes stay in bounds.
    std::array<uint16_t, MaxReadRegisters> Values{};
    const bool Fetched = ValueEventsSucceed([&] {
        for (uint16_t i = 0; i < Count; ++i) {
            const uint16_t RegAddr = static_cast<uint16_t>(Start + i);
            Values[i] = Kind == rkHolding ? DoGetHoldingRegisterValue(RegAddr) : DoGetInputRegisterValue(RegAddr);
        }
    });
    if (!Fetched)
        return RefuseAddressed(Request, seServerFailure);

    TModbusBuffer& Reply = Request.Reply();
    if (Reply.Size() != 0)
        return;
    FConnection->EmitHeader(this, Reply);
    Reply.PutByte(Request.Command);
    // The byte count is two per register. For example, Count 3 gives byte count 6 followed by
    // three words.
    Reply.PutByte(static_cast<uint8_t>(2 * Count));
    for (uint16_t i = 0; i < Count; ++i)
        Reply.PutWordHiLo(Values[i]);
    FConnection->EmitErrorCheck(Reply);
}

// The write handlers carry out a broadcast (permission and set events) but
// build no reply for it, not even an exception reply. Their normal reply
// echoes the request's first two fields.
void TModbusServer::EmitWriteReply(TRequest& Request, uint16_t First, uint16_t Second)
{
    TModbusBuffer& Reply = Request.Reply();
    // A reply that is already present came from EmitExceptionReply in a set event and is kept.
    if (Request.Broadcast() || Reply.Size() != 0)
        return;
    FConnection->EmitHeader(this, Reply);
    Reply.PutByte(Request.Command);
    Reply.PutWordHiLo(First);
    Reply.PutWordHiLo(Second);
    FConnection->EmitErrorCheck(Reply);
}

void TModbusServer::ProcessWriteSingleCoil(TRequest& Request)
{
    uint16_t Addr = 0;
    uint16_t Value = 0;
    // Only the CoilOn and CoilOff words are accepted. Any other value is refused without asking
    // the application.
    if (!Request.ReadWord(Addr) || !Request.ReadWord(Value) || (Value != CoilOn && Value != CoilOff))
        return RefuseAddressed(Request, seIllegalDataValue);
    const bool BitValue = Value == CoilOn;
    switch (DoCanWriteCoil(Addr, BitValue)) {
    case iwsIllegalAddress: return RefuseAddressed(Request, seIllegalDataAddress);
    case iwsIllegalValue: return RefuseAddressed(Request, seIllegalDataValue);
    case iwsAllowWrite: break;
    }
    if (!ValueEventsSucceed([&] { DoSetCoilValue(Addr, BitValue); }))
        return RefuseAddressed(Request, seServerFailure);
    // The reply echoes the raw value word as it arrived, not BitValue.
    EmitWriteReply(Request, Addr, Value);
}

void TModbusServer::ProcessWriteSingleRegister(TRequest& Request)
{
    uint16_t Addr = 0;
    uint16_t Value = 0;
    // Every 16-bit value passes here; only DoCanWriteHoldingRegister can refuse it.
    if (!Request.ReadWord(Addr) || !Request.ReadWord(Value))
        return RefuseAddressed(Request, seIllegalDataValue);
    switch (DoCanWriteHoldingRegister(Addr, Value)) {
    case iwsIllegalAddress: return RefuseAddressed(Request, seIllegalDataAddress);
    case iwsIllegalValue: return RefuseAddressed(Request, seIllegalDataValue);
    case iwsAllowWrite: break;
    }
    if (!ValueEventsSucceed([&] { DoSetHoldingRegisterValue(Addr, Value); }))
        return RefuseAddressed(Request, seServerFailure);
    EmitWriteReply(Request, Addr, Value);
}

void TModbusServer::ProcessWriteMultipleCoils(TRequest& Request)
{
    uint16_t Start = 0;
    uint16_t Count = 0;
    if (!Request.ReadWord(Start) || !Request.ReadWord(Count) || Count < 1 || Count > MaxWriteCoils)
        return RefuseAddressed(Request, seIllegalDataValue);
    if (!RangeFits(Start, Count))
        return RefuseAddressed(Request, seIllegalDataAddress);
    // A byte count that disagrees with the quantity makes the request
    // ambiguous: nothing is written.
    TBitValues Bits(Count);
    uint8_t ByteCount = 0;
    // The bits are read only once the byte count matches Count, so a frame with a wrong byte count
    // has none of its data read.
    if (!Request.ReadByte(ByteCount) || ByteCount != BitCountToByteCount(Count) || !Request.ReadBits(Bits))
        return RefuseAddressed(Request, seIllegalDataValue);

    // Every item is asked before any is stored, so a refusal stores nothing.
    for (uint16_t i = 0; i < Count; ++i) {
        switch (DoCanWriteCoil(static_cast<uint16_t>(Start + i), Bits[i])) {
        case iwsIllegalAddress: return RefuseAddressed(Request, seIllegalDataAddress);
        case iwsIllegalValue: return RefuseAddressed(Request, seIllegalDataValue);
        case iwsAllowWrite: break;
        }
    }
    // If a set event raises partway through, the coils before it stay stored and the request is
    // still answered with code 4.
    const bool Stored = ValueEventsSucceed([&] {
        for (uint16_t i = 0; i < Count; ++i)
            DoSetCoilValue(static_cast<uint16_t>(Start + i), Bits[i]);
    });
    if (!Stored)
        return RefuseAddressed(Request, seServerFailure);
    // The reply echoes the start address and the quantity, not the values.
    EmitWriteReply(Request, Start, Count);
}

void TModbusServer::ProcessWriteMultipleRegisters(TRequest& Request)
{
    uint16_t Start = 0;
    uint16_t Count = 0;
    if (!Request.ReadWord(Start) || !Request.ReadWord(Count) || Count < 1 || Count > MaxWriteRegisters)
        return RefuseAddressed(Request, seIllegalDataValue);
    if (!RangeFits(Start, Count))
        return RefuseAddressed(Request, seIllegalDataAddress);
    std::array<uint16_t, MaxWriteRegisters> Values{};
    uint8_t ByteCount = 0;
    // ByteCount must be exactly twice Count; for example, Count 3 requires 6. Only then are the
    // words read.
    if (!Request.ReadByte(ByteCount) || ByteCount != 2 * Count || !Request.ReadWords(Values.data(), Count))
        return RefuseAddressed(Request, seIllegalDataValue);

    // Every item is asked before any is stored, so a refusal stores nothing.
    for (uint16_t i = 0; i < Count; ++i) {
        switch (DoCanWriteHoldingRegister(static_cast<uint16_t>(Start + i), Values[i])) {
        case iwsIllegalAddress: return RefuseAddressed(Request, seIllegalDataAddress);
        case iwsIllegalValue: return RefuseAddressed(Request, seIllegalDataValue);
        case iwsAllowWrite: break;
        }
    }
    // If a set event raises partway through, the registers before it stay stored and the reply is
    // code 4.
    const bool Stored = ValueEventsSucceed([&] {
        for (uint16_t i = 0; i < Count; ++i)
            DoSetHoldingRegisterValue(static_cast<uint16_t>(Start + i), Values[i]);
    });
    if (!Stored)
        return RefuseAddressed(Request, seServerFailure);
    EmitWriteReply(Request, Start, Count);
}

}  // namespace rezidiz
