#pragma once
// A serial Modbus connection: its line settings, the silent interval that ends
// a received frame, and the frame codec for RTU and ASCII.

#include "modbus/buffer.h"
#include "modbus/connection_types.h"
#include "modbus/types.h"

#include <cstddef>
#include <cstdint>
#include <shared_mutex>

namespace rezidiz {

class TModbusClient;
class TModbusServer;

class TModbusConnection {
public:
    TModbusConnection();
    virtual ~TModbusConnection();

    TModbusConnection(const TModbusConnection&) = delete;
    TModbusConnection& operator=(const TModbusConnection&) = delete;

    bool Active() const { return FActive; }

    // Line settings. Changing any of them recomputes RealSilentInterval.
    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate Value);
    // Bits per second for brCustom; setting a new value also selects brCustom.
    uint32_t CustomBaudRate() const { return FCustomBaudRate; }
    void SetCustomBaudRate(uint32_t Value);
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits Value);
    TParityScheme Parity() const { return FParity; }
    void SetParity(TParityScheme Value);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits Value);

    // Framing and role; both may change only while inactive.
    TTransmissionMode TransmissionMode() const { return FTransmissionMode; }
    void SetTransmissionMode(TTransmissionMode Value);
    TConnectionMode ConnectionMode() const { return FConnectionMode; }
    void SetConnectionMode(TConnectionMode Value);

    // The gap that ends a received frame: character times in RTU, milliseconds
    // in ASCII.
    uint32_t SilentInterval() const { return FSilentInterval; }
    void SetSilentInterval(uint32_t Value);
    // Floor of RealSilentInterval, in milliseconds.
    uint32_t MinimumSilentInterval() const { return FMinimumSilentInterval; }
    void SetMinimumSilentInterval(uint32_t Value);
    // The gap actually used, in milliseconds; safe to read from any thread.
    uint32_t RealSilentInterval() const;
    void UpdateSilentInterval();

    // Frame sizes of the current transmission mode, in bytes of the binary
    // frame except InterimBufferSize, the largest frame on the wire.
    int32_t HeaderSize() const;
    int32_t ErrorCheckSize() const;
    int32_t MaxFrameSize() const;
    int32_t InterimBufferSize() const;
    int32_t MinRequestSize() const;
    int32_t MinReplySize() const;

    // Start a frame with its address byte: the client's server address (0, a
    // broadcast, without a client) or the answering server's own address.
    void EmitHeader(const TModbusClient* Client, TModbusBuffer& Buffer) const;
    void EmitHeader(const TModbusServer* Server, TModbusBuffer& Buffer) const;
    void EmitHeader(std::nullptr_t, TModbusBuffer& Buffer) const;
    // Appends the error check of everything before the position.
    void EmitErrorCheck(TModbusBuffer& Buffer) const;
    // Writes the wire form of the buffer's content to Dest and returns its length.
    int32_t EncodeFrame(const TModbusBuffer& Buffer, uint8_t* Dest, int32_t DestSize) const;
    // Rebuilds the binary frame from Size received bytes; true when it is well
    // formed and its error check is right. A frame too short or badly framed
    // leaves the buffer empty; one with a wrong check keeps the decoded bytes.
    bool DecodeFrame(const uint8_t* Source, TModbusBuffer& Buffer, int32_t Size) const;
    bool VerifyErrorCheck(TModbusBuffer& Buffer) const;

    // Header accessors; each leaves the position at the field it read.
    uint8_t GetFrameAddress(TModbusBuffer& Buffer) const;
    uint8_t GetCommand(TModbusBuffer& Buffer) const;
    void GetException(TModbusBuffer& Buffer, TServerException& Exception, uint8_t& ExceptionCode) const;

protected:
    void CheckInactive() const;
    // Smallest binary frame that may arrive in the connection's role.
    int32_t MinFrameSize() const;

    bool FActive = false;
    TBaudRate FBaudRate = br19200;
    TConnectionMode FConnectionMode = cmClient;
    uint32_t FCustomBaudRate = 19200;
    TDataBits FDataBits = db8;
    TParityScheme FParity = psEven;
    uint32_t FSilentInterval = 4;
    TStopBits FStopBits = sb1;
    TTransmissionMode FTransmissionMode = tmRTU;
    uint32_t FMinimumSilentInterval = 50;
    uint32_t FRealSilentInterval = 0;
    // Guards the timing values the worker reads while the main thread may change them.
    mutable std::shared_mutex FLock;

private:
    template <typename T>
    void ChangeTimingSetting(T& Field, T Value);
};

}  // namespace rezidiz
