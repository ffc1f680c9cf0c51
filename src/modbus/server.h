#pragma once
// TModbusServer: the server (slave) side of the link. The connection's worker
// receives and checks request frames in server mode and hands each one to the
// servers registered on it; a server interprets the request, asks the
// application through its events which items may be read or written, fetches
// or stores the values through further events, and leaves a complete reply
// (normal or exception) in the transaction's reply buffer. It serves the
// function codes 1, 2, 3, 4, 5, 6, 15 and 16. Everything is refused by
// default: a server without event handlers answers every request with an
// exception.

#include "modbus/component.h"
#include "modbus/types.h"

#include <cstdint>
#include <functional>

namespace rezidiz {

class TModbusBuffer;
class TModbusConnection;
class TModbusTransaction;

// The application's verdict on one write.
enum TItemWriteStatus : uint8_t { iwsIllegalAddress, iwsIllegalValue, iwsAllowWrite };

class TModbusServer : public TComponent {
public:
    using TAcceptCommandEvent = std::function<void(TModbusServer* Sender, uint8_t Command, bool& Accept)>;
    using TCanReadDiscreteBitEvent = std::function<void(TModbusServer* Sender, uint16_t BitAddr, bool& Allow)>;
    using TCanReadRegisterEvent = std::function<void(TModbusServer* Sender, uint16_t RegAddr, bool& Allow)>;
    using TCanWriteCoilEvent =
        std::function<void(TModbusServer* Sender, uint16_t BitAddr, bool BitValue, TItemWriteStatus& Status)>;
    using TCanWriteRegisterEvent =
        std::function<void(TModbusServer* Sender, uint16_t RegAddr, uint16_t RegValue, TItemWriteStatus& Status)>;
    using TCommandHandlerExceptionEvent = std::function<void(
        TModbusServer* Sender, uint8_t Command, TServerException Exception, uint8_t ExceptionCode)>;
    using TGetDiscreteBitValueEvent = std::function<void(TModbusServer* Sender, uint16_t BitAddr, bool& BitValue)>;
    using TGetRegisterValueEvent = std::function<void(TModbusServer* Sender, uint16_t RegAddr, uint16_t& RegValue)>;
    using TSetCoilValueEvent = std::function<void(TModbusServer* Sender, uint16_t BitAddr, bool BitValue)>;
    using TSetRegisterValueEvent = std::function<void(TModbusServer* Sender, uint16_t RegAddr, uint16_t RegValue)>;

    static constexpr uint8_t MinAddress = 1;
    static constexpr uint8_t MaxAddress = 247;

    explicit TModbusServer(TComponent* AOwner = nullptr);
    // Leaves its connection first.
    ~TModbusServer() override;

    // The address this server answers to and writes into its replies (1..247).
    uint8_t Address() const { return FAddress; }
    void SetAddress(uint8_t Value);

    // The connection the server is registered on, or null. The server follows
    // the connection's destruction and forgets it then.
    TModbusConnection* Connection() const { return FConnection; }
    void SetConnection(TModbusConnection* Value);

    // Raises "There is no active connection" unless the connection is set,
    // active, and neither loading nor designing.
    void CheckConnected() const;
    // Raises "There is no active transaction" outside ProcessTransaction.
    void CheckActiveTransaction() const;

    // Answers the request in Transaction's query buffer: leaves a complete
    // reply frame in its reply buffer, or leaves the buffer empty when there is
    // nothing to send. Runs on the main thread; the connection's worker waits.
    // Exceptions from OnAcceptCommand and the permission events pass on;
    // exceptions from the value events are answered with code 4.
    virtual void ProcessTransaction(TModbusTransaction& Transaction);

    // For event handlers while a request is processed: replaces the reply with
    // an exception reply carrying Exception's code. The server then builds no
    // normal reply for this request.
    void EmitExceptionReply(TServerException Exception);

    // Events; Sender is always this server. Without a handler every request
    // is refused.
    TAcceptCommandEvent OnAcceptCommand;
    TCanReadDiscreteBitEvent OnCanReadCoil;
    TCanReadDiscreteBitEvent OnCanReadDiscreteInput;
    TCanReadRegisterEvent OnCanReadHoldingRegister;
    TCanReadRegisterEvent OnCanReadInputRegister;
    TCanWriteCoilEvent OnCanWriteCoil;
    TCanWriteRegisterEvent OnCanWriteHoldingRegister;
    TCommandHandlerExceptionEvent OnCommandHandlerException;
    TGetDiscreteBitValueEvent OnGetCoilValue;
    TGetDiscreteBitValueEvent OnGetDiscreteInputValue;
    TGetRegisterValueEvent OnGetHoldingRegisterValue;
    TGetRegisterValueEvent OnGetInputRegisterValue;
    TSetCoilValueEvent OnSetCoilValue;
    TSetRegisterValueEvent OnSetHoldingRegisterValue;

protected:
    // Each starts the out value at its default (refusal, false, 0), raises its
    // event when one is assigned and returns the out value.
    virtual bool DoAcceptCommand(uint8_t Command);
    virtual bool DoCanReadCoil(uint16_t BitAddr);
    virtual bool DoCanReadDiscreteInput(uint16_t BitAddr);
    virtual bool DoCanReadHoldingRegister(uint16_t RegAddr);
    virtual bool DoCanReadInputRegister(uint16_t RegAddr);
    virtual TItemWriteStatus DoCanWriteCoil(uint16_t BitAddr, bool BitValue);
    virtual TItemWriteStatus DoCanWriteHoldingRegister(uint16_t RegAddr, uint16_t RegValue);
    virtual void DoCommandHandlerException(uint8_t Command, TServerException Exception, uint8_t ExceptionCode);
    virtual bool DoGetCoilValue(uint16_t BitAddr);
    virtual bool DoGetDiscreteInputValue(uint16_t BitAddr);
    virtual uint16_t DoGetHoldingRegisterValue(uint16_t RegAddr);
    virtual uint16_t DoGetInputRegisterValue(uint16_t RegAddr);
    virtual void DoSetCoilValue(uint16_t BitAddr, bool BitValue);
    virtual void DoSetHoldingRegisterValue(uint16_t RegAddr, uint16_t RegValue);

    // Empties Buffer and writes an exception reply for Command with Code into
    // it, then raises OnCommandHandlerException.
    void BuildExceptionReply(TModbusBuffer& Buffer, uint8_t Command, uint8_t Code);

    void Notification(TComponent* AComponent, TOperation Operation) override;

    TModbusTransaction* FActiveTransaction = nullptr;
    uint8_t FAddress = 1;
    TModbusConnection* FConnection = nullptr;

private:
    class TRequest;
    enum TBitKind : uint8_t { bkCoils, bkDiscreteInputs };
    enum TRegisterKind : uint8_t { rkHolding, rkInput };

    void RejectCommand(TModbusTransaction& Transaction, uint8_t Command);
    // An exception reply whatever the request's address.
    void Refuse(TRequest& Request, TServerException Code);
    // An exception reply unless the request is a broadcast, which is never answered.
    void RefuseAddressed(TRequest& Request, TServerException Code);
    void EmitWriteReply(TRequest& Request, uint16_t First, uint16_t Second);
    void ProcessReadBits(TRequest& Request, TBitKind Kind);
    void ProcessReadRegisters(TRequest& Request, TRegisterKind Kind);
    void ProcessWriteSingleCoil(TRequest& Request);
    void ProcessWriteSingleRegister(TRequest& Request);
    void ProcessWriteMultipleCoils(TRequest& Request);
    void ProcessWriteMultipleRegisters(TRequest& Request);
};

}  // namespace rezidiz
