// The connection's settings: their rules, the lock around the values the
// worker reads, the silent interval they imply, and re-programming the open
// port when they change.

#include "modbus/connection.h"
#include "modbus/connection_internals_p.h"

#include "modbus/errors.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>

namespace rezidiz {

// Takes a shared lock, so readers on the worker and the main thread do not block each other, and
// returns a copy made while the lock is held.
template <typename T>
T TModbusConnection::ReadLocked(const T& Field) const
{
    std::shared_lock Guard(FInternals->Lock);
    return Field;
}

// Takes the lock exclusively, so no reader sees the field while it is being written.
template <typename T>
void TModbusConnection::WriteLocked(T& Field, T Value)
{
    std::unique_lock Guard(FInternals->Lock);
    Field = Value;
}

// Stores a setting the silent interval depends on; a value the computation
// refuses is taken back, so the connection never keeps a setting it cannot
// use. An open port then gets the new timing and line settings.
template <typename T>
void TModbusConnection::ChangeLineSetting(T& Field, T Value)
{
    // An unchanged value returns at once, without recomputing the interval or reprogramming the
    // port.
    if (Field == Value)
        return;
    const T Previous = Field;
    Field = Value;
    try {
        UpdateSilentInterval();
    } catch (...) {
        Field = Previous;
        throw;
    }
    // Line settings affect both the character framing and the silent interval, so an open port
    // gets both its timeouts and its line settings again.
    if (Reprogrammable()) {
        ApplyTimeouts();
        ApplyDeviceControlBlock();
    }
}

template <typename T>
void TModbusConnection::ChangeInactiveSetting(T& Field, const T& Value)
{
    if (Field == Value)
        return;
    // The activity check runs only for a real change, so assigning the current value to an open
    // connection does not raise.
    CheckInactive();
    Field = Value;
}

void TModbusConnection::SetBaudRate(TBaudRate Value)
{
    // Values past brCustom are outside the enumeration and are refused before anything is stored.
    if (Value > brCustom)
        RaiseError(msg::InternalError);
    ChangeLineSetting(FBaudRate, Value);
}

void TModbusConnection::SetDataBits(TDataBits Value) { ChangeLineSetting(FDataBits, Value); }
void TModbusConnection::SetParity(TParityScheme Value) { ChangeLineSetting(FParity, Value); }
void TModbusConnection::SetStopBits(TStopBits Value) { ChangeLineSetting(FStopBits, Value); }

void TModbusConnection::SetCustomBaudRate(uint32_t Value)
{
    if (Value == FCustomBaudRate)
        return;
    // A rate of 0 has no character time, so no silent interval can follow from it.
    if (Value == 0)
        RaiseError(msg::ValueOutOfRange, 1, std::numeric_limits<uint32_t>::max());
    FCustomBaudRate = Value;
    // Setting a custom rate also selects brCustom, so the new rate is used at once in the interval
    // computation.
    FBaudRate = brCustom;
    UpdateSilentInterval();
    if (Reprogrammable()) {
        ApplyTimeouts();
        ApplyDeviceControlBlock();
    }
}

void TModbusConnection::SetSilentInterval(uint32_t Value)
{
    if (Value == FSilentInterval)
        return;
    FSilentInterval = Value;
    UpdateSilentInterval();
    // The silent interval affects only timing, so the line settings are not reprogrammed here.
    if (Reprogrammable())
        ApplyTimeouts();
}

void TModbusConnection::SetMinimumSilentInterval(uint32_t Value)
{
    if (Value == FMinimumSilentInterval)
        return;
    FMinimumSilentInterval = Value;
    UpdateSilentInterval();
    if (Reprogrammable())
        ApplyTimeouts();
}

void TModbusConnection::SetTransmissionMode(TTransmissionMode Value)
{
    if (Value == FTransmissionMode)
        return;
    // The mode can change only while closed, so no open port needs reprogramming; the interval is
    // still recomputed for the next opening.
    CheckInactive();
    if (Value > tmASCII)
        RaiseError(msg::InternalError);
    FTransmissionMode = Value;
    UpdateSilentInterval();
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

void TModbusConnection::SetDTREnabled(bool Value) { ChangeInactiveSetting(FDTREnabled, Value); }
void TModbusConnection::SetRTSEnabled(bool Value) { ChangeInactiveSetting(FRTSEnabled, Value); }
void TModbusConnection::SetHookExistingPort(bool Value) { ChangeInactiveSetting(FHookExistingPort, Value); }
void TModbusConnection::SetInputBufferSize(int32_t Value) { ChangeInactiveSetting(FInputBufferSize, Value); }
void TModbusConnection::SetOutputBufferSize(int32_t Value) { ChangeInactiveSetting(FOutputBufferSize, Value); }
void TModbusConnection::SetPort(const TSerialPort& Value) { ChangeInactiveSetting(FPort, Value); }

void TModbusConnection::SetLowLatency(bool Value) { FLowLatency = Value; }

void TModbusConnection::SetFlowControl(TFlowControl Value)
{
    if (Value > fcDtrDsr)
        RaiseError(msg::InternalError);
    ChangeInactiveSetting(FFlowControl, Value);
}

uint32_t TModbusConnection::MaxRetries() const { return ReadLocked(FMaxRetries); }

void TModbusConnection::SetMaxRetries(uint32_t Value)
{
    // Zero is refused, so every request gets at least one attempt.
    if (Value < 1)
        RaiseError(msg::ValueOutOfRange, 1, std::numeric_limits<uint32_t>::max());
    WriteLocked(FMaxRetries, Value);
}

uint32_t TModbusConnection::ReceiveTimeout() const { return ReadLocked(FReceiveTimeout); }

void TModbusConnection::SetReceiveTimeout(uint32_t Value)
{
    // The timeout is stored and the open port reprogrammed under one exclusive lock, so the worker
    // never reads the timeout between the two steps.
    std::unique_lock Guard(FInternals->Lock);
    FReceiveTimeout = Value;
    if (Reprogrammable())
        ApplyTimeouts();
}

uint32_t TModbusConnection::SendTimeout() const { return ReadLocked(FSendTimeout); }

void TModbusConnection::SetSendTimeout(uint32_t Value)
{
    std::unique_lock Guard(FInternals->Lock);
    FSendTimeout = Value;
    if (Reprogrammable())
        ApplyTimeouts();
}

uint32_t TModbusConnection::RefetchDelay() const { return ReadLocked(FRefetchDelay); }
void TModbusConnection::SetRefetchDelay(uint32_t Value) { WriteLocked(FRefetchDelay, Value); }
uint32_t TModbusConnection::RTSHoldDelay() const { return ReadLocked(FRTSHoldDelay); }
void TModbusConnection::SetRTSHoldDelay(uint32_t Value) { WriteLocked(FRTSHoldDelay, Value); }
uint32_t TModbusConnection::TurnaroundDelay() const { return ReadLocked(FTurnaroundDelay); }
void TModbusConnection::SetTurnaroundDelay(uint32_t Value) { WriteLocked(FTurnaroundDelay, Value); }
bool TModbusConnection::EchoQueryBeforeReply() const { return ReadLocked(FEchoQueryBeforeReply); }
void TModbusConnection::SetEchoQueryBeforeReply(bool Value) { WriteLocked(FEchoQueryBeforeReply, Value); }

bool TModbusConnection::EarlyFrameEnd() const { return ReadLocked(FEarlyFrameEnd); }
void TModbusConnection::SetEarlyFrameEnd(bool Value) { WriteLocked(FEarlyFrameEnd, Value); }
uint32_t TModbusConnection::InterCharacterTimeout() const { return ReadLocked(FInterCharacterTimeout); }
void TModbusConnection::SetInterCharacterTimeout(uint32_t Value) { WriteLocked(FInterCharacterTimeout, Value); }
uint32_t TModbusConnection::InterFrameGap() const { return ReadLocked(FInterFrameGap); }

TThreadPriority TModbusConnection::ThreadPriority() const { return FInternals->ThreadPriority.Priority(); }

void TModbusConnection::SetThreadPriority(TThreadPriority Value)
{
    if (Value > tpTimeCritical)
        RaiseError(msg::InternalError);
    // Applied to the running worker at once; a worker that starts later
    // takes the stored value.
    FInternals->ThreadPriority.SetPriority(Value);
}

uint32_t TModbusConnection::RealSilentInterval() const { return ReadLocked(FRealSilentInterval); }

// Counts one start bit, the data bits, an optional parity bit and the stop bits; 8 data bits, even
// parity and 1 stop bit give 1 + 8 + 1 + 1 = 11.
static uint64_t BitsPerCharacter(TDataBits DataBits, TParityScheme Parity, TStopBits StopBits)
{
    if (DataBits > db8 || Parity > psEven || StopBits > sb2)
        RaiseError(msg::InternalError);
    const uint64_t Start = 1;
    const uint64_t Data = DataBits == db7 ? 7 : 8;
    const uint64_t ParityBit = Parity == psNone ? 0 : 1;
    const uint64_t Stop = StopBits == sb1 ? 1 : 2;
    return Start + Data + ParityBit + Stop;
}

// Produces two values: the silent interval in whole milliseconds and the gap needed before a send
// in microseconds.
void TModbusConnection::UpdateSilentInterval()
{
    uint64_t Interval = 0;
    uint64_t GapMicroseconds = 0;
    switch (FTransmissionMode) {
    case tmASCII:
        // In ASCII the interval is taken as milliseconds, as it stands.
        Interval = FSilentInterval;
        GapMicroseconds = uint64_t{FSilentInterval} * 1000;
        break;
    case tmRTU: {
        if (FBaudRate > brCustom)
            RaiseError(msg::InternalError);
        const uint64_t Baud = FBaudRate == brCustom ? FCustomBaudRate : BaudRateValue(FBaudRate);
        // A custom rate of 0 is refused when it is set, but the check here also covers a table
        // rate that yields 0.
        if (Baud == 0)
            RaiseError(msg::InternalError);
        // Whole milliseconds, rounded up, without losing fractions on the way.
        const uint64_t Character = BitsPerCharacter(FDataBits, FParity, FStopBits);
        const uint64_t Bits = Character * FSilentInterval;
        // At 9600 baud with 11-bit characters and an interval of 4, 44 bits take 4.58 ms, and
        // (44000 + 9599) / 9600 rounds this up to 5.
        Interval = (Bits * 1000 + Baud - 1) / Baud;
        // Before a send the line needs the protocol's 3.5 characters. The
        // interval counts whole characters, its default 4 standing for those
        // 3.5, so a longer interval asks for half a character less than it
        // says; counted in half characters to keep the half.
        const uint64_t HalfCharacters = FSilentInterval > 4 ? 2 * uint64_t{FSilentInterval} - 1 : 7;
        // At 9600 baud, 11 bits and 7 half characters, 77,000,000 / 19,200 is 4010.4, which rounds
        // up to 4011 µs.
        GapMicroseconds = (Character * HalfCharacters * 1000000 + 2 * Baud - 1) / (2 * Baud);
        break;
    }
    default:
        RaiseError(msg::InternalError);
    }
    // The minimum applies only to the millisecond interval, not to the gap before a send.
    if (Interval < FMinimumSilentInterval)
        Interval = FMinimumSilentInterval;
    // Both results are clamped to the largest uint32_t before the narrowing cast, so a very long
    // interval cannot wrap around.
    constexpr uint64_t Most = std::numeric_limits<uint32_t>::max();
    // Both results are computed without the lock and stored together under one exclusive lock.
    std::unique_lock Guard(FInternals->Lock);
    FRealSilentInterval = static_cast<uint32_t>(std::min(Interval, Most));
    FInterFrameGap = static_cast<uint32_t>(std::min(GapMicroseconds, Most));
}

}  // namespace rezidiz
