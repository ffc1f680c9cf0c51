/*
 * Binds the client to a connection and handles its finished transactions. SetConnection keeps the
 * connection's client list and free-notification list in step with FConnection, and Notification
 * clears the pointer when the connection is destroyed first. Requests go onto the connection's
 * queue through QueueRequest. When one finishes, the connection calls DoneTransaction, which picks
 * a reply handler by the request's function code, then fires the processed event and updates the
 * lost-attempt counter. CheckReply is the shared gate that decides whether a normal reply truly
 * answers its request.
 */
#include "modbus/client.h"

#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/exception_texts_p.h"
#include "modbus/frame_reader_p.h"
#include "modbus/function_codes.h"
#include "modbus/request_frames_p.h"

#include <algorithm>
#include <limits>

namespace rezidiz {

namespace {

bool Usable(TComponentState State)
{
    // A component still being loaded or shown in a designer is not usable for traffic.
    return !State.Has(csLoading) && !State.Has(csDesigning);
}

}  // namespace

TModbusClient::TModbusClient(TComponent* AOwner) : TComponent(AOwner) {}

TModbusClient::~TModbusClient()
{
    // Unregisters from the connection so that it never calls back into a destroyed client.
    SetConnection(nullptr);
}

void TModbusClient::SetConnection(TModbusConnection* Value)
{
    if (Value == FConnection)
        return;
    // Both registrations are dropped from the old connection before the pointer changes, so no
    // half-registered state remains.
    if (FConnection) {
        FConnection->UnregisterClient(this);
        FConnection->RemoveFreeNotification(this);
    }
    FConnection = Value;
    if (FConnection) {
        FConnection->RegisterClient(this);
        FConnection->FreeNotification(this);
    }
}

void TModbusClient::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // The connection is being destroyed, so the pointer is only forgotten, not unregistered.
    if (Operation == opRemove && AComponent == FConnection)
        FConnection = nullptr;
}

void TModbusClient::SetMaxConsecutiveTimeouts(int32_t Value)
{
    // Any value below -1 becomes -1: -5 is stored as -1 and switches counting off.
    Value = std::max(Value, -1);
    if (Value == FMaxConsecutiveTimeouts)
        return;
    FMaxConsecutiveTimeouts = Value;
    ClearConsecutiveTimeoutCounter();
}

void TModbusClient::SetServerAddress(uint8_t Value)
{
    if (Value == FServerAddress)
        return;
    // Requests still queued would go to the old address; the one already on
    // the line is dropped at delivery, as its address no longer matches.
    if (FConnection)
        FConnection->DiscardPendingTransactions(this);
    FServerAddress = Value;
}

void TModbusClient::CheckConnected() const
{
    if (!FConnection || !FConnection->Active() || !Usable(FConnection->ComponentState()) ||
        !Usable(ComponentState()))
        RaiseError(msg::NoActiveConnection);
}

void TModbusClient::CheckDisconnected() const
{
    if (FConnection && FConnection->Active() && Usable(FConnection->ComponentState()) &&
        Usable(ComponentState()))
        RaiseError(msg::ClientMustBeDisconnected);
}

uint32_t TModbusClient::QueueRequest(void* UserData, const std::function<void(TModbusBuffer&)>& PutPdu,
                                     bool Custom, bool Promiscuous)
{
    // FConnection is used without a check, so callers must already have a connection set.
    std::unique_ptr<TModbusTransaction> transaction = NewRequest(*FConnection, this, UserData, PutPdu);
    transaction->Custom = Custom;
    transaction->Promiscuous = Promiscuous;
    // The ID is read before the transaction is moved into the queue, after which this pointer is
    // empty.
    const uint32_t id = transaction->Info.ID;
    FConnection->EnqueueTransaction(std::move(transaction), this);
    return id;
}

TFrameReader TModbusClient::QueryReader(TModbusTransaction& Transaction) const
{
    return TFrameReader(Transaction.QueryBuffer(), FConnection->HeaderSize(), FConnection->ErrorCheckSize());
}

