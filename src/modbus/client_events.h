#pragma once
// The event types of TModbusClient. Sender is the client that raises the
// event; Info is the record of the transaction the event reports. Arrays and
// lists are made for the one event: a handler that wants to keep values
// copies them.

#include "modbus/diagnostic_action.h"
#include "modbus/file_record.h"
#include "modbus/transaction.h"
#include "modbus/types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rezidiz {

class TModbusClient;

// Bit k of a read exception-status byte; always 8 elements.
using TExceptionStatusValues = std::vector<bool>;
// The data bytes of a report-server-ID reply.
using TServerIdentificationData = std::vector<uint8_t>;

using TMultipleRegistersAccessEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    uint16_t StartReg, uint16_t RegCount, const TRegValues& RegValues)>;
using TSingleRegisterWriteEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    uint16_t RegAddr, uint16_t RegValue)>;
using TSingleRegisterMaskWriteEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    uint16_t RegAddr, uint16_t AndMask, uint16_t OrMask)>;
using TMultipleRegistersReadWriteEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    uint16_t StartRegToRead, uint16_t RegCountToRead, const TRegValues& RegValuesToRead,
    uint16_t StartRegToWrite, uint16_t RegCountToWrite, const TRegValues& RegValuesToWrite)>;
using TMultipleBitsAccessEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    uint16_t StartBit, uint16_t BitCount, const TBitValues& BitValues)>;
using TSingleCoilWriteEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    uint16_t BitAddr, bool BitValue)>;
using TExceptionStatusReadEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    const TExceptionStatusValues& StatusValues)>;
using TDiagnosticsEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    TDiagnosticAction Action, uint16_t Result)>;
using TServerIdentificationReportEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    int32_t Count, const TServerIdentificationData& Data)>;
using TFileRecordAccessEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    const TModbusFileRecordList& FileRecList)>;
// The whole transaction: the handler reads Info and both frames itself.
using TCustomTransactionCompleteEvent = std::function<void(TModbusClient* Sender, TModbusTransaction& Transaction,
    uint8_t Command)>;
using TTransactionProcessedEvent = std::function<void(TModbusClient* Sender, const TTransactionInfo& Info,
    uint8_t Command, bool Custom)>;
// The handler may replace Description.
using TTranslateExceptionCodeEvent = std::function<void(TModbusClient* Sender, uint8_t ExceptionCode,
    std::string& Description)>;
using TModbusClientNotifyEvent = std::function<void(TModbusClient* Sender)>;

}  // namespace rezidiz
