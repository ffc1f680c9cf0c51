// The client's reply checks for every function code: a request of the code
// the input picks, with fields from the input, answered by whatever reply
// data follows (sent with a valid error check, so that it reaches the
// checks), in both framings. A reply that passes as normal must be exactly
// as long as the request asks for.

#include "fuzz_input.h"
#include "open_connection.h"

#include "modbus/client.h"
#include "modbus/diagnostic_action.h"
#include "modbus/errors.h"
#include "modbus/function_codes.h"
#include "modbus/transaction.h"

#include <cstdlib>

namespace {

using namespace rezidiz;
using fuzzing::TFuzzInput;

// Appends the word high byte first, so 0x1234 becomes 0x12 then 0x34, as Modbus fields are sent.
void PutWord(TFrameData& Pdu, uint16_t Value)
{
    Pdu.push_back(static_cast<uint8_t>(Value >> 8));
    Pdu.push_back(static_cast<uint8_t>(Value));
}

// Pdu starts with the function code; ReplyDataSize counts the bytes after the function code in a
// normal reply and is what the target holds the client to.
struct TRequest {
    TFrameData Pdu;
    bool Custom = false;
    int32_t ReplyDataSize = -1;  // the data a normal reply has; -1: not fixed
};

// A request as the client builds it for the function the input picks.
TRequest MakeRequest(TFuzzInput& Input)
{
    // Fifteen codes; a pick below 240 chooses one by remainder, so a pick of 17 gives 17 % 15 = 2,
    // the holding registers read.
    static constexpr uint8_t Codes[] = {
        fnReadCoils,          fnReadDiscreteInputs,     fnReadHoldingRegisters, fnReadInputRegisters,
        fnWriteSingleCoil,    fnWriteSingleRegister,    fnReadExceptionStatus,  fnDiagnostics,
        fnWriteMultipleCoils, fnWriteMultipleRegisters, fnReportServerID,       fnReadFileRecord,
        fnWriteFileRecord,    fnMaskWriteRegister,      fnReadWriteMultipleRegisters};
    const uint8_t Pick = Input.Byte();
    TRequest R;
    // Picks 240 to 255 make a custom request with any code and 0 to 7 raw data bytes;
    // ReplyDataSize stays -1, so only the code of the reply is checked.
    if (Pick >= 240) {
        R.Custom = true;
        R.Pdu.push_back(Input.Byte());
        const uint8_t DataSize = Input.Byte() % 8;
        for (uint8_t i = 0; i < DataSize; ++i)
            R.Pdu.push_back(Input.Byte());
        return R;
    }
    const uint8_t Code = Codes[Pick % std::size(Codes)];
    R.Pdu.push_back(Code);
    switch (Code) {
    case fnReadCoils:
    case fnReadDiscreteInputs: {
        const uint16_t Count = Input.Count(MaxReadBits);
        PutWord(R.Pdu, Input.Word());
        PutWord(R.Pdu, Count);
        // A byte count then one bit per coil, rounded up: a count of 10 gives 1 + 2 = 3 bytes.
        R.ReplyDataSize = 1 + (Count + 7) / 8;
        break;
    }
    case fnReadHoldingRegisters:
    case fnReadInputRegisters: {
        const uint16_t Count = Input.Count(MaxReadRegisters);
        PutWord(R.Pdu, Input.Word());
        PutWord(R.Pdu, Count);
        // A byte count then two bytes per register: a count of 100 gives 201 bytes.
        R.ReplyDataSize = 1 + 2 * Count;
        break;
    }
    case fnWriteSingleCoil:
        PutWord(R.Pdu, Input.Word());
        // Only 0xFF00 and 0x0000 are coil values a request may carry; the low bit of an input byte
        // picks one.
        PutWord(R.Pdu, Input.Byte() & 1 ? 0xFF00 : 0x0000);
        R.ReplyDataSize = 4;
        break;
    case fnWriteSingleRegister:
        PutWord(R.Pdu, Input.Word());
        PutWord(R.Pdu, Input.Word());
        R.ReplyDataSize = 4;
        break;
    case fnReadExceptionStatus: R.ReplyDataSize = 1; break;
    case fnDiagnostics: {
        // The sub-function and its data come from the table, so the request is one the client
        // would send; the normal reply echoes both words, four bytes.
        const TDiagnosticActionInfo& Action = DiagnosticActions[Input.Byte() % DiagnosticActions.size()];
        PutWord(R.Pdu, Action.SubFunction);
        PutWord(R.Pdu, Action.RequestData);
        R.ReplyDataSize = 4;
        break;
    }
    case fnWriteMultipleCoils: {
        const uint16_t Count = Input.Count(MaxWriteCoils);
        PutWord(R.Pdu, Input.Word());
        PutWord(R.Pdu, Count);
        // The byte count and the packed bits: a count of 9 gives 2 bytes.
        R.Pdu.push_back(static_cast<uint8_t>((Count + 7) / 8));
        for (int i = 0; i < (Count + 7) / 8; ++i)
            R.Pdu.push_back(Input.Byte());
        R.ReplyDataSize = 4;
        break;
    }
    case fnWriteMultipleRegisters: {
        const uint16_t Count = Input.Count(MaxWriteRegisters);
        PutWord(R.Pdu, Input.Word());
        PutWord(R.Pdu, Count);
        R.Pdu.push_back(static_cast<uint8_t>(2 * Count));
        for (int i = 0; i < Count; ++i)
            PutWord(R.Pdu, Input.Word());
        R.ReplyDataSize = 4;
        break;
    }
    // No fields, and the reply length is not fixed, so ReplyDataSize stays -1.
    case fnReportServerID: break;
    case fnReadFileRecord: {
        // Up to three records whose reply still fits a PDU.
        const uint8_t Records = 1 + Input.Byte() % 3;
        // Seven bytes per sub-request: reference type, file, record number and count.
        R.Pdu.push_back(static_cast<uint8_t>(7 * Records));
        int32_t ReplySize = 1;
        for (uint8_t i = 0; i < Records; ++i) {
            // At most 38 registers per record: each adds a length byte, the reference type and 2 ×
            // Count to the reply, so three records of 38 give 1 + 3 × 78 = 235 bytes.
            const uint16_t Count = Input.Count(38);
            R.Pdu.push_back(FileRecordReferenceType);
            PutWord(R.Pdu, Input.Word());
            // The start stays below 10000 - Count, so with 38 registers the highest start is 9961
            // and the last record is 9998.
            PutWord(R.Pdu, Input.Word() % (10000 - Count));
            PutWord(R.Pdu, Count);
            ReplySize += 2 + 2 * Count;
        }
        R.ReplyDataSize = ReplySize;
        break;
    }
    case fnWriteFileRecord: {
        const uint16_t Count = Input.Count(20);
        R.Pdu.push_back(static_cast<uint8_t>(7 + 2 * Count));
        R.Pdu.push_back(FileRecordReferenceType);
        PutWord(R.Pdu, Input.Word());
        PutWord(R.Pdu, Input.Word() % (10000 - Count));
        PutWord(R.Pdu, Count);
        for (int i = 0; i < Count; ++i)
            PutWord(R.Pdu, Input.Word());
        // A normal reply echoes the request, so its data is the PDU less the code: a count of 2
        // gives a PDU of 1 + 1 + 7 + 4 = 13 bytes and 12 of reply data.
        R.ReplyDataSize = static_cast<int32_t>(R.Pdu.size()) - 1;
        break;
    }
    case fnMaskWriteRegister:
        for (int i = 0; i < 3; ++i)
            PutWord(R.Pdu, Input.Word());
        // The reply echoes the address, the AND mask and the OR mask.
        R.ReplyDataSize = 6;
        break;
    case fnReadWriteMultipleRegisters: {
        const uint16_t ReadCount = Input.Count(MaxReadRegisters);
        const uint16_t WriteCount = Input.Count(MaxReadWriteRegisters);
        PutWord(R.Pdu, Input.Word());
        PutWord(R.Pdu, ReadCount);
        PutWord(R.Pdu, Input.Word());
        PutWord(R.Pdu, WriteCount);
        R.Pdu.push_back(static_cast<uint8_t>(2 * WriteCount));
        for (int i = 0; i < WriteCount; ++i)
            PutWord(R.Pdu, Input.Word());
        // Only the registers read come back: the write part is not echoed.
        R.ReplyDataSize = 1 + 2 * ReadCount;
        break;
    }
    default: break;
    }
    return R;
}

// The client keeps a pointer to the connection beside it, so the two live and die together.
struct TClientLine {
    explicit TClientLine(TTransmissionMode Mode) : Line(Mode) { Client.SetConnection(&Line.Connection); }
    fuzzing::TOpenConnection Line;
    TModbusClient Client;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // One pseudo-terminal per framing for the whole process, reused by every input.
    static TClientLine Rtu(tmRTU);
    static TClientLine Ascii(tmASCII);
    TFuzzInput Input(Data, Size);
    TClientLine& Line = Input.Byte() & 1 ? Ascii : Rtu;
    TModbusConnection& Connection = Line.Line.Connection;
    const TRequest Request = MakeRequest(Input);

