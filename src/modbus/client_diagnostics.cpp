// The client's status and identity functions: read exception status (7),
// diagnostics (8) and report server ID (17).

#include "modbus/client.h"

#include "modbus/errors.h"
#include "modbus/frame_reader_p.h"
#include "modbus/function_codes.h"

namespace rezidiz {

uint32_t TModbusClient::ReadExceptionStatus(void* UserData)
{
    CheckConnected();
    // The request is the function code alone.
    return QueueRequest(UserData, [](TModbusBuffer& Buffer) { Buffer.PutByte(fnReadExceptionStatus); });
}

uint32_t TModbusClient::Diagnostics(TDiagnosticAction Action, void* UserData)
{
    CheckConnected();
    // Action is mapped to its sub-function and its request data word. Both are written after the
    // function code.
    const TDiagnosticActionInfo& action = DiagnosticActionInfo(Action);
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) {
        Buffer.PutByte(fnDiagnostics);
        Buffer.PutWordHiLo(action.SubFunction);
        Buffer.PutWordHiLo(action.RequestData);
    });
}

uint32_t TModbusClient::ReportServerID(void* UserData)
{
    CheckConnected();
    return QueueRequest(UserData, [](TModbusBuffer& Buffer) { Buffer.PutByte(fnReportServerID); });
}

void TModbusClient::HandleExceptionStatusRead(TModbusTransaction& Transaction)
{
    // Eight bits are read from the reply, and all of them are reset to false if the check fails.
    TExceptionStatusValues status(8, false);
    if (!CheckReply(Transaction, [&](TFrameReader& Reply) { Reply.Bits(status); }))
        status.assign(8, false);
    DoExceptionStatusRead(Transaction.Info, status);
}

void TModbusClient::HandleDiagnostics(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint16_t subFunction = query.Word();
    const uint16_t requestData = query.Word();
    TDiagnosticAction action;
    // The action is recovered from the sent sub-function and data. A pair that matches no action
    // raises an error before any event is raised.
    if (!FindDiagnosticAction(subFunction, requestData, action))
        RaiseError(msg::UnknownDiagnosticAction);
    uint16_t result = 0;
    const bool passed = CheckReply(Transaction, [&](TFrameReader& Reply) {
        TFrameReader::Expect(Reply.Word() == subFunction);
        const uint16_t replyData = Reply.Word();
        // Actions that echo the request must return its data word unchanged. For every other
        // action, the reply's data word is the result.
        if (DiagnosticActions[action].EchoesRequest)
            TFrameReader::Expect(replyData == requestData);
        else
            result = replyData;
    });
    // A failed reply reports a result of 0.
    if (!passed)
        result = 0;
    DoDiagnostics(Transaction.Info, action, result);
}

void TModbusClient::HandleServerIdentificationReport(TModbusTransaction& Transaction)
{
    int32_t count = 0;
    TServerIdentificationData data;
    const bool passed = CheckReply(Transaction, [&](TFrameReader& Reply) {
        const uint8_t byteCount = Reply.Byte();
        // Require checks that byteCount bytes remain before they are read. count and data are set
        // only after every byte has been read.
        Reply.Require(byteCount);
        TServerIdentificationData bytes(byteCount);
        for (uint8_t& byte : bytes)
            byte = Reply.Byte();
        count = byteCount;
        data = std::move(bytes);
    });
    // On failure the event gets a count of 0 and no data.
    if (!passed) {
        count = 0;
        data.clear();
    }
    DoServerIdentificationReport(Transaction.Info, count, data);
}

}  // namespace rezidiz
