#pragma once
// TModbusConnection: one serial port and everything the link needs to use it:
// line settings, framing and timing, the open/close life cycle with its
// events, the worker thread that runs the traffic, the clients and servers
// registered on it, and the frame codec for RTU and ASCII.

#include "modbus/buffer.h"
#include "modbus/component.h"
#include "modbus/connection_types.h"
#include "modbus/frame_record.h"
#include "modbus/serial_port.h"
#include "modbus/thread_safe_event.h"
#include "modbus/types.h"

#include <cstddef>
#include <system_error>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace rezidiz {

class TInspectCapturedFrameEventArgs;
class TModbusClient;
class TModbusConnection;
class TModbusServer;
class TModbusTransaction;
class TTransactionThread;

// A port name: a device path such as "/dev/ttyUSB0", or a bare name such as
// "ttyUSB0" meaning that name under /dev.
using TSerialPort = std::string;

using TConnectionNotifyEvent = std::function<void(TModbusConnection* Sender)>;
using TFatalThreadExceptionEvent = std::function<void(TModbusConnection* Sender, const std::exception& E)>;
using TGetHookedPortHandleEvent = std::function<void(TModbusConnection* Sender, int& HookHandle)>;
using TInspectCapturedFrameEvent = std::function<void(TModbusConnection* Sender, uint8_t ServerAddress,
                                                      uint8_t CommandCode, const TFrameData& CommandData)>;
using TInvalidFrameDiscardEvent = std::function<void(TModbusConnection* Sender)>;
// Events the worker thread reads while the main thread may assign them.
using TFrameDataEvent = TThreadSafeEvent<void(TModbusConnection* Sender, const TFrameData& Data)>;
using TFrameRecordEvent = TThreadSafeEvent<void(TModbusConnection* Sender, const TFrameRecord& Record)>;
using TAsyncNotifyEvent = TThreadSafeEvent<void(TModbusConnection* Sender)>;
using TPreprocessIncomingFrameEvent =
    TThreadSafeEvent<void(TModbusConnection* Sender, uint8_t* Buffer, int32_t Capacity, int32_t& DataSize)>;

// Opens the line for a connection that is being opened; null means the port
// cannot be opened. The default opens Port, or adopts the descriptor from
// OnGetHookedPortHandle, as a POSIX serial port.
using TPortFactory = std::function<std::unique_ptr<TSerialPortDevice>(TModbusConnection& Connection)>;

class TModbusConnection : public TComponent {
public:
    static constexpr int InvalidHandle = -1;

    explicit TModbusConnection(TComponent* AOwner = nullptr);
    // Closes the connection first (with its close events); registered
    // clients and servers are not freed.
    ~TModbusConnection() override;

    // Opening and closing. Opening fires OnBeforeOpen, opens and programs the
    // port, starts the worker, then fires OnAfterOpen; a failure leaves the
    // connection inactive without OnAfterOpen. Closing fires OnBeforeClose,
    // stops the worker (queued transactions are dropped without events),
    // releases the port and fires OnAfterClose. Main thread only.
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    // Why the last "Could not open serial port" happened, as the system said
    // it (ENOENT, EACCES, EBUSY ...); clear when the last open got a port.
    std::error_code LastOpenError() const { return FLastOpenError; }

    // Line settings; on an open port they take effect at once.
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

    // Settings that may change only while inactive.
    TConnectionMode ConnectionMode() const { return FConnectionMode; }
    void SetConnectionMode(TConnectionMode Value);
    TTransmissionMode TransmissionMode() const { return FTransmissionMode; }
    void SetTransmissionMode(TTransmissionMode Value);
    // DTR held on while open (unless DTR is a handshake line).
    bool DTREnabled() const { return FDTREnabled; }
    void SetDTREnabled(bool Value);
    // RTS held on while open without flow control.
    bool RTSEnabled() const { return FRTSEnabled; }
    void SetRTSEnabled(bool Value);
    TFlowControl FlowControl() const { return FFlowControl; }
    void SetFlowControl(TFlowControl Value);
    // Take the port's descriptor from OnGetHookedPortHandle instead of
    // opening Port; such a descriptor is never closed here.
    bool HookExistingPort() const { return FHookExistingPort; }
    void SetHookExistingPort(bool Value);
    // Driver queue sizes in bytes. Linux has none to set: they are kept and
    // must be above 0 when the port opens.
    int32_t InputBufferSize() const { return FInputBufferSize; }
    void SetInputBufferSize(int32_t Value);
    int32_t OutputBufferSize() const { return FOutputBufferSize; }
    void SetOutputBufferSize(int32_t Value);
    const TSerialPort& Port() const { return FPort; }
    void SetPort(const TSerialPort& Value);

