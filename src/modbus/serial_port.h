#pragma once
// TSerialPortDevice: the one narrow interface between the transaction engine
// and the serial line. The POSIX port serves real ttys and pseudo-terminals;
// tests may put a scripted in-memory port in its place.
//
// Contract, shared by every implementation:
// - Configure and SetTimeouts report a refusal as a non-empty error code and
//   never throw for it; the connection turns them into "Failed to update
//   device control block" and "Failed to initialize communication timeouts".
//   Opening is the implementation's own business (see TPosixSerialPort::Open).
// - Read, Write, Purge, Drain, SetDTR and SetRTS raise std::system_error when
//   the line fails; EIO, ENXIO and ENODEV mean the port is gone (unplugged
//   adapter, closed pseudo-terminal master), which the engine treats as fatal.
// - Threads: Read, Write, Purge, Drain, SetDTR and SetRTS belong to the
//   worker that owns the line. Configure, SetTimeouts, Purge and Cancel may be
//   called from another thread at the same time. A port must not be destroyed
//   while one of its calls is running.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "modbus/connection_types.h"
#include "modbus/frame_end.h"
#include "modbus/mbap.h"

namespace rezidiz {

// Line settings, applied as a whole.
struct TSerialLineSettings {
    uint32_t BaudRate = 19200;  // bits per second
    TDataBits DataBits = db8;
    TParityScheme Parity = psEven;
    TStopBits StopBits = sb1;
    TFlowControl FlowControl = fcNone;
    bool DTREnabled = true;  // DTR level while DTR is not a handshake line
    bool RTSEnabled = true;  // RTS level with fcNone; ignored otherwise
};

// Time limits of reads and writes, in milliseconds.
struct TSerialTimeouts {
    uint32_t ReadInterval = 50;     // a gap longer than this after data ends a read
    uint32_t ReceiveTimeout = 1000;  // a read ends this long after it began; 0 = no limit
    uint32_t SendTimeout = 1000;     // a write gives up this long after it began; 0 = no limit
};

// What else may end one read, and how it ended.
struct TReadRule {
    // Ends the read as soon as its bytes are one whole frame; null: the
    // timeouts alone end it.
    const TFrameEnd* FrameEnd = nullptr;
    // With FrameEnd in ASCII: a pause inside an open frame (after ':', before
    // CR LF) ends the read only after this long.
    std::chrono::milliseconds InterCharacterTimeout{1000};
    // Replaces ReceiveTimeout for this read (what is left of an attempt's
    // budget); 0 sets no limit.
    std::optional<std::chrono::milliseconds> Total;
    // The total limit ends the read only while nothing has arrived.
    bool TotalWhileIdleOnly = false;

    // Out: the read ended because its bytes were a whole frame of this kind.
    bool EndedAsFrame = false;
    TFrameKind Kind = fkRequest;
    // Out: a whole frame that the transport knows answers another request
    // (an MBAP reply under another transaction id, unit or protocol).
    bool Unmatched = false;
};

class TSerialPortDevice {
public:
    virtual ~TSerialPortDevice() = default;

    TSerialPortDevice(const TSerialPortDevice&) = delete;
    TSerialPortDevice& operator=(const TSerialPortDevice&) = delete;

    // Applies line settings and the DTR/RTS levels they imply. DTR/DSR flow
    // control has no counterpart on Linux and is refused.
    virtual std::error_code Configure(const TSerialLineSettings& Settings) = 0;
    // Takes effect with the next read or write.
    virtual std::error_code SetTimeouts(const TSerialTimeouts& Timeouts) = 0;

    // Reads up to Capacity bytes. The read ends at Capacity bytes, at a gap
    // longer than ReadInterval after at least one byte, or ReceiveTimeout after
    // it began; it returns the count read, possibly 0.
    virtual int32_t Read(uint8_t* Buffer, int32_t Capacity) = 0;
    // Read under Rule as well. A port that takes bytes in whole bursts may
    // keep this default: a plain Read, then a look whether the burst is one
    // whole frame.
    virtual int32_t ReadFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule);
    // Writes Size bytes; returns the count written when all are out or when
    // SendTimeout has passed, whichever comes first.
    virtual int32_t Write(const uint8_t* Data, int32_t Size) = 0;
    // Discards unread input and/or unsent output, and ends a pending read
    // (Input) or write (Output) at once.
    virtual void Purge(bool Input, bool Output) = 0;
    // Input bytes the purges have thrown away so far (a reply that came after
    // its attempt had ended, or stray bytes); 0 where the port cannot tell.
    virtual uint64_t DiscardedInput() const { return 0; }
    // On a Modbus TCP line: the MBAP header of the frame last written (Sent)
    // or last handed out by a read, for the traffic list. Nothing on other
    // lines, nor for bytes a read handed out as no frame.
    virtual std::optional<TMbapHeader> LastMbapHeader(bool /*Sent*/) const { return std::nullopt; }
    // Waits until the output has left the port.
    virtual void Drain() = 0;
    // Raises (true) or drops (false) a modem line. A device without modem
    // lines (a pseudo-terminal) silently has none to switch.
    virtual void SetDTR(bool Value) = 0;
    virtual void SetRTS(bool Value) = 0;

    // Ends a pending wait at once, and makes every later Read, Write and Drain
    // return at once without I/O. Used when the connection closes, so that
    // closing never waits for the line, whatever the timeouts. Cannot be
    // undone; the engine tells a cancelled read from silence by its own stop
    // flag.
    virtual void Cancel() = 0;

    // Asks the driver to hand bytes over without delay (the low-latency
    // flag, and an FTDI adapter's latency timer). Returns "" when that took,
    // otherwise why not; the port works on either way.
    virtual std::string RequestLowLatency() { return "this port has no low-latency mode"; }

    // Whether frames on this line must keep the silent interval between
    // them. A TCP stream delimits its frames without silence.
    virtual bool NeedsLineSilence() const { return true; }

protected:
    TSerialPortDevice() = default;
};

}  // namespace rezidiz