bool TModbusClient::CheckReply(TModbusTransaction& Transaction,
                               const std::function<void(TFrameReader&)>& Check) const
{
    // Exception replies and timeouts keep their own outcome and get no reply parse.
    if (Transaction.Info.Reply != srNormalReply)
        return false;
    try {
        TFrameReader reply(Transaction.ReplyBuffer(), FConnection->HeaderSize(), FConnection->ErrorCheckSize());
        // A reply with another function code cannot answer this request.
        TFrameReader::Expect(reply.Command() == QueryReader(Transaction).Command());
        Check(reply);
        // A reply is exactly as long as its function code and counts say: a
        // byte more means it answers something else (an echo of the request
        // on a two-wire line, say), however well its first bytes fit.
        TFrameReader::Expect(reply.Remaining() == 0);
        return true;
    } catch (const ERezIdizError&) {
        // The latest recorded outcome is rewritten too, so both agree on srUnmatchedReply.
        Transaction.Info.Reply = srUnmatchedReply;
        if (!Transaction.Info.Outcomes.empty())
            Transaction.Info.Outcomes.back() = srUnmatchedReply;
        return false;
    }
}

void TModbusClient::DoneTransaction(TModbusTransaction& Transaction)
{
    // Raises before any event when the connection has since become inactive or unusable.
    CheckConnected();
    const uint8_t command = FConnection->GetCommand(Transaction.QueryBuffer());
    if (Transaction.Custom) {
        CompleteCustomTransaction(Transaction, command);
    } else {
        switch (command) {
        case fnReadCoils:
        case fnReadDiscreteInputs: HandleBitsRead(Transaction, command); break;
        case fnReadHoldingRegisters:
        case fnReadInputRegisters: HandleRegistersRead(Transaction, command); break;
        case fnWriteSingleCoil: HandleSingleCoilWrite(Transaction); break;
        case fnWriteSingleRegister: HandleSingleRegisterWrite(Transaction); break;
        case fnReadExceptionStatus: HandleExceptionStatusRead(Transaction); break;
        case fnDiagnostics: HandleDiagnostics(Transaction); break;
        case fnWriteMultipleCoils: HandleMultipleCoilsWrite(Transaction); break;
        case fnWriteMultipleRegisters: HandleMultipleRegistersWrite(Transaction); break;
        case fnReportServerID: HandleServerIdentificationReport(Transaction); break;
        case fnReadFileRecord: HandleFileRecordRead(Transaction); break;
        case fnWriteFileRecord: HandleFileRecordWrite(Transaction); break;
        case fnMaskWriteRegister: HandleSingleRegisterMaskWrite(Transaction); break;
        case fnReadWriteMultipleRegisters: HandleMultipleRegistersReadWrite(Transaction); break;
        // A code without a handler still reaches the processed event below.
        default: break;
        }
    }
    DoTransactionProcessed(Transaction.Info, command, Transaction.Custom);
    // Counted after the events, so a handler sees the count as it stood before this transaction.
    CountConsecutiveTimeouts(Transaction.Info);
}

bool TModbusClient::Answered(TServerReply Reply)
{
    // srUnmatchedReply counts as an answer: a frame did arrive, even though it did not fit.
    return Reply == srUnmatchedReply || Reply == srExceptionReply || Reply == srNormalReply;
}

void TModbusClient::CountConsecutiveTimeouts(const TTransactionInfo& Info)
{
    // A negative limit switches counting off, and returning here also means the limit is at least
    // 0 when cast to unsigned below.
    if (FMaxConsecutiveTimeouts < 0)
        return;
    if (Answered(Info.Reply)) {
        FConsecutiveTimeoutCount = 0;
        return;
    }
    // Attempts, not transactions, are counted; saturate rather than wrap.
    const uint64_t count = uint64_t(FConsecutiveTimeoutCount) + Info.Retries;
    FConsecutiveTimeoutCount = static_cast<uint32_t>(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
    if (FConsecutiveTimeoutCount > static_cast<uint32_t>(FMaxConsecutiveTimeouts)) {
        // Reset before the event, so a handler that reads the count sees 0.
        FConsecutiveTimeoutCount = 0;
        DoConsecutiveTimeoutLimitExceed();
    }
}

std::string TModbusClient::ExceptionCodeToStr(uint8_t ExceptionCode)
{
    std::string description = ExceptionCodeText(ExceptionCode);
    // The built-in text comes first, and the hook may then rewrite it.
    DoTranslateExceptionCode(ExceptionCode, description);
    return description;
}

}  // namespace rezidiz
