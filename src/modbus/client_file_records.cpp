// The client's file-record functions: read file record (20) and write file
// record (21).

#include "modbus/client.h"

#include "modbus/errors.h"
#include "modbus/frame_reader_p.h"
#include "modbus/function_codes.h"

#include <algorithm>

namespace rezidiz {

namespace {

// Sub-request header: reference type, file number, record number, record length.
constexpr int64_t SubRequestSize = 7;

// Adds up Size over every record of List in index order, and an empty list sums to 0. The 64-bit
// sum lets the callers compare large lists against MaxPduSize without overflow.
template <typename F>
int64_t SumOver(const TModbusFileRecordList& List, F&& Size)
{
    int64_t sum = 0;
    for (int32_t i = 0; i < List.Count(); ++i)
        sum += Size(*List.Items(i));
    return sum;
}

// The response data length of a read: per record its sub-response length byte,
// its reference type and its registers.
int64_t ReadResponseLength(const TModbusFileRecordList& List)
{
    // For example, records of 3 and 5 registers give (6 + 2) + (10 + 2) = 20 bytes.
    return SumOver(List, [](const TModbusFileRecord& Record) { return 2 * int64_t(Record.RegCount()) + 2; });
}

// Each record adds its 7-byte header plus 2 bytes per register, so a record of 4 registers adds
// 15.
int64_t WriteRequestLength(const TModbusFileRecordList& List)
{
    return SumOver(List, [](const TModbusFileRecord& Record) { return SubRequestSize + 2 * int64_t(Record.RegCount()); });
}

void PutSubRequestHeader(TModbusBuffer& Buffer, const TModbusFileRecord& Record)
{
    Buffer.PutByte(FileRecordReferenceType);
    Buffer.PutWordHiLo(Record.FileID());
    Buffer.PutWordHiLo(Record.StartReg());
    // The register count is narrowed to 16 bits for the header.
    Buffer.PutWordHiLo(static_cast<uint16_t>(Record.RegCount()));
}

// Reads a sub-request header back and adds its record to List.
TModbusFileRecord& ReadSubRequestHeader(TFrameReader& Query, TModbusFileRecordList& List)
{
    // The reference type byte is skipped without being checked.
    Query.Byte();
    const uint16_t fileID = Query.Word();
    const uint16_t startReg = Query.Word();
    const uint16_t regCount = Query.Word();
    return *List.Add(fileID, startReg, regCount);
}

}  // namespace

uint32_t TModbusClient::ReadFileRecord(const TModbusFileRecordList& FileRecList, void* UserData)
{
    CheckConnected();
    // Both the request and the reply it asks for must fit a PDU.
    const int64_t count = FileRecList.Count();
    // An empty list is rejected. With 3 records, the request needs 2 + 21 = 23 bytes, and the
    // reply's length from ReadResponseLength plus 2 must fit as well.
    if (count < 1 || 2 + SubRequestSize * count > MaxPduSize || 2 + ReadResponseLength(FileRecList) > MaxPduSize)
        RaiseError(msg::InvalidFileRecordList);
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) {
        Buffer.PutByte(fnReadFileRecord);
        // The byte count is 7 per record, for example 21 for three records.
        Buffer.PutByte(static_cast<uint8_t>(SubRequestSize * count));
        for (int32_t i = 0; i < FileRecList.Count(); ++i)
            PutSubRequestHeader(Buffer, *FileRecList.Items(i));
    });
}

uint32_t TModbusClient::WriteFileRecord(const TModbusFileRecordList& FileRecList, void* UserData)
{
    CheckConnected();
    // This is computed before the emptiness test, which it does not affect, since an empty list
    // sums to 0.
    const int64_t length = WriteRequestLength(FileRecList);
    if (FileRecList.Count() < 1 || 2 + length > MaxPduSize)
        RaiseError(msg::InvalidFileRecordList);
    return QueueRequest(UserData, [&](TModbusBuffer& Buffer) {
        Buffer.PutByte(fnWriteFileRecord);
        // The byte count covers all sub-requests together with their register values.
        Buffer.PutByte(static_cast<uint8_t>(length));
        for (int32_t i = 0; i < FileRecList.Count(); ++i) {
            const TModbusFileRecord& record = *FileRecList.Items(i);
            PutSubRequestHeader(Buffer, record);
            for (int32_t r = 0; r < record.RegCount(); ++r)
                Buffer.PutWordHiLo(record.RegValues(r));
        }
    });
}

void TModbusClient::HandleFileRecordRead(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint8_t byteCount = query.Byte();
    TModbusFileRecordList records;
    // The record count is the byte count divided by 7, so 21 gives 3 records. Each header is read
    // back from the sent request.
    for (int64_t i = 0; i < byteCount / SubRequestSize; ++i)
        ReadSubRequestHeader(query, records);

    const bool passed = CheckReply(Transaction, [&](TFrameReader& Reply) {
        const uint8_t length = Reply.Byte();
        // The reply's length must equal what the sent records need. Require makes sure that many
        // bytes are present before the loop reads them.
        TFrameReader::Expect(length == ReadResponseLength(records));
        Reply.Require(length);
        for (int32_t i = 0; i < records.Count(); ++i) {
            TModbusFileRecord& record = *records.Items(i);
            // Each sub-response's own length counts its reference type byte and its registers, for
            // example 7 for 3 registers.
            TFrameReader::Expect(Reply.Byte() == 2 * record.RegCount() + 1);
            TFrameReader::Expect(Reply.Byte() == FileRecordReferenceType);
            for (int32_t r = 0; r < record.RegCount(); ++r)
                record.SetRegValues(r, Reply.Word());
        }
    });
    // On failure every register value is zeroed, while each record keeps its file, start and count
    // from the request.
    if (!passed) {
        for (int32_t i = 0; i < records.Count(); ++i)
            for (int32_t r = 0; r < records.Items(i)->RegCount(); ++r)
                records.Items(i)->SetRegValues(r, 0);
    }
    DoFileRecordRead(Transaction.Info, records);
}

void TModbusClient::HandleFileRecordWrite(TModbusTransaction& Transaction)
{
    TFrameReader query = QueryReader(Transaction);
    const uint8_t length = query.Byte();
    TModbusFileRecordList records;
    int64_t read = 0;
    // Sub-requests are read until the announced length is used up. Each one advances the position
    // by its header plus two bytes per register.
    while (read < length) {
        TModbusFileRecord& record = ReadSubRequestHeader(query, records);
        for (int32_t r = 0; r < record.RegCount(); ++r)
            record.SetRegValues(r, query.Word());
        read += SubRequestSize + 2 * int64_t(record.RegCount());
    }

    CheckReply(Transaction, [&](TFrameReader& Reply) {
        // The acknowledgement repeats the request's data byte for byte.
        TFrameReader request = QueryReader(Transaction);
        TFrameReader::Expect(Reply.Remaining() == request.Remaining());
        while (request.Remaining() > 0)
            TFrameReader::Expect(Reply.Byte() == request.Byte());
    });
    // The event reports the records as sent, whether or not the echo matched.
    DoFileRecordWrite(Transaction.Info, records);
}

}  // namespace rezidiz