    // Timing the worker reads at each use; safe to read from any thread.
    // Attempts per transaction, 1..4294967295.
    uint32_t MaxRetries() const;
    void SetMaxRetries(uint32_t Value);
    // Milliseconds; 0 sets no limit. On an open port they take effect at once.
    uint32_t ReceiveTimeout() const;
    void SetReceiveTimeout(uint32_t Value);
    uint32_t SendTimeout() const;
    void SetSendTimeout(uint32_t Value);
    // Milliseconds of pause after every attempt.
    uint32_t RefetchDelay() const;
    void SetRefetchDelay(uint32_t Value);
    // Milliseconds that RTS stays up after a frame has left (RTS toggling).
    uint32_t RTSHoldDelay() const;
    void SetRTSHoldDelay(uint32_t Value);
    // Milliseconds of pause after a broadcast.
    uint32_t TurnaroundDelay() const;
    void SetTurnaroundDelay(uint32_t Value);
    // The line echoes each request before the reply arrives (a two-wire
    // converter); the worker skips the echo.
    bool EchoQueryBeforeReply() const;
    void SetEchoQueryBeforeReply(bool Value);

    // End a read as soon as its bytes form one whole, valid frame of the
    // length its function code implies, instead of after the silent
    // interval; anything else still ends by silence. Read at each read.
    bool EarlyFrameEnd() const;
    void SetEarlyFrameEnd(bool Value);
    // Milliseconds a pause inside an ASCII frame may last before the frame
    // is given up, when frames end early.
    uint32_t InterCharacterTimeout() const;
    void SetInterCharacterTimeout(uint32_t Value);

    // Ask the serial driver for low latency at the next opening; a driver
    // that cannot leaves the port as it is (see LowLatencyNote). Main thread.
    bool LowLatency() const { return FLowLatency; }
    void SetLowLatency(bool Value);
    // Why the last opening with LowLatency got none; "" when it did.
    const std::string& LowLatencyNote() const { return FLowLatencyNote; }

    // The worker's priority; changing it on an open connection applies at once.
    TThreadPriority ThreadPriority() const;
    void SetThreadPriority(TThreadPriority Value);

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
    // The silence the line needs before a send (RTU: 3.5 characters, see
    // UpdateSilentInterval), in microseconds; safe to read from any thread.
    uint32_t InterFrameGap() const;

    // Replaces how the port is opened (tests run the connection on a scripted
    // port); an empty factory restores the default. Takes effect at the next
    // opening.
    void SetPortFactory(TPortFactory Factory) { FPortFactory = std::move(Factory); }

    // Checks: each raises its ERezIdizError.
    // Active, and neither loading nor designing.
    void CheckActive() const;
    // Inactive, unless loading or designing.
    void CheckInactive() const;
    // FlowControl is one of Allowed.
    void CheckFlowControl(std::initializer_list<TFlowControl> Allowed) const;

    // Raise (true) or drop (false) a modem line by hand. Needs an active
    // connection on which the line is not a handshake line.
    void ChangeDTR(bool AValue);
    void ChangeRTS(bool AValue);

    // Clients and servers that use this connection, in registration order;
    // not owned. Null and repeated registrations are ignored.
    void RegisterClient(TModbusClient* Client);
    void UnregisterClient(TModbusClient* Client);
    int32_t ClientCount() const { return static_cast<int32_t>(FClientList.size()); }
    TModbusClient* Clients(int32_t Index) const;
    void RegisterServer(TModbusServer* Server);
    void UnregisterServer(TModbusServer* Server);
    int32_t ServerCount() const { return static_cast<int32_t>(FServerList.size()); }
    TModbusServer* Servers(int32_t Index) const;

