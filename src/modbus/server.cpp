/*
 * Links a server to its connection, keeps that link valid, and routes every application decision
 * through the events. SetConnection registers the server on the new connection and asks it for a
 * free notification; Notification clears FConnection when that connection is removed, so the
 * pointer is never left pointing at a destroyed object. BuildExceptionReply writes a whole
 * exception frame using the connection's header and error-check emitters. EmitExceptionReply
 * reaches that path only while FActiveTransaction is set. Each Do method starts from a refusing
 * default that an assigned event may overwrite.
 */
#include "modbus/server.h"

#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/transaction.h"

namespace rezidiz {

TModbusServer::TModbusServer(TComponent* AOwner) : TComponent(AOwner) {}

TModbusServer::~TModbusServer()
{
    Destroying();
    // Unregistering here means the connection no longer holds a pointer to this server or notifies
    // it once the server is gone.
    SetConnection(nullptr);
}

void TModbusServer::SetAddress(uint8_t Value)
{
    // An unchanged value returns before the range check. The range 1..247 leaves out 0, the
    // address that marks a broadcast request.
    if (Value == FAddress)
        return;
    if (Value < MinAddress || Value > MaxAddress)
        RaiseError(msg::ValueOutOfRange, MinAddress, MaxAddress);
    FAddress = Value;
}

void TModbusServer::SetConnection(TModbusConnection* Value)
{
    if (Value == FConnection)
        return;
    // The server leaves the old connection before switching, so that connection stops handing it
    // requests and will not notify it later.
    if (FConnection) {
        FConnection->UnregisterServer(this);
        FConnection->RemoveFreeNotification(this);
    }
    FConnection = Value;
    if (FConnection) {
        // FreeNotification makes the connection call Notification with opRemove when it is
        // destroyed, and that call clears FConnection.
        FConnection->RegisterServer(this);
        FConnection->FreeNotification(this);
    }
}

void TModbusServer::Notification(TComponent* AComponent, TOperation Operation)
{
    // The base class handles the notification first. This override only reacts to the removal of
    // its own connection.
    TComponent::Notification(AComponent, Operation);
    // The connection is going away; it forgets its servers itself.
    if (Operation == opRemove && FConnection && AComponent == FConnection)
        FConnection = nullptr;
}

void TModbusServer::CheckConnected() const
{
    if (!FConnection || !FConnection->Active())
        RaiseError(msg::NoActiveConnection);
    // A connection that is active but still loading or in design state also counts as not
    // connected.
    const TComponentState State = FConnection->ComponentState();
    if (State.Has(csLoading) || State.Has(csDesigning))
        RaiseError(msg::NoActiveConnection);
}

void TModbusServer::CheckActiveTransaction() const
{
    if (!FActiveTransaction)
        RaiseError(msg::NoActiveTransaction);
}

void TModbusServer::EmitExceptionReply(TServerException Exception)
{
    CheckActiveTransaction();
    if (!FConnection)
        RaiseError(msg::NoActiveConnection);
    // The function code is read back from the query, so the exception answers the request being
    // processed.
    const uint8_t Command = FConnection->GetCommand(FActiveTransaction->QueryBuffer());
    // BuildExceptionReply empties the reply buffer first. The handlers build a normal reply only
    // into an empty buffer, so this exception reply takes its place.
    BuildExceptionReply(FActiveTransaction->ReplyBuffer(), Command, static_cast<uint8_t>(Exception));
}

void TModbusServer::BuildExceptionReply(TModbusBuffer& Buffer, uint8_t Command, uint8_t Code)
{
    // Clearing first means any reply already built is replaced, not appended to.
    Buffer.SetSize(0);
    FConnection->EmitHeader(this, Buffer);
    // OR rather than add: a request code with bit 7 already set must not come
    // back as something that looks like a normal reply.
    Buffer.PutByte(static_cast<uint8_t>(Command | 0x80));
    // For example, request code 3 with code 2 gives the bytes 0x83 and 0x02 between the header and
    // the error check.
    Buffer.PutByte(Code);
    FConnection->EmitErrorCheck(Buffer);
    // The handler gets the same code twice, as a TServerException and as the raw byte.
    DoCommandHandlerException(Command, static_cast<TServerException>(Code), Code);
}

bool TModbusServer::DoAcceptCommand(uint8_t Command)
{
    // Accept starts false, so with no handler even the eight served function codes are rejected.
    bool Accept = false;
    if (OnAcceptCommand)
        OnAcceptCommand(this, Command, Accept);
    return Accept;
}

bool TModbusServer::DoCanReadCoil(uint16_t BitAddr)
{
    bool Allow = false;
    if (OnCanReadCoil)
        OnCanReadCoil(this, BitAddr, Allow);
    return Allow;
}

bool TModbusServer::DoCanReadDiscreteInput(uint16_t BitAddr)
{
    bool Allow = false;
    if (OnCanReadDiscreteInput)
        OnCanReadDiscreteInput(this, BitAddr, Allow);
    return Allow;
}

bool TModbusServer::DoCanReadHoldingRegister(uint16_t RegAddr)
{
    bool Allow = false;
    if (OnCanReadHoldingRegister)
        OnCanReadHoldingRegister(this, RegAddr, Allow);
    return Allow;
}

bool TModbusServer::DoCanReadInputRegister(uint16_t RegAddr)
{
    bool Allow = false;
    if (OnCanReadInputRegister)
        OnCanReadInputRegister(this, RegAddr, Allow);
    return Allow;
}

TItemWriteStatus TModbusServer::DoCanWriteCoil(uint16_t BitAddr, bool BitValue)
{
    // An unhandled write is refused with the illegal-data-address exception.
    TItemWriteStatus Status = iwsIllegalAddress;
    if (OnCanWriteCoil)
        OnCanWriteCoil(this, BitAddr, BitValue, Status);
    return Status;
}

TItemWriteStatus TModbusServer::DoCanWriteHoldingRegister(uint16_t RegAddr, uint16_t RegValue)
{
    TItemWriteStatus Status = iwsIllegalAddress;
    if (OnCanWriteHoldingRegister)
        OnCanWriteHoldingRegister(this, RegAddr, RegValue, Status);
    return Status;
}

void TModbusServer::DoCommandHandlerException(uint8_t Command, TServerException Exception, uint8_t ExceptionCode)
{
    if (OnCommandHandlerException)
        OnCommandHandlerException(this, Command, Exception, ExceptionCode);
}

bool TModbusServer::DoGetCoilValue(uint16_t BitAddr)
{
    // A coil reads as false only if DoCanReadCoil allowed the read but no getter is assigned.
    bool BitValue = false;
    if (OnGetCoilValue)
        OnGetCoilValue(this, BitAddr, BitValue);
    return BitValue;
}

bool TModbusServer::DoGetDiscreteInputValue(uint16_t BitAddr)
{
    bool BitValue = false;
    if (OnGetDiscreteInputValue)
        OnGetDiscreteInputValue(this, BitAddr, BitValue);
    return BitValue;
}

uint16_t TModbusServer::DoGetHoldingRegisterValue(uint16_t RegAddr)
{
    uint16_t RegValue = 0;
    if (OnGetHoldingRegisterValue)
        OnGetHoldingRegisterValue(this, RegAddr, RegValue);
    return RegValue;
}

uint16_t TModbusServer::DoGetInputRegisterValue(uint16_t RegAddr)
{
    uint16_t RegValue = 0;
    if (OnGetInputRegisterValue)
        OnGetInputRegisterValue(this, RegAddr, RegValue);
    return RegValue;
}

void TModbusServer::DoSetCoilValue(uint16_t BitAddr, bool BitValue)
{
    // With no handler an allowed write is dropped, and the normal write reply is still sent.
    if (OnSetCoilValue)
        OnSetCoilValue(this, BitAddr, BitValue);
}

void TModbusServer::DoSetHoldingRegisterValue(uint16_t RegAddr, uint16_t RegValue)
{
    if (OnSetHoldingRegisterValue)
        OnSetHoldingRegisterValue(this, RegAddr, RegValue);
}

}  // namespace rezidiz
