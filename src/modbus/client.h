#pragma once
// TModbusClient: the Modbus master side of the link. It is bound to one
// connection and one server address; each request function checks its
// arguments, queues a request on the connection and returns its ID at once.
// The result comes back on the main thread through DoneTransaction, which
// checks the reply against the request and raises the event of the function
// code, then OnTransactionProcessed.

#include "modbus/client_events.h"
#include "modbus/component.h"
#include "modbus/diagnostic_action.h"
#include "modbus/file_record.h"
#include "modbus/transaction.h"
#include "modbus/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rezidiz {

class TFrameReader;
class TModbusConnection;

class TModbusClient : public TComponent {
public:
    explicit TModbusClient(TComponent* AOwner = nullptr);
    ~TModbusClient() override;

    // The connection the client is registered with; not owned. Changing it
    // unregisters from the old one and registers with the new one.
    TModbusConnection* Connection() const { return FConnection; }
    void SetConnection(TModbusConnection* Value);
    // Lost attempts in a row that OnConsecutiveTimeoutLimitExceed waits for
    // beyond; -1 (any value below -1 too) switches the counting off. A change
    // clears the counter.
    int32_t MaxConsecutiveTimeouts() const { return FMaxConsecutiveTimeouts; }
    void SetMaxConsecutiveTimeouts(int32_t Value);
    // The address written into every request; 0 is a broadcast. A change
    // discards this client's requests still queued, without events.
    uint8_t ServerAddress() const { return FServerAddress; }
    void SetServerAddress(uint8_t Value);
    uint32_t ConsecutiveTimeoutCount() const { return FConsecutiveTimeoutCount; }

    // "There is no active connection" unless the connection is assigned and
    // active, and neither it nor this client is loading or designing.
    void CheckConnected() const;
    // "Client must be disconnected" when that connection is usable.
    void CheckDisconnected() const;
    void ClearConsecutiveTimeoutCounter() { FConsecutiveTimeoutCount = 0; }

    // Called by the connection with a finished transaction of this client;
    // the transaction stays the caller's.
    virtual void DoneTransaction(TModbusTransaction& Transaction);

    // The text of an exception code, as OnTranslateExceptionCode leaves it.
    std::string ExceptionCodeToStr(uint8_t ExceptionCode);

    // Requests. Each returns the new transaction's ID; UserData comes back in
    // Info.UserData and is never read or written by the link.
    uint32_t ReadCoils(uint16_t StartBit, uint16_t BitCount, void* UserData = nullptr);
    uint32_t ReadDiscreteInputs(uint16_t StartBit, uint16_t BitCount, void* UserData = nullptr);
    uint32_t ReadHoldingRegisters(uint16_t StartReg, uint16_t RegCount, void* UserData = nullptr);
    uint32_t ReadInputRegisters(uint16_t StartReg, uint16_t RegCount, void* UserData = nullptr);
    uint32_t WriteSingleCoil(uint16_t BitAddr, bool BitValue, void* UserData = nullptr);
    uint32_t WriteSingleRegister(uint16_t RegAddr, uint16_t RegValue, void* UserData = nullptr);
    uint32_t ReadExceptionStatus(void* UserData = nullptr);
    uint32_t Diagnostics(TDiagnosticAction Action, void* UserData = nullptr);
    uint32_t WriteMultipleCoils(uint16_t StartBit, const TBitValues& BitValues, void* UserData = nullptr);
    uint32_t WriteMultipleRegisters(uint16_t StartReg, const TRegValues& RegValues, void* UserData = nullptr);
    uint32_t ReportServerID(void* UserData = nullptr);
    // The caller's list is read while the request is built and never kept.
    uint32_t ReadFileRecord(const TModbusFileRecordList& FileRecList, void* UserData = nullptr);
    uint32_t WriteFileRecord(const TModbusFileRecordList& FileRecList, void* UserData = nullptr);
    uint32_t MaskWriteSingleRegister(uint16_t RegAddr, uint16_t AndMask, uint16_t OrMask, void* UserData = nullptr);
    uint32_t ReadWriteMultipleRegisters(uint16_t StartRegToRead, uint16_t RegCountToRead, uint16_t StartRegToWrite,
                                        const TRegValues& RegValuesToWrite, void* UserData = nullptr);
    // A free-form request: Command and up to 252 data bytes. The reply is
    // awaited even from address 0 and reported as it came; with
    // PromiscuousMode a reply from any server ends it, and Info.Address then
    // names the server that answered.
    uint32_t InitCustomTransaction(uint8_t Command, const TFrameData& RequestData, bool PromiscuousMode,
                                   void* UserData = nullptr);

    // Events; every one fires for every outcome of its transaction, and values
    // read from the device are valid only when Info.Reply is srNormalReply.
    TMultipleBitsAccessEvent OnCoilsRead;
    TModbusClientNotifyEvent OnConsecutiveTimeoutLimitExceed;
    TCustomTransactionCompleteEvent OnCustomTransactionComplete;
    TDiagnosticsEvent OnDiagnostics;
    TMultipleBitsAccessEvent OnDiscreteInputsRead;
    TExceptionStatusReadEvent OnExceptionStatusRead;
    TFileRecordAccessEvent OnFileRecordRead;
    TFileRecordAccessEvent OnFileRecordWrite;
    TMultipleRegistersAccessEvent OnHoldingRegistersRead;
    TMultipleRegistersAccessEvent OnInputRegistersRead;
    TMultipleBitsAccessEvent OnMultipleCoilsWrite;
    TMultipleRegistersReadWriteEvent OnMultipleRegistersReadWrite;
    TMultipleRegistersAccessEvent OnMultipleRegistersWrite;
    TServerIdentificationReportEvent OnServerIdentificationReport;
    TSingleCoilWriteEvent OnSingleCoilWrite;
    TSingleRegisterMaskWriteEvent OnSingleRegisterMaskWrite;
    TSingleRegisterWriteEvent OnSingleRegisterWrite;
    TTransactionProcessedEvent OnTransactionProcessed;
    TTranslateExceptionCodeEvent OnTranslateExceptionCode;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