    // 0, 1, 2, … across all clients, wrapping after 4294967295. Main thread.
    uint32_t GetNextUniqueID();

    // The queue of client transactions. EnqueueTransaction needs an active
    // connection; when it raises, the transaction is freed here. Otherwise
    // the engine owns it and delivers it to AOriginator when it has run.
    void EnqueueTransaction(std::unique_ptr<TModbusTransaction> Transaction, TModbusClient* AOriginator);
    // Queued transactions for Client's server address (all with null); the
    // one on the line is not counted. 0 when inactive.
    uint32_t CountPendingTransactions(const TModbusClient* Client) const;
    // Drops Client's queued transactions (all with null) without events; only
    // on an active connection in client mode.
    void DiscardPendingTransactions(TModbusClient* Client);

    // Server mode, main thread: a received request goes to the first server
    // with its address, a broadcast to every server.
    void ProcessRemoteTransaction(TModbusTransaction& Transaction);

    // Broadcast writes to address 0: sent once, no reply, no event.
    uint32_t WriteSingleCoil(uint16_t BitAddr, bool BitValue, void* UserData);
    uint32_t WriteSingleRegister(uint16_t RegAddr, uint16_t RegValue, void* UserData);
    uint32_t WriteMultipleCoils(uint16_t StartBit, const TBitValues& BitValues, void* UserData);
    uint32_t WriteMultipleRegisters(uint16_t StartReg, const TRegValues& RegValues, void* UserData);
    // Any PDU as a broadcast, unchecked: for a gateway that passes on what
    // its clients send.
    uint32_t BroadcastCustom(uint8_t Command, const TFrameData& RequestData, void* UserData);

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

    // Events. Those marked "worker" run on the worker thread while it holds
    // the line: their handlers must be thread-safe and leave the user
    // interface alone. All others run on the main thread.
    TConnectionNotifyEvent OnAfterClose;
    TAsyncNotifyEvent OnAfterFrameSendAsync;  // worker, after each frame is written
    TConnectionNotifyEvent OnAfterOpen;
    TConnectionNotifyEvent OnBeforeClose;
    TAsyncNotifyEvent OnBeforeFrameSendAsync;  // worker, before each frame is written
    TConnectionNotifyEvent OnBeforeOpen;
    // The error that ended the worker; the connection closes afterwards.
    TFatalThreadExceptionEvent OnFatalThreadException;
    TFrameDataEvent OnFrameReceive;  // a copy of the bytes of each read
    TFrameDataEvent OnFrameSend;     // a copy of the bytes of each frame sent
    // Each frame sent and each read, with its time, transaction and attempt;
    // in client mode also a read that brought nothing (empty Data).
    TFrameRecordEvent OnFrameRecord;
    // Leaves the descriptor to use in HookHandle (it starts as -1).
    TGetHookedPortHandleEvent OnGetHookedPortHandle;
    TInspectCapturedFrameEvent OnInspectCapturedFrame;  // monitor mode
    // Server and monitor modes: a read that held no valid frame; the worker
    // waits for the handler.
    TInvalidFrameDiscardEvent OnInvalidFrameDiscard;
    // Worker, after each read: may rewrite the bytes and DataSize in place
    // (DataSize is kept within 0..Capacity).
    TPreprocessIncomingFrameEvent OnPreprocessIncomingFrame;

protected:
    void Loaded() override;

    // Raise the events; each does nothing when its event is empty.
    virtual void DoAfterClose();
    virtual void DoAfterFrameSendAsync();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoBeforeFrameSendAsync();
    virtual void DoBeforeOpen();
    virtual void DoFatalThreadException(const std::exception& E);
    virtual void DoFrameReceive(const TFrameData& Data);
    virtual void DoFrameSend(const TFrameData& Data);
    virtual void DoFrameRecord(const TFrameRecord& Record);
    virtual int DoGetHookedPortHandle();
    virtual void DoInspectCapturedFrame(uint8_t ServerAddress, uint8_t CommandCode, const TFrameData& CommandData);
    virtual void DoInvalidFrameDiscard();
    virtual void DoPreprocessIncomingFrame(uint8_t* Buffer, int32_t Capacity, int32_t& DataSize);

