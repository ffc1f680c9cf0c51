/*
 * Forwards each client event to its std::function handler, passing this client as Sender and the
 * event's arguments unchanged. The reply handlers of the function files build those arguments from
 * the sent request and the checked reply, then call the matching Do method. A handler therefore
 * runs inside reply handling, and the const references it receives last only for that call. Every
 * Do method tests its handler before calling it, because calling an empty std::function throws
 * std::bad_function_call.
 */
#include "modbus/client.h"

// Each event is raised through its own overridable method, which does nothing
// while no handler is assigned.

namespace rezidiz {

void TModbusClient::DoCoilsRead(const TTransactionInfo& Info, uint16_t StartBit, uint16_t BitCount, const TBitValues& BitValues)
{
    if (OnCoilsRead)
        OnCoilsRead(this, Info, StartBit, BitCount, BitValues);
}

// No transaction record is carried: only the client is passed.
void TModbusClient::DoConsecutiveTimeoutLimitExceed()
{
    if (OnConsecutiveTimeoutLimitExceed)
        OnConsecutiveTimeoutLimitExceed(this);
}

// Unlike Info elsewhere, the transaction is passed by non-const reference, so the handler can read
// both of its frames.
void TModbusClient::DoCustomTransactionComplete(TModbusTransaction& Transaction, uint8_t Command)
{
    if (OnCustomTransactionComplete)
        OnCustomTransactionComplete(this, Transaction, Command);
}

void TModbusClient::DoDiagnostics(const TTransactionInfo& Info, TDiagnosticAction Action, uint16_t Result)
{
    if (OnDiagnostics)
        OnDiagnostics(this, Info, Action, Result);
}

void TModbusClient::DoDiscreteInputsRead(const TTransactionInfo& Info, uint16_t StartBit, uint16_t BitCount, const TBitValues& BitValues)
{
    if (OnDiscreteInputsRead)
        OnDiscreteInputsRead(this, Info, StartBit, BitCount, BitValues);
}

// The reply handler passes eight bits here, all false when its check failed.
void TModbusClient::DoExceptionStatusRead(const TTransactionInfo& Info, const TExceptionStatusValues& StatusValues)
{
    if (OnExceptionStatusRead)
        OnExceptionStatusRead(this, Info, StatusValues);
}

void TModbusClient::DoFileRecordRead(const TTransactionInfo& Info, const TModbusFileRecordList& FileRecList)
{
    if (OnFileRecordRead)
        OnFileRecordRead(this, Info, FileRecList);
}

void TModbusClient::DoFileRecordWrite(const TTransactionInfo& Info, const TModbusFileRecordList& FileRecList)
{
    if (OnFileRecordWrite)
        OnFileRecordWrite(this, Info, FileRecList);
}

void TModbusClient::DoHoldingRegistersRead(const TTransactionInfo& Info, uint16_t StartReg, uint16_t RegCount, const TRegValues& RegValues)
{
    if (OnHoldingRegistersRead)
        OnHoldingRegistersRead(this, Info, StartReg, RegCount, RegValues);
}

void TModbusClient::DoInputRegistersRead(const TTransactionInfo& Info, uint16_t StartReg, uint16_t RegCount, const TRegValues& RegValues)
{
    if (OnInputRegistersRead)
        OnInputRegistersRead(this, Info, StartReg, RegCount, RegValues);
}

void TModbusClient::DoMultipleCoilsWrite(const TTransactionInfo& Info, uint16_t StartBit, uint16_t BitCount, const TBitValues& BitValues)
{
    if (OnMultipleCoilsWrite)
        OnMultipleCoilsWrite(this, Info, StartBit, BitCount, BitValues);
}

void TModbusClient::DoMultipleRegistersReadWrite(const TTransactionInfo& Info, uint16_t StartRegToRead, uint16_t RegCountToRead,
                                                 const TRegValues& RegValuesToRead, uint16_t StartRegToWrite,
                                                 uint16_t RegCountToWrite, const TRegValues& RegValuesToWrite)
{
    if (OnMultipleRegistersReadWrite)
        OnMultipleRegistersReadWrite(this, Info, StartRegToRead, RegCountToRead, RegValuesToRead, StartRegToWrite,
                                     RegCountToWrite, RegValuesToWrite);
}

void TModbusClient::DoMultipleRegistersWrite(const TTransactionInfo& Info, uint16_t StartReg, uint16_t RegCount, const TRegValues& RegValues)
{
    if (OnMultipleRegistersWrite)
        OnMultipleRegistersWrite(this, Info, StartReg, RegCount, RegValues);
}

// Count is passed separately from Data. The reply handler sets it to the number of data bytes, or
// 0 on failure.
void TModbusClient::DoServerIdentificationReport(const TTransactionInfo& Info, int32_t Count, const TServerIdentificationData& Data)
{
    if (OnServerIdentificationReport)
        OnServerIdentificationReport(this, Info, Count, Data);
}

// BitValue is already decided, so the handler never sees the raw coil word.
void TModbusClient::DoSingleCoilWrite(const TTransactionInfo& Info, uint16_t BitAddr, bool BitValue)
{
    if (OnSingleCoilWrite)
        OnSingleCoilWrite(this, Info, BitAddr, BitValue);
}

void TModbusClient::DoSingleRegisterMaskWrite(const TTransactionInfo& Info, uint16_t RegAddr, uint16_t AndMask, uint16_t OrMask)
{
    if (OnSingleRegisterMaskWrite)
        OnSingleRegisterMaskWrite(this, Info, RegAddr, AndMask, OrMask);
}

void TModbusClient::DoSingleRegisterWrite(const TTransactionInfo& Info, uint16_t RegAddr, uint16_t RegValue)
{
    if (OnSingleRegisterWrite)
        OnSingleRegisterWrite(this, Info, RegAddr, RegValue);
}

void TModbusClient::DoTransactionProcessed(const TTransactionInfo& Info, uint8_t Command, bool Custom)
{
    if (OnTransactionProcessed)
        OnTransactionProcessed(this, Info, Command, Custom);
}

// Without a handler, Description stays as the caller passed it.
void TModbusClient::DoTranslateExceptionCode(uint8_t ExceptionCode, std::string& Description)
{
    if (OnTranslateExceptionCode)
        OnTranslateExceptionCode(this, ExceptionCode, Description);
}

}  // namespace rezidiz
