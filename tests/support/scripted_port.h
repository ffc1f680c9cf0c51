#pragma once
// TScriptedPort: an in-memory serial port for unit tests of timing and of
// faults a pseudo-terminal cannot show (modem lines, drains, short writes, a
// port that vanishes). It records what is done to it with time stamps and
// plays replies from a script; delays are real time.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "modbus/serial_port.h"
#include "modbus/types.h"

namespace testsupport {

enum TPortEventKind : uint8_t {
    peConfigure, peTimeouts, peWrite, peRead, pePurge, peDrain, peDTR, peRTS, peCancel
};

struct TPortEvent {
    std::chrono::steady_clock::time_point At;
    TPortEventKind Kind;
    bool Value = false;         // peDTR, peRTS: the new level; pePurge: input
    bool Output = false;        // pePurge: output
    rezidiz::TFrameData Data;   // peWrite: the bytes taken; peRead: the bytes returned
};

// The outcome of one read. Scripted bytes are still to come when the read
// begins, so a purge does not drop them.
struct TScriptedReply {
    std::chrono::milliseconds Delay{0};  // silence before the bytes arrive
    rezidiz::TFrameData Data;            // empty: a silent line, the read times out
    bool Lost = false;                   // after Delay the port vanishes
};

// How one write goes; writes without a script take everything at once.
struct TScriptedWrite {
    std::chrono::milliseconds Delay{0};  // how long the line takes
    int32_t Accepted = -1;               // bytes taken; -1: all of them
    bool Lost = false;                   // the port vanishes instead
};

class TScriptedPort : public rezidiz::TSerialPortDevice {
public:
    using TClock = std::chrono::steady_clock;

    TScriptedPort() = default;

    // Script
    void QueueReply(TScriptedReply Reply);
    void QueueReply(const rezidiz::TFrameData& Data, std::chrono::milliseconds Delay = {});
    void QueueWrite(TScriptedWrite Write);
    // Every later call fails as if the adapter had been unplugged.
    void Lose();
    // Refusals of Configure / SetTimeouts.
    void RefuseConfigure(std::error_code Error);
    void RefuseTimeouts(std::error_code Error);
    // How long a drain takes (the last frame's time on the line).
    void SetDrainTime(std::chrono::milliseconds Time);
    // Runs after each write that took all its bytes, outside the port's lock;
    // may queue replies: a simulated device.
    std::function<void(TScriptedPort& Port, const rezidiz::TFrameData& Written)> OnWrite;

    // Record
    std::vector<TPortEvent> Events() const;
    std::vector<rezidiz::TFrameData> Written() const;
    rezidiz::TSerialLineSettings LineSettings() const;
    rezidiz::TSerialTimeouts Timeouts() const;
    bool DTR() const;
    bool RTS() const;
    bool Cancelled() const;

    // The port
    std::error_code Configure(const rezidiz::TSerialLineSettings& Settings) override;
    std::error_code SetTimeouts(const rezidiz::TSerialTimeouts& Timeouts) override;
    int32_t Read(uint8_t* Buffer, int32_t Capacity) override;
    int32_t Write(const uint8_t* Data, int32_t Size) override;
    void Purge(bool Input, bool Output) override;
    void Drain() override;
    void SetDTR(bool Value) override;
    void SetRTS(bool Value) override;
    void Cancel() override;

private:
    using TLock = std::unique_lock<std::mutex>;

    // Waits until Until (none: without limit) or until Stop() holds; true
    // when Stop() ended the wait.
    template <class TStop>
    bool WaitUntil(TLock& Lock, std::optional<TClock::time_point> Until, TStop Stop);
    void Record(TPortEventKind Kind, bool Value = false, bool Output = false, rezidiz::TFrameData Data = {});
    void CheckLost() const;

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TScriptedReply> FReplies;
    std::deque<TScriptedWrite> FWrites;
    std::vector<TPortEvent> FEvents;
    rezidiz::TSerialLineSettings FSettings;
    rezidiz::TSerialTimeouts FTimeouts;
    std::error_code FConfigureError;
    std::error_code FTimeoutsError;
    std::chrono::milliseconds FDrainTime{0};
    bool FDTR = false;
    bool FRTS = false;
    bool FLost = false;
    bool FCancelled = false;
    uint32_t FInputPurges = 0;
    uint32_t FOutputPurges = 0;
};

}  // namespace testsupport
