#include "modbus/connection.h"

#include "modbus/errors.h"

#include <limits>
#include <mutex>

namespace rezidiz {

TModbusConnection::TModbusConnection()
{
    UpdateSilentInterval();
}

TModbusConnection::~TModbusConnection() = default;

void TModbusConnection::CheckInactive() const
{
    if (FActive)
        RaiseError(msg::MustNotBeActive);
}

// Stores a setting the silent interval depends on; a value the computation
// refuses is taken back, so the connection never keeps a setting it cannot use.
template <typename T>
void TModbusConnection::ChangeTimingSetting(T& Field, T Value)
{
    if (Field == Value)
        return;
    const T previous = Field;
    Field = Value;
    try {
        UpdateSilentInterval();
    } catch (...) {
        Field = previous;
        throw;
    }
}

void TModbusConnection::SetBaudRate(TBaudRate Value) { ChangeTimingSetting(FBaudRate, Value); }
void TModbusConnection::SetDataBits(TDataBits Value) { ChangeTimingSetting(FDataBits, Value); }
void TModbusConnection::SetParity(TParityScheme Value) { ChangeTimingSetting(FParity, Value); }
void TModbusConnection::SetStopBits(TStopBits Value) { ChangeTimingSetting(FStopBits, Value); }
void TModbusConnection::SetSilentInterval(uint32_t Value) { ChangeTimingSetting(FSilentInterval, Value); }

void TModbusConnection::SetMinimumSilentInterval(uint32_t Value)
{
    ChangeTimingSetting(FMinimumSilentInterval, Value);
}

void TModbusConnection::SetCustomBaudRate(uint32_t Value)
{
    if (Value == FCustomBaudRate)
        return;
    // A rate of 0 has no character time, so no silent interval can follow from it.
    if (Value == 0)
        RaiseError(msg::ValueOutOfRange, 1, std::numeric_limits<uint32_t>::max());
    FCustomBaudRate = Value;
    FBaudRate = brCustom;
    UpdateSilentInterval();
}

void TModbusConnection::SetTransmissionMode(TTransmissionMode Value)
{
    if (Value == FTransmissionMode)
        return;
    CheckInactive();
    ChangeTimingSetting(FTransmissionMode, Value);
}

void TModbusConnection::SetConnectionMode(TConnectionMode Value)
{
    if (Value == FConnectionMode)
        return;
    CheckInactive();
    if (Value > cmMonitor)
        RaiseError(msg::InternalError);
    FConnectionMode = Value;
}

uint32_t TModbusConnection::RealSilentInterval() const
{
    std::shared_lock lock(FLock);
    return FRealSilentInterval;
}

static uint64_t BitsPerCharacter(TDataBits DataBits, TParityScheme Parity, TStopBits StopBits)
{
    if (DataBits > db8 || Parity > psEven || StopBits > sb2)
        RaiseError(msg::InternalError);
    const uint64_t start = 1;
    const uint64_t data = DataBits == db7 ? 7 : 8;
    const uint64_t parity = Parity == psNone ? 0 : 1;
    const uint64_t stop = StopBits == sb1 ? 1 : 2;
    return start + data + parity + stop;
}

void TModbusConnection::UpdateSilentInterval()
{
    uint64_t interval = 0;
    switch (FTransmissionMode) {
    case tmASCII:
        interval = FSilentInterval;
        break;
    case tmRTU: {
        if (FBaudRate > brCustom)
            RaiseError(msg::InternalError);
        const uint64_t baud = FBaudRate == brCustom ? FCustomBaudRate : BaudRateValue(FBaudRate);
        if (baud == 0)
            RaiseError(msg::InternalError);
        // Whole milliseconds, rounded up, without losing fractions on the way.
        const uint64_t scaled = BitsPerCharacter(FDataBits, FParity, FStopBits) * FSilentInterval * 1000;
        interval = (scaled + baud - 1) / baud;
        break;
    }
    default:
        RaiseError(msg::InternalError);
    }
    if (interval < FMinimumSilentInterval)
        interval = FMinimumSilentInterval;
    if (interval > std::numeric_limits<uint32_t>::max())
        interval = std::numeric_limits<uint32_t>::max();

    std::unique_lock lock(FLock);
    FRealSilentInterval = static_cast<uint32_t>(interval);
}

}  // namespace rezidiz
