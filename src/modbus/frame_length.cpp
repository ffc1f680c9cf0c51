/*
 * Works out a frame's length from its head alone. A switch on the function code picks either a
 * fixed data size (Fixed) or a byte count at a known offset (Counted), and answers NeedMore while
 * the deciding bytes have not arrived. Requests and replies have separate tables, since one code
 * carries different data in each direction. Only the diagnostics echo reply needs the request's
 * shape, which ShapeOfRequest takes from a whole request frame.
 */
#include "modbus/frame_length.h"

#include "modbus/function_codes.h"

namespace rezidiz {

namespace {

constexpr uint8_t ExceptionBit = 0x80;
// Codes outside TFunctionCode that these tables still size.
constexpr uint8_t fnGetCommEventCounter = 0x0B;
constexpr uint8_t fnGetCommEventLog = 0x0C;
constexpr uint16_t ReturnQueryData = 0x0000;

// Address and function code.
constexpr int32_t Head = 2;

// A frame of Head + Fixed bytes of data.
TLengthHint Fixed(int32_t Data, int32_t CheckSize) { return TLengthHint::Known(Head + Data + CheckSize); }

// A frame whose data holds Before bytes, a byte count at that place, and that
// many bytes after it.
TLengthHint Counted(const uint8_t* Frame, int32_t Size, int32_t Before, int32_t CheckSize)
{
    // Example, a Write Multiple Registers request with a CRC: Before is 4, so the count sits at
    // index 6. With a count of 4 the frame is 7 + 4 + 2 = 13 bytes, and with 6 or fewer bytes so
    // far it asks for 7.
    const int32_t countAt = Head + Before;
    if (Size <= countAt)
        return TLengthHint::NeedMore(countAt + 1);
    return TLengthHint::Known(countAt + 1 + Frame[countAt] + CheckSize);
}

}  // namespace

TLengthHint RequestLength(const uint8_t* Frame, int32_t Size, int32_t CheckSize)
{
    if (Size < Head)
        return TLengthHint::NeedMore(Head);
    switch (Frame[1]) {
    case fnReadCoils:
    case fnReadDiscreteInputs:
    case fnReadHoldingRegisters:
    case fnReadInputRegisters:
    case fnWriteSingleCoil:
    case fnWriteSingleRegister:
        // Start address and quantity (or value): 2 + 4 + 2 = 8 bytes with a CRC.
        return Fixed(4, CheckSize);
    case fnReadExceptionStatus:
    case fnGetCommEventCounter:
    case fnGetCommEventLog:
    case fnReportServerID:
        return Fixed(0, CheckSize);
    case fnDiagnostics:
        // Serial-line sub-functions carry one word of data; the echo test
        // (sub-function 0) may carry any amount.
        if (Size < Head + 2)
            return TLengthHint::NeedMore(Head + 2);
        if ((Frame[2] << 8 | Frame[3]) == ReturnQueryData)
            return TLengthHint::Unknown();
        return Fixed(4, CheckSize);
    case fnWriteMultipleCoils:
    case fnWriteMultipleRegisters:
        return Counted(Frame, Size, 4, CheckSize);
    case fnReadFileRecord:
    case fnWriteFileRecord:
        return Counted(Frame, Size, 0, CheckSize);
    case fnMaskWriteRegister:
        return Fixed(6, CheckSize);
    case fnReadWriteMultipleRegisters:
        return Counted(Frame, Size, 8, CheckSize);
    default:
        return TLengthHint::Unknown();
    }
}

TLengthHint ReplyLength(const uint8_t* Frame, int32_t Size, int32_t CheckSize,
                        const std::optional<TRequestShape>& Request)
{
    if (Size < Head)
        return TLengthHint::NeedMore(Head);
    const uint8_t function = Frame[1];
    // Masking the exception bit lets the exception form of the request's code pass, e.g. 0x83
    // against a request of 0x03.
    if (Request && (function & ~ExceptionBit) != Request->Function)
        return TLengthHint::Unknown();
    // Code 0 and its exception form 0x80 name no function.
    if (function == ExceptionBit || function == 0)
        return TLengthHint::Unknown();
    // Every other exception reply, even one of an unknown code, carries one exception code byte: 5
    // bytes with a CRC.
    if (function & ExceptionBit)
        return Fixed(1, CheckSize);
    switch (function) {
    case fnReadCoils:
    case fnReadDiscreteInputs:
    case fnReadHoldingRegisters:
    case fnReadInputRegisters:
    case fnReportServerID:
    case fnReadFileRecord:
    case fnWriteFileRecord:
    case fnReadWriteMultipleRegisters:
    case fnGetCommEventLog:
        return Counted(Frame, Size, 0, CheckSize);
    case fnWriteSingleCoil:
    case fnWriteSingleRegister:
    case fnWriteMultipleCoils:
    case fnWriteMultipleRegisters:
    case fnGetCommEventCounter:
        return Fixed(4, CheckSize);
    case fnReadExceptionStatus:
        return Fixed(1, CheckSize);
    case fnMaskWriteRegister:
        return Fixed(6, CheckSize);
    case fnDiagnostics: {
        if (Size < Head + 2)
            return TLengthHint::NeedMore(Head + 2);
        if ((Frame[2] << 8 | Frame[3]) != ReturnQueryData)
            return Fixed(4, CheckSize);
        // The echo of the request's own data.
        if (!Request || Request->SubFunction != ReturnQueryData || Request->Length < Head + 2 + CheckSize)
            return TLengthHint::Unknown();
        // The stored length is that of the whole request frame, check included, so it is returned
        // unchanged.
        return TLengthHint::Known(Request->Length);
    }
    default:
        return TLengthHint::Unknown();
    }
}

TRequestShape ShapeOfRequest(const uint8_t* Frame, int32_t Size)
{
    TRequestShape shape;
    shape.Length = Size;
    // With one byte or none, Function stays 0, and then every reply judged against this shape is
    // unknown.
    if (Size > 1)
        shape.Function = Frame[1];
    if (Size > 3 && shape.Function == fnDiagnostics)
        shape.SubFunction = static_cast<uint16_t>(Frame[2] << 8 | Frame[3]);
    return shape;
}

}  // namespace rezidiz
