#pragma once
// Which registers each decoded item of the device comes from, and the reverse:
// which decoded items a register feeds. The spans are those of the register
// map, the same functions the decoding reads the image through, so there is
// no second table to keep in step. Besides its own registers every item
// depends on the generation register: only generation V6 is decoded.

#include "device/register_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

class TZelvoModbus;
struct TZelvoReading;

enum TDecodedFieldKind : uint8_t {
    dfGeneration,
    dfRelays,
    dfTimers,  // no register carries them
    dfDeviceStatus,
    dfFlow,
    dfDataSetTime,
    dfReadCounter,
    dfSensorStatus,
    dfTemperature,
    dfValue,
    dfUnit,
    dfGas,
    dfMilliVolts
};

struct TDecodedField {
    TDecodedFieldKind Kind = dfGeneration;
    int32_t Sensor = -1;  // 0..7 for the per-sensor items

    bool operator==(const TDecodedField&) const = default;
};

// Every decoded item: the device's own, then each sensor's.
std::vector<TDecodedField> DecodedFields();
// The registers Field is decoded from, in ascending order; empty for the timers.
std::vector<int32_t> FieldRegisters(const TDecodedField& Field);
// The decoded items that read Register.
std::vector<TDecodedField> FieldsOfRegister(int32_t Register);

// "temperature of sensor 3", "read counter".
std::string FieldName(const TDecodedField& Field);
// "Registers 26–27: CCCD 41A7 → 20.90": the registers and the decoded
// item of Reading, or of what Device holds now.
std::string FieldTooltip(const TZelvoReading& Reading, const TDecodedField& Field);
std::string FieldTooltip(const TZelvoModbus& Device, const TDecodedField& Field);
// "Register 26 feeds: value of sensor 8 (registers 25–26)" or "Register 95 feeds nothing decoded".
std::string RegisterTooltip(int32_t Register);

}  // namespace zelvo
