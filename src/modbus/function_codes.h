#pragma once
// The public Modbus function codes the link's client speaks, and the limits
// that keep their frames within the largest PDU.

#include <cstdint>

namespace rezidiz {

enum TFunctionCode : uint8_t {
    fnReadCoils = 0x01,
    fnReadDiscreteInputs = 0x02,
    fnReadHoldingRegisters = 0x03,
    fnReadInputRegisters = 0x04,
    fnWriteSingleCoil = 0x05,
    fnWriteSingleRegister = 0x06,
    fnReadExceptionStatus = 0x07,
    fnDiagnostics = 0x08,
    fnWriteMultipleCoils = 0x0F,
    fnWriteMultipleRegisters = 0x10,
    fnReportServerID = 0x11,
    fnReadFileRecord = 0x14,
    fnWriteFileRecord = 0x15,
    fnMaskWriteRegister = 0x16,
    fnReadWriteMultipleRegisters = 0x17
};

// Function code and data together.
inline constexpr int32_t MaxPduSize = 253;
// Registers in a read reply: 1 + 1 + 2 * 125 = 252 bytes.
inline constexpr int32_t MaxReadRegisters = 125;
// Registers in a write request: 1 + 2 + 2 + 1 + 2 * 123 = 252 bytes.
inline constexpr int32_t MaxWriteRegisters = 123;
// Registers written by a read/write request: 1 + 2 * 4 + 1 + 2 * 121 = 252 bytes.
inline constexpr int32_t MaxReadWriteRegisters = 121;
// Bits in a read reply: 1 + 1 + 251 bytes.
inline constexpr int32_t MaxReadBits = 2008;
// Coils in a write request: 1 + 2 + 2 + 1 + 247 bytes.
inline constexpr int32_t MaxWriteCoils = 1976;
// Data bytes after the command of a custom request.
inline constexpr int32_t MaxCustomDataSize = MaxPduSize - 1;
// File-record sub-requests and sub-responses name registers of reference type 6.
inline constexpr uint8_t FileRecordReferenceType = 6;

// Value words of a single-coil write.
inline constexpr uint16_t CoilOn = 0xFF00;
inline constexpr uint16_t CoilOff = 0x0000;

}  // namespace rezidiz