    // Both frames carry address 1, the address the transaction is given below.
    TFrameData Query{1};
    Query.insert(Query.end(), Request.Pdu.begin(), Request.Pdu.end());
    TFrameData Reply{1};
    const TFrameData ReplyPdu = Input.Rest();
    Reply.insert(Reply.end(), ReplyPdu.begin(), ReplyPdu.end());
    // Cut so that the reply with its error check still fits the largest frame.
    if (Reply.size() > size_t(Connection.MaxFrameSize() - Connection.ErrorCheckSize()))
        Reply.resize(size_t(Connection.MaxFrameSize() - Connection.ErrorCheckSize()));
    // An address and a function code are the least a reply can be.
    if (Reply.size() < 2)
        return 0;

    TModbusTransaction Transaction(static_cast<uint32_t>(Connection.MaxFrameSize()));
    const TFrameData FramedQuery = Line.Line.Framed(Query);
    const TFrameData FramedReply = Line.Line.Framed(Reply);
    // Emptied first so each buffer holds only the framed bytes of this input.
    Transaction.QueryBuffer().SetSize(0);
    Transaction.QueryBuffer().PutBlock(FramedQuery.data(), static_cast<int32_t>(FramedQuery.size()));
    Transaction.ReplyBuffer().SetSize(0);
    Transaction.ReplyBuffer().PutBlock(FramedReply.data(), static_cast<int32_t>(FramedReply.size()));
    Transaction.Info.Address = 1;
    Transaction.Info.Retries = 1;
    Transaction.Custom = Request.Custom;
    // As the engine classifies it: the request's code with bit 7 set in an
    // exception reply's length is an exception, anything else goes to the checks.
    const uint8_t Code = Reply[1];
    if ((Code & 0x80) && Code == (Request.Pdu[0] | 0x80) && FramedReply.size() == size_t(Connection.MinReplySize())) {
        Transaction.Info.Reply = srExceptionReply;
        Connection.GetException(Transaction.ReplyBuffer(), Transaction.Info.Exception, Transaction.Info.ExceptionCode);
    } else {
        Transaction.Info.Reply = srNormalReply;
    }
    // Taken before DoneTransaction, which may change Info.Reply.
    const bool Exception = Transaction.Info.Reply == srExceptionReply;

    Line.Client.DoneTransaction(Transaction);
    // Only a reply the client still counts as normal after its checks must match the request.
    if (!Exception && !Request.Custom && Transaction.Info.Reply == srNormalReply) {
        const bool Answers = Code == Request.Pdu[0];
        // Address and code taken off: a 203-byte reply to a read of 100 registers has 201 bytes of
        // data, as expected.
        const int32_t DataSize = static_cast<int32_t>(Reply.size()) - 2;
        if (!Answers || (Request.ReplyDataSize >= 0 && DataSize != Request.ReplyDataSize))
            std::abort();
    }
    return 0;
}