    virtual void DoCoilsRead(const TTransactionInfo& Info, uint16_t StartBit, uint16_t BitCount,
                             const TBitValues& BitValues);
    virtual void DoConsecutiveTimeoutLimitExceed();
    virtual void DoCustomTransactionComplete(TModbusTransaction& Transaction, uint8_t Command);
    virtual void DoDiagnostics(const TTransactionInfo& Info, TDiagnosticAction Action, uint16_t Result);
    virtual void DoDiscreteInputsRead(const TTransactionInfo& Info, uint16_t StartBit, uint16_t BitCount,
                                      const TBitValues& BitValues);
    virtual void DoExceptionStatusRead(const TTransactionInfo& Info, const TExceptionStatusValues& StatusValues);
    virtual void DoFileRecordRead(const TTransactionInfo& Info, const TModbusFileRecordList& FileRecList);
    virtual void DoFileRecordWrite(const TTransactionInfo& Info, const TModbusFileRecordList& FileRecList);
    virtual void DoHoldingRegistersRead(const TTransactionInfo& Info, uint16_t StartReg, uint16_t RegCount,
                                        const TRegValues& RegValues);
    virtual void DoInputRegistersRead(const TTransactionInfo& Info, uint16_t StartReg, uint16_t RegCount,
                                      const TRegValues& RegValues);
    virtual void DoMultipleCoilsWrite(const TTransactionInfo& Info, uint16_t StartBit, uint16_t BitCount,
                                      const TBitValues& BitValues);
    virtual void DoMultipleRegistersReadWrite(const TTransactionInfo& Info, uint16_t StartRegToRead,
                                              uint16_t RegCountToRead, const TRegValues& RegValuesToRead,
                                              uint16_t StartRegToWrite, uint16_t RegCountToWrite,
                                              const TRegValues& RegValuesToWrite);
    virtual void DoMultipleRegistersWrite(const TTransactionInfo& Info, uint16_t StartReg, uint16_t RegCount,
                                          const TRegValues& RegValues);
    virtual void DoServerIdentificationReport(const TTransactionInfo& Info, int32_t Count,
                                              const TServerIdentificationData& Data);
    virtual void DoSingleCoilWrite(const TTransactionInfo& Info, uint16_t BitAddr, bool BitValue);
    virtual void DoSingleRegisterMaskWrite(const TTransactionInfo& Info, uint16_t RegAddr, uint16_t AndMask,
                                           uint16_t OrMask);
    virtual void DoSingleRegisterWrite(const TTransactionInfo& Info, uint16_t RegAddr, uint16_t RegValue);
    virtual void DoTransactionProcessed(const TTransactionInfo& Info, uint8_t Command, bool Custom);
    virtual void DoTranslateExceptionCode(uint8_t ExceptionCode, std::string& Description);

private:
    // The common steps of every request after the argument checks: build the
    // transaction around the PDU that PutPdu writes, queue it, return its ID.
    // Custom and Promiscuous mark a custom request.
    uint32_t QueueRequest(void* UserData, const std::function<void(TModbusBuffer&)>& PutPdu,
                          bool Custom = false, bool Promiscuous = false);

    // Readers over the data of the request and of the reply of a transaction,
    // for the reply handlers.
    TFrameReader QueryReader(TModbusTransaction& Transaction) const;
    // Runs Check over a normal reply whose function code is the request's;
    // any other reply is left alone. A check that fails, that reads more than
    // the device sent or that leaves bytes unread turns the outcome into
    // srUnmatchedReply. True when the reply passed: only then may the caller
    // keep what Check read.
    bool CheckReply(TModbusTransaction& Transaction, const std::function<void(TFrameReader&)>& Check) const;

    // Reply handlers, one per group of function codes.
    void HandleBitsRead(TModbusTransaction& Transaction, uint8_t Command);
    void HandleRegistersRead(TModbusTransaction& Transaction, uint8_t Command);
    void HandleSingleCoilWrite(TModbusTransaction& Transaction);
    void HandleSingleRegisterWrite(TModbusTransaction& Transaction);
    void HandleExceptionStatusRead(TModbusTransaction& Transaction);
    void HandleDiagnostics(TModbusTransaction& Transaction);
    void HandleMultipleCoilsWrite(TModbusTransaction& Transaction);
    void HandleMultipleRegistersWrite(TModbusTransaction& Transaction);
    void HandleServerIdentificationReport(TModbusTransaction& Transaction);
    void HandleFileRecordRead(TModbusTransaction& Transaction);
    void HandleFileRecordWrite(TModbusTransaction& Transaction);
    void HandleSingleRegisterMaskWrite(TModbusTransaction& Transaction);
    void HandleMultipleRegistersReadWrite(TModbusTransaction& Transaction);
    void CompleteCustomTransaction(TModbusTransaction& Transaction, uint8_t Command);

    // A reply frame arrived and was decoded: the server answered.
    static bool Answered(TServerReply Reply);
    // After OnTransactionProcessed: counts the attempts of lost transactions.
    void CountConsecutiveTimeouts(const TTransactionInfo& Info);

    TModbusConnection* FConnection = nullptr;
    uint32_t FConsecutiveTimeoutCount = 0;
    int32_t FMaxConsecutiveTimeouts = -1;
    uint8_t FServerAddress = 1;
};

}  // namespace rezidiz