    // Opening and closing the port and the worker.
    void OpenDevice();
    void CloseDevice();
    virtual std::unique_ptr<TSerialPortDevice> AcquireDeviceHandle();
    void ReleaseDeviceHandle();
    // Program the open port; nothing happens while none is open.
    void ApplyTimeouts();
    void ApplyDeviceControlBlock();

    // The engine's steps on the line; worker thread only.
    int32_t SendFrame(const uint8_t* Data, int32_t Size);
    int32_t ReceiveFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule);
    // Returns how many input bytes it threw away, where the port can tell.
    uint64_t PurgeBuffers(bool Input, bool Output);

    // Smallest binary frame that may arrive in the connection's role.
    int32_t MinFrameSize() const;

private:
    friend class TTransactionThread;

    template <typename T>
    void ChangeLineSetting(T& Field, T Value);
    template <typename T>
    void ChangeInactiveSetting(T& Field, const T& Value);
    template <typename T>
    T ReadLocked(const T& Field) const;
    template <typename T>
    void WriteLocked(T& Field, T Value);
    bool LoadingOrDesigning() const;
    bool Reprogrammable() const;
    TSerialLineSettings LineSettings() const;
    bool IsClientRegistered(const TModbusClient* Client) const;

    // What the worker hands to the main thread.
    void DeliverTransaction(TModbusTransaction& Transaction, uint64_t Session);
    void DeliverFrameData(const TFrameData& Data, bool Sent);
    void DeliverFrameRecord(const TFrameRecord& Record);
    void DeliverCapturedFrame(const TInspectCapturedFrameEventArgs& Args);
    void DeliverThreadException(std::exception_ptr E, uint64_t Session);

    bool FActive = false;
    bool FStreamedActive = false;
    TBaudRate FBaudRate = br19200;
    TConnectionMode FConnectionMode = cmClient;
    uint32_t FCustomBaudRate = 19200;
    TDataBits FDataBits = db8;
    bool FDTREnabled = true;
    bool FEchoQueryBeforeReply = false;
    TFlowControl FFlowControl = fcNone;
    bool FHookExistingPort = false;
    int32_t FInputBufferSize = 1024;
    uint32_t FMaxRetries = 1;
    int32_t FOutputBufferSize = 1024;
    TParityScheme FParity = psEven;
    TSerialPort FPort = "/dev/ttyS0";
    uint32_t FReceiveTimeout = 1000;
    uint32_t FRefetchDelay = 0;
    bool FRTSEnabled = true;
    uint32_t FRTSHoldDelay = 0;
    uint32_t FSendTimeout = 1000;
    uint32_t FSilentInterval = 4;
    TStopBits FStopBits = sb1;
    TTransmissionMode FTransmissionMode = tmRTU;
    uint32_t FTurnaroundDelay = 100;
    uint32_t FMinimumSilentInterval = 50;
    uint32_t FRealSilentInterval = 0;
    uint32_t FInterFrameGap = 0;
    bool FEarlyFrameEnd = false;
    bool FLowLatency = false;
    std::string FLowLatencyNote;
    uint32_t FInterCharacterTimeout = 1000;
    uint32_t FNextUniqueID = 0;
    // Counts the openings, so that the report of a worker that has gone does
    // not close a later opening.
    uint64_t FSession = 0;
    // Synchronous calls of the worker running now on the main thread; closing
    // from inside one could never wait for the worker.
    int32_t FSynchronousDepth = 0;

    std::vector<TModbusClient*> FClientList;  // not owned
    std::vector<TModbusServer*> FServerList;  // not owned
    TPortFactory FPortFactory;
    std::error_code FLastOpenError;
    std::unique_ptr<TSerialPortDevice> FDevice;  // the open port, or null
    // The lock, the worker's priority and its way to the main thread
    // (connection_internals_p.h); declared before FThread so that they
    // outlive the worker.
    struct TInternals;
    std::unique_ptr<TInternals> FInternals;
    std::unique_ptr<TTransactionThread> FThread;
};

}  // namespace rezidiz
