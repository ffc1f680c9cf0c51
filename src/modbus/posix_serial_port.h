#pragma once
// TPosixSerialPort: the serial line on a Linux terminal device (a UART, a USB
// serial adapter or a pseudo-terminal), with the read and write time limits
// emulated by poll() on a non-blocking descriptor.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "modbus/read_timing.h"
#include "modbus/serial_port.h"
#include "modbus/unique_fd.h"

namespace rezidiz {

class TPosixSerialPort final : public TSerialPortDevice {
public:
    // Opens Port for exclusive use: a device path, or a bare name such as
    // "ttyUSB0" meaning that name under /dev. Only a terminal device is
    // accepted, and none that another process or connection holds. Input left
    // over from an earlier user is discarded. Returns null with the reason in
    // Error when the port cannot be opened (the connection's "Could not open
    // serial port"); nothing is ever written to a refused path.
    static std::unique_ptr<TPosixSerialPort> Open(const std::string& Port, std::error_code& Error);

    // Adopts a terminal descriptor opened elsewhere (a hooked port). It is
    // programmed like an own port but never closed here; its file status
    // flags are restored when the port object goes. Returns null with the
    // reason in Error for -1 or any descriptor that is not a terminal.
    static std::unique_ptr<TPosixSerialPort> Hook(int Handle, std::error_code& Error);

    // The device path that a Port value names.
    static std::string DevicePath(const std::string& Port);

    ~TPosixSerialPort() override;

    int Handle() const { return FFd; }
    bool Hooked() const { return !FOwnedFd.Valid(); }

    // On a pseudo-terminal, settings its driver will not take (7 data bits,
    // parity, hardware handshake, odd rates) are left out without error.
    std::error_code Configure(const TSerialLineSettings& Settings) override;
    std::error_code SetTimeouts(const TSerialTimeouts& Timeouts) override;
    int32_t Read(uint8_t* Buffer, int32_t Capacity) override;
    // Reads no byte past the end of a frame the rule can see ending.
    int32_t ReadFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule) override;
    int32_t Write(const uint8_t* Data, int32_t Size) override;
    void Purge(bool Input, bool Output) override;
    uint64_t DiscardedInput() const override { return FDiscardedInput; }
    void Drain() override;
    void SetDTR(bool Value) override;
    void SetRTS(bool Value) override;
    void Cancel() override;
    std::string RequestLowLatency() override;

private:
    using TClock = std::chrono::steady_clock;
    enum TWaitResult : uint8_t { wrReady, wrNothing, wrAborted };

    TPosixSerialPort(TUniqueFd Owned, int Fd, int RestoreFlags, TUniqueFd WakeInput, TUniqueFd WakeOutput);

    static std::unique_ptr<TPosixSerialPort> Adopt(TUniqueFd Owned, int Fd, std::error_code& Error);
    TSerialTimeouts CurrentTimeouts();
    std::error_code ApplyLineSettings(const TSerialLineSettings& Settings);
    std::error_code SwitchModemLine(int Line, bool Value);
    // Feeds the bytes so far to Judge; returns the judge to keep using, or
    // null once only silence can end the read.
    const TFrameEnd* JudgeFrame(const TFrameEnd& Judge, const uint8_t* Buffer, TReadTiming& Timing,
                                TReadRule& Rule, std::chrono::milliseconds Interval, int32_t& Wanted);
    // Waits for Events on the port, for at most Limit (empty: no limit), until
    // Wake is signalled for this direction or the port is cancelled.
    TWaitResult Wait(short Events, std::optional<TClock::duration> Limit, int Wake,
                     const std::atomic<uint32_t>& Aborts, uint32_t AbortsSeen, short& Revents);
    static void Signal(int Wake);

    TUniqueFd FOwnedFd;       // invalid for a hooked port
    int FFd;                  // the descriptor in use, own or hooked
    int FRestoreFlags;        // hooked: file status flags it came with
    TUniqueFd FWakeInput;     // eventfd that ends a pending read
    TUniqueFd FWakeOutput;    // eventfd that ends a pending write
    std::mutex FSettingsLock;  // one re-programming at a time; guards FTimeouts
    TSerialTimeouts FTimeouts;
    std::atomic<bool> FCancelled{false};
    // Bumped by each purge; a wait that sees its count change was aborted.
    std::atomic<uint32_t> FInputAborts{0};
    std::atomic<uint64_t> FDiscardedInput{0};
    std::atomic<uint32_t> FOutputAborts{0};
    // Reads and writes under way: only they need waking by a purge, and the
    // worker's own purge before each request would otherwise cost its next
    // read a needless wake.
    std::atomic<int32_t> FInputWaiters{0};
    std::atomic<int32_t> FOutputWaiters{0};
};

}  // namespace rezidiz
