#pragma once
// TModbusFrame: one serial Modbus frame decoded from its wire bytes. It knows
// RTU and ASCII framing and the error checks, but neither the device nor the
// role of whoever decodes it: a request, a reply and an exception reply all
// decode alike, so traffic records and heard frames can be read the same way.

#include "modbus/connection_types.h"
#include "modbus/types.h"

#include <cstdint>
#include <span>

namespace rezidiz {

enum TFrameStatus : uint8_t {
    fsGood,       // well framed, error check right
    fsBadCheck,   // well framed, CRC (RTU) or LRC (ASCII) wrong
    fsDamaged     // too short, or not an ASCII frame (start, end, digits)
};

class TModbusFrame {
public:
    // Decodes Wire as a frame of Mode. Never fails: what it cannot read is
    // fsDamaged.
    static TModbusFrame Decode(TTransmissionMode Mode, std::span<const uint8_t> Wire);

    TTransmissionMode Mode() const { return FMode; }
    TFrameStatus Status() const { return FStatus; }
    bool Good() const { return FStatus == fsGood; }

    // The binary frame (address, PDU, error check); empty when damaged.
    const TFrameData& Binary() const { return FBinary; }
    uint8_t Address() const { return FBinary.empty() ? 0 : FBinary[0]; }
    uint8_t Function() const { return FBinary.size() < 2 ? 0 : FBinary[1]; }
    // The bytes between the function code and the error check.
    std::span<const uint8_t> Data() const;
    // Bit 7 of the function code set and one data byte: the exception code.
    bool IsException() const;
    uint8_t ExceptionCode() const;

private:
    TTransmissionMode FMode = tmRTU;
    TFrameStatus FStatus = fsDamaged;
    TFrameData FBinary;
};

// Bytes of the error check of Mode: 2 (CRC) or 1 (LRC).
int32_t ErrorCheckSize(TTransmissionMode Mode);

}  // namespace rezidiz
