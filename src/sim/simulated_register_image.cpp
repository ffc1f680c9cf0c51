#include "sim/simulated_register_image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace zelvo {

namespace {

// Status flag bytes as the device reports them.
constexpr uint8_t FlagOk = 0x0F;
constexpr uint8_t FlagOkChecked = 0x08;       // bit 3 set, no error in the high nibble
constexpr uint8_t FlagWarmup = 0x03;
constexpr uint8_t FlagThermocoupleBreak = 0x48;

// Gas and unit codes into the device's text tables.
constexpr uint8_t GasO2 = 1;
constexpr uint8_t GasCH4 = 4;
constexpr uint8_t GasCO2 = 5;
constexpr uint8_t GasH2 = 6;
constexpr uint8_t GasH2S = 12;
constexpr uint8_t GasNH3 = 13;
constexpr uint8_t GasCO = 15;
constexpr uint8_t GasTemperature = 22;
constexpr uint8_t UnitCelsius = 1;
constexpr uint8_t UnitPpm = 2;
constexpr uint8_t UnitVolPercent = 3;

struct TSimulatedSensor {
    uint8_t Gas;
    uint8_t Unit;
    uint8_t Flag;
    float Base;          // the reading drifts around this value ...
    float Amplitude;     // ... by up to this much ...
    float Period;        // ... over this many seconds
    float Temperature;   // degrees Celsius at the sensor
    float MilliVoltsAtZero;
    float MilliVoltsPerUnit;
};

// A sensor with a broken thermocouple reads nothing and has no signal.
constexpr std::array<TSimulatedSensor, SensorCount> Sensors{{
    {GasO2, UnitVolPercent, FlagOk, 20.9f, 0.15f, 600.0f, 24.5f, 0.0f, 0.55f},
    {GasCO2, UnitPpm, FlagOk, 430.0f, 25.0f, 900.0f, 25.1f, 400.0f, 0.8f},
    {GasCH4, UnitVolPercent, FlagOkChecked, 0.05f, 0.03f, 420.0f, 26.0f, 50.0f, 100.0f},
    {GasH2S, UnitPpm, FlagOk, 0.5f, 0.4f, 300.0f, 24.8f, 0.3f, 0.05f},
    {GasCO, UnitPpm, FlagOk, 3.0f, 1.5f, 480.0f, 25.3f, 1.0f, 0.12f},
    {GasNH3, UnitPpm, FlagWarmup, 12.0f, 4.0f, 360.0f, 27.9f, 5.0f, 0.3f},
    {GasH2, UnitVolPercent, FlagThermocoupleBreak, 0.0f, 0.0f, 600.0f, 23.7f, 0.0f, 0.0f},
    {GasTemperature, UnitCelsius, FlagOk, 23.5f, 0.6f, 1200.0f, 23.5f, 0.0f, 10.0f},
}};

// The second value is the reading this many seconds ago, as a filtered
// reading lags the live one.
constexpr double ValueExLag = 30.0;

constexpr uint8_t FlowBase = 48;
constexpr uint8_t DeviceStatusRunning = 1;
// Relay 0: device ready; relay 1: carbon dioxide above its threshold; relay 8:
// sensor fault.
constexpr uint16_t RelayReady = 1u << 0;
constexpr uint16_t RelayCO2Alarm = 1u << 1;
constexpr uint16_t RelayFault = 1u << 8;
constexpr float CO2AlarmThreshold = 440.0f;

double Wave(double Seconds, double Period, double Phase)
{
    return std::sin(2.0 * std::numbers::pi * Seconds / Period + Phase);
}

float Reading(const TSimulatedSensor& Sensor, int32_t Index, double Seconds)
{
    const double Value = Sensor.Base + Sensor.Amplitude * Wave(Seconds, Sensor.Period, Index);
    return static_cast<float>(std::max(0.0, Value));
}

}  // namespace

TSimulatedRegisterImage::TSimulatedRegisterImage()
{
    Update(0.0, 0.0);
}

void TSimulatedRegisterImage::PutSingle(int32_t First, float Value)
{
    // Low word in the lower-numbered register.
    const uint32_t Bits = std::bit_cast<uint32_t>(Value);
    FRegisters[static_cast<size_t>(First)] = static_cast<uint16_t>(Bits & 0xFFFF);
    FRegisters[static_cast<size_t>(First + 1)] = static_cast<uint16_t>(Bits >> 16);
}

void TSimulatedRegisterImage::Update(TDateTime Now, double ElapsedSeconds)
{
    const uint32_t Stamp = DateTimeToDosDateTime(Now);
    FRegisters[reg::DosTime] = static_cast<uint16_t>(Stamp & 0xFFFF);
    FRegisters[reg::DosDate] = static_cast<uint16_t>(Stamp >> 16);

    const auto Flow = static_cast<uint8_t>(std::lround(FlowBase + 3.0 * Wave(ElapsedSeconds, 240.0, 0.0)));
    FRegisters[reg::FlowAndStatus] = static_cast<uint16_t>(DeviceStatusRunning << 8 | Flow);

    uint16_t Relays = RelayReady;
    for (int32_t i = 0; i < SensorCount; ++i) {
        const TSimulatedSensor& Sensor = Sensors[static_cast<size_t>(i)];
        const float Value = Reading(Sensor, i, ElapsedSeconds);
        const float Earlier = Reading(Sensor, i, ElapsedSeconds - ValueExLag);
        const float Temperature =
            Sensor.Temperature + static_cast<float>(0.3 * Wave(ElapsedSeconds, 1800.0, 0.7 * i));
        PutSingle(reg::Values + 2 * i, Value);
        PutSingle(reg::ValuesEx + 2 * i, Earlier);
        PutSingle(reg::Temperatures + 2 * i, Temperature);
        PutSingle(reg::MilliVolts + 2 * i, Sensor.MilliVoltsAtZero + Sensor.MilliVoltsPerUnit * Value);

        // Two sensors share each code and flag register, the even one in the low byte.
        const int32_t Shift = (i % 2) * 8;
        const auto Put = [&](int32_t First, uint8_t Byte) {
            uint16_t& Word = FRegisters[static_cast<size_t>(First + i / 2)];
            Word = static_cast<uint16_t>((Word & ~(0xFF << Shift)) | (Byte << Shift));
        };
        Put(reg::SensorFlags, Sensor.Flag);
        Put(reg::GasCodes, Sensor.Gas);
        Put(reg::UnitCodes, Sensor.Unit);

        if (Sensor.Flag == FlagThermocoupleBreak)
            Relays |= RelayFault;
        if (Sensor.Gas == GasCO2 && Value > CO2AlarmThreshold)
            Relays |= RelayCO2Alarm;
    }
    FRegisters[reg::Relays] = Relays;
    FRegisters[reg::Generation] = GenerationMarkerV6;
}

uint16_t TSimulatedRegisterImage::Register(int32_t Index) const
{
    return Index >= 0 && Index < SensorRegisterCount ? FRegisters[static_cast<size_t>(Index)] : 0;
}

uint16_t TSimulatedRegisterImage::CountRead()
{
    return ++FRegisters[reg::ReadCounter];
}

bool TSimulatedRegisterImage::RelayBit(int32_t Index) const
{
    return Index >= 0 && Index < RelayCount && (FRegisters[reg::Relays] >> Index) & 1;
}

}  // namespace zelvo
