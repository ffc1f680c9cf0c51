/*
 * Formats frames for display: FunctionCodeName maps the codes of TFunctionCode to names,
 * FunctionText builds a one-line label from a decoded frame, and SpacedHex prints raw bytes.
 */
#include "modbus/frame_text.h"

#include "modbus/exception_texts_p.h"
#include "modbus/function_codes.h"

#include <cstdio>

namespace rezidiz {

const char* FunctionCodeName(uint8_t Code)
{
    switch (Code) {
    case fnReadCoils: return "Read Coils";
    case fnReadDiscreteInputs: return "Read Discrete Inputs";
    case fnReadHoldingRegisters: return "Read Holding Registers";
    case fnReadInputRegisters: return "Read Input Registers";
    case fnWriteSingleCoil: return "Write Single Coil";
    case fnWriteSingleRegister: return "Write Single Register";
    case fnReadExceptionStatus: return "Read Exception Status";
    case fnDiagnostics: return "Diagnostics";
    case fnWriteMultipleCoils: return "Write Multiple Coils";
    case fnWriteMultipleRegisters: return "Write Multiple Registers";
    case fnReportServerID: return "Report Server ID";
    case fnReadFileRecord: return "Read File Record";
    case fnWriteFileRecord: return "Write File Record";
    case fnMaskWriteRegister: return "Mask Write Register";
    case fnReadWriteMultipleRegisters: return "Read/Write Multiple Registers";
    }
    // Codes not listed, exception forms such as 0x83 included, fall through to here.
    return "Unknown function";
}

std::string FunctionText(const TModbusFrame& Frame)
{
    if (Frame.Binary().empty())
        return {};
    // snprintf cuts a longer text to fit the 96 characters rather than overrunning them.
    char Text[96];
    // IsException needs bit 7 set and exactly one data byte, so a bit-7 code with more data goes
    // to the name lookup and reads as Unknown function.
    if (Frame.IsException())
        std::snprintf(Text, sizeof Text, "%02X Exception %02X %s", Frame.Function(), Frame.ExceptionCode(),
                      ExceptionCodeText(Frame.ExceptionCode()));
    else
        std::snprintf(Text, sizeof Text, "%02X %s", Frame.Function(), FunctionCodeName(Frame.Function()));
    return Text;
}

std::string SpacedHex(std::span<const uint8_t> Bytes)
{
    std::string Text;
    // Two digits per byte plus a separator: one character more than the text needs.
    Text.reserve(Bytes.size() * 3);
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < Bytes.size(); ++i) {
        if (i > 0)
            Text += ' ';
        Text += Digits[Bytes[i] >> 4];
        Text += Digits[Bytes[i] & 0x0F];
    }
    return Text;
}

}  // namespace rezidiz
