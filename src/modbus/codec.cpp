// The frame codec of the connection: frame layout and sizes in RTU and ASCII,
// building the header and error check, and the wire form in both directions.

#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/server.h"
#include "modbus/transaction.h"

#include <algorithm>
#include <cstring>

namespace rezidiz {

namespace {

// Largest PDU: function code plus 252 bytes of data.
constexpr int32_t MaxPduSize = 253;
constexpr int32_t AddressSize = 1;
constexpr int32_t CrcSize = 2;
constexpr int32_t LrcSize = 1;
// ":" before the hexadecimal body, CR LF after it.
constexpr int32_t AsciiFramingSize = 3;

constexpr uint8_t AsciiStart = ':';
constexpr uint8_t AsciiCR = '\r';
constexpr uint8_t AsciiLF = '\n';

// For example, a 3-byte binary frame becomes 2·3+3 = 9 wire bytes: one ':' character, six hex
// digits, then CR and LF.
int64_t AsciiWireSize(int64_t BinarySize)
{
    return 2 * BinarySize + AsciiFramingSize;
}

uint8_t HexDigit(unsigned Value)
{
    // Value must be 0..15. For example, 11 gives 'A'+1 = 'B'. Only upper-case letters are
    // produced.
    return static_cast<uint8_t>(Value < 10 ? '0' + Value : 'A' + Value - 10);
}

// The value of an upper-case hexadecimal digit, or -1 for any other character.
int DigitValue(uint8_t Char)
{
    if (Char >= '0' && Char <= '9')
        return Char - '0';
    if (Char >= 'A' && Char <= 'F')
        return Char - 'A' + 10;
    return -1;
}

}  // namespace

// The only header field is the address byte, so the function code always sits at offset 1.
int32_t TModbusConnection::HeaderSize() const
{
    return AddressSize;
}

int32_t TModbusConnection::ErrorCheckSize() const
{
    // RTU ends with a 2-byte CRC and ASCII with a 1-byte LRC. Any other mode raises InternalError.
    switch (FTransmissionMode) {
    case tmRTU: return CrcSize;
    case tmASCII: return LrcSize;
    }
    RaiseError(msg::InternalError);
}

int32_t TModbusConnection::MaxFrameSize() const
{
    // RTU: 1+253+2 = 256 bytes. ASCII: 1+253+1 = 255 bytes.
    return HeaderSize() + MaxPduSize + ErrorCheckSize();
}

int32_t TModbusConnection::InterimBufferSize() const
{
    switch (FTransmissionMode) {
    case tmRTU: return MaxFrameSize();
    // In ASCII the wire form of the largest frame is 2·255+3 = 513 bytes.
    case tmASCII: return static_cast<int32_t>(AsciiWireSize(MaxFrameSize()));
    }
    RaiseError(msg::InternalError);
}

int32_t TModbusConnection::MinRequestSize() const
{
    // Address, function code and error check: 4 bytes in RTU, 3 in ASCII.
    return HeaderSize() + 1 + ErrorCheckSize();
}

int32_t TModbusConnection::MinReplySize() const
{
    // One data byte at least: the exception code of an exception reply.
    return HeaderSize() + 2 + ErrorCheckSize();
}

int32_t TModbusConnection::MinFrameSize() const
{
    // A client receives replies and a server receives requests. A monitor sees both, so it takes
    // the smaller minimum: 4 in RTU and 3 in ASCII.
    switch (FConnectionMode) {
    case cmClient: return MinReplySize();
    case cmServer: return MinRequestSize();
    case cmMonitor: return std::min(MinRequestSize(), MinReplySize());
    }
    RaiseError(msg::InternalError);
}

void TModbusConnection::EmitHeader(const TModbusClient* Client, TModbusBuffer& Buffer) const
{
    // Without a client the address is 0, the broadcast address.
    Buffer.PutByte(Client ? Client->ServerAddress() : 0);
}

void TModbusConnection::EmitHeader(const TModbusServer* Server, TModbusBuffer& Buffer) const
{
    Buffer.PutByte(Server ? Server->Address() : 0);
}

void TModbusConnection::EmitHeader(std::nullptr_t, TModbusBuffer& Buffer) const
{
    Buffer.PutByte(0);
}

void TModbusConnection::EmitErrorCheck(TModbusBuffer& Buffer) const
{
    switch (FTransmissionMode) {
    // The CRC goes out low byte first.
    case tmRTU: return Buffer.PutWordLoHi(Buffer.CRC16());
    case tmASCII: return Buffer.PutByte(Buffer.LRC8());
    }
    RaiseError(msg::InternalError);
}

int32_t TModbusConnection::EncodeFrame(const TModbusBuffer& Buffer, uint8_t* Dest, int32_t DestSize) const
{
    const int32_t n = Buffer.Size();
    // An empty or negative-size buffer writes nothing to Dest and returns 0.
    if (n <= 0)
        return 0;
    const uint8_t* source = Buffer.StartPtr();
    switch (FTransmissionMode) {
    case tmRTU:
        // A destination that is too small raises EncodeFailed instead of writing a truncated
        // frame.
        if (n > DestSize)
            RaiseError(msg::EncodeFailed);
        std::memcpy(Dest, source, static_cast<size_t>(n));
        return n;
    case tmASCII: {
        const int64_t m = AsciiWireSize(n);
        if (m > DestSize)
            RaiseError(msg::EncodeFailed);
        uint8_t* out = Dest;
        *out++ = AsciiStart;
        // Each byte becomes two digits, high nibble first. For example, 0x3F becomes '3' then 'F'.
        for (int32_t i = 0; i < n; ++i) {
            *out++ = HexDigit(source[i] >> 4);
            *out++ = HexDigit(source[i] & 0x0F);
        }
        *out++ = AsciiCR;
        *out++ = AsciiLF;
        return static_cast<int32_t>(m);
    }
    }
    RaiseError(msg::InternalError);
}

bool TModbusConnection::DecodeFrame(const uint8_t* Source, TModbusBuffer& Buffer, int32_t Size) const
{
    // Clearing the buffer first leaves it empty after every early false return.
    Buffer.SetSize(0);
    const int32_t minFrameSize = MinFrameSize();
    switch (FTransmissionMode) {
    case tmRTU:
        if (Size < minFrameSize)
            return false;
        // Oversized input raises DecodeFailed instead of returning false.
        if (Size > Buffer.Capacity())
            RaiseError(msg::DecodeFailed);
        std::memcpy(Buffer.StartPtr(), Source, static_cast<size_t>(Size));
        Buffer.SetSize(Size);
        return VerifyErrorCheck(Buffer);
    case tmASCII: {
        // A valid ASCII wire frame is 2n+3 bytes long, which is always odd, so an even Size cannot
        // be one. For example, the server minimum in ASCII is 3 bytes, which needs at least 9 wire
        // bytes.
        if (Size < AsciiWireSize(minFrameSize) || Size % 2 == 0 || Source[0] != AsciiStart ||
            Source[Size - 2] != AsciiCR || Source[Size - 1] != AsciiLF)
            return false;
        // For example, Size 9 gives (9−3)/2 = 3 binary bytes.
        const int32_t n = (Size - AsciiFramingSize) / 2;
        if (n > Buffer.Capacity())
            RaiseError(msg::DecodeFailed);
        // Anything but an upper-case hexadecimal digit is line damage; refusing
        // it here keeps such bytes from ever reaching the LRC test.
        uint8_t* out = Buffer.StartPtr();
        const uint8_t* digits = Source + 1;
        for (int32_t i = 0; i < n; ++i) {
            const int high = DigitValue(digits[2 * i]);
            const int low = DigitValue(digits[2 * i + 1]);
            if (high < 0 || low < 0)
                return false;
            out[i] = static_cast<uint8_t>(high << 4 | low);
        }
        // The size is set only after every digit pair has decoded, so a bad digit leaves the
        // buffer empty.
        Buffer.SetSize(n);
        return VerifyErrorCheck(Buffer);
    }
    }
    RaiseError(msg::InternalError);
}

bool TModbusConnection::VerifyErrorCheck(TModbusBuffer& Buffer) const
{
    const int32_t checkSize = ErrorCheckSize();
    if (Buffer.Size() < checkSize)
        return false;
    // The check is computed over the bytes before this position, that is, over the whole frame
    // minus its own check bytes. The stored value is then read from that same position.
    Buffer.SetPosition(Buffer.Size() - checkSize);
    switch (FTransmissionMode) {
    case tmRTU: return Buffer.CRC16() == Buffer.GetWordLoHi();
    case tmASCII: return Buffer.LRC8() == Buffer.GetByte();
    }
    RaiseError(msg::InternalError);
}

uint8_t TModbusConnection::GetFrameAddress(TModbusBuffer& Buffer) const
{
    Buffer.SetPosition(0);
    return Buffer.GetByte();
}

uint8_t TModbusConnection::GetCommand(TModbusBuffer& Buffer) const
{
    Buffer.SetPosition(HeaderSize());
    return Buffer.GetByte();
}

void TModbusConnection::GetException(TModbusBuffer& Buffer, TServerException& Exception,
                                     uint8_t& ExceptionCode) const
{
    // The exception code is the byte right after the function code.
    Buffer.SetPosition(HeaderSize() + 1);
    ExceptionCode = Buffer.GetByte();
    Exception = ExceptionFromCode(ExceptionCode);
}

}  // namespace rezidiz
