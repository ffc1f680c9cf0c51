// The connection's life cycle: opening and closing with their events, the
// port set-up, the manual modem lines, the checks, the registration lists
// and the transaction numbering.

#include "modbus/connection.h"
#include "modbus/connection_internals_p.h"

#include "modbus/errors.h"
#include "modbus/exception_handler.h"
#include "modbus/posix_serial_port.h"
#include "modbus/transaction_thread_p.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace rezidiz {

TModbusConnection::TModbusConnection(TComponent* AOwner)
    : TComponent(AOwner), FInternals(std::make_unique<TInternals>())
{
    // Runs in the constructor, so the derived silent-interval fields match the default settings
    // before any setter or opening.
    UpdateSilentInterval();
}

TModbusConnection::~TModbusConnection()
{
    // Handlers of the close events see a connection that is going away.
    Destroying();
    try {
        // A destructor must not throw, so a failure in the close events is handed to
        // HandleException.
        Close();
    } catch (...) {
        HandleException(std::current_exception());
    }
    // A close event that raised left the port open: release it all the same.
    if (FThread || FDevice) {
        // Marks the connection inactive before the forced release, because the failed Close left
        // FActive set.
        FActive = false;
        try {
            CloseDevice();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
}

bool TModbusConnection::LoadingOrDesigning() const
{
    const TComponentState State = ComponentState();
    // Loading or designing counts as "not really active" for CheckActive and as "not really
    // inactive" for CheckInactive.
    return State.Has(csLoading) || State.Has(csDesigning);
}

// Whether a changed setting goes to the open port at once.
bool TModbusConnection::Reprogrammable() const
{
    const TComponentState State = ComponentState();
    // While values are streamed in (csReading) nothing is sent to the port. The settings are
    // programmed when Loaded opens it.
    return FActive && !State.Has(csReading) && !State.Has(csDesigning);
}

void TModbusConnection::CheckActive() const
{
    // An open connection still fails this check while it is loading or designing.
    if (!FActive || LoadingOrDesigning())
        RaiseError(msg::MustBeActive);
}

void TModbusConnection::CheckInactive() const
{
    // While loading or designing, inactive-only settings may be changed even with FActive set.
    if (FActive && !LoadingOrDesigning())
        RaiseError(msg::MustNotBeActive);
}

void TModbusConnection::CheckFlowControl(std::initializer_list<TFlowControl> Allowed) const
{
    if (std::find(Allowed.begin(), Allowed.end(), FFlowControl) == Allowed.end())
        RaiseError(msg::InvalidFlowControl);
}

void TModbusConnection::SetActive(bool Value)
{
    const TComponentState State = ComponentState();
    // Only the wanted state is remembered here; Loaded applies it after all stored properties are
    // in.
    if (State.Has(csReading)) {
        FStreamedActive = Value;
        return;
    }
    if (Value == FActive)
        return;
    // In design state only the flag changes; no port or worker is touched.
    if (State.Has(csDesigning)) {
        FActive = Value;
        return;
    }
    if (Value) {
        // If OnBeforeOpen or OpenDevice throws, FActive stays false and OnAfterOpen never fires.
        // FActive is set before OnAfterOpen, so its handler sees Active() as true.
        DoBeforeOpen();
        OpenDevice();
        FActive = true;
        DoAfterOpen();
        return;
    }
    // The worker waits for this very call to return: closing here would wait
    // for it forever.
    if (FSynchronousDepth > 0)
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "Closing from inside a call the worker waits for");
    // If OnBeforeClose throws, the connection stays open. Its handler still sees Active() as true.
    DoBeforeClose();
    FActive = false;
    CloseDevice();
    DoAfterClose();
}

void TModbusConnection::Loaded()
{
    TComponent::Loaded();
    try {
        // A failed opening at load time goes to HandleException instead of out of the loading
        // call, and the connection stays inactive.
        SetActive(FStreamedActive);
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TModbusConnection::OpenDevice()
{
    FDevice = AcquireDeviceHandle();
    // When the default port opening fails, LastOpenError holds the system's reason.
    if (!FDevice)
        RaiseError(msg::CouldNotOpenPort);
    try {
        // Linux has no driver queues to size, so the values are only checked here.
        if (FInputBufferSize <= 0 || FOutputBufferSize <= 0)
            RaiseError(msg::BufferSetupFailed);
        ApplyTimeouts();
        ApplyDeviceControlBlock();
        FLowLatencyNote = FLowLatency ? FDevice->RequestLowLatency() : std::string();
        // The session number is raised before the worker starts, so everything that worker reports
        // carries the new number.
        ++FSession;
        FThread = std::make_unique<TTransactionThread>(*this);
    } catch (...) {
        ReleaseDeviceHandle();
        throw;
    }
}

void TModbusConnection::CloseDevice()
{
    if (FThread) {
        // Ending the port's pending wait first keeps closing prompt whatever
        // the timeouts, 0 (no limit) included.
        FThread->Terminate();
        if (FDevice)
            FDevice->Cancel();
        // Waiting for the worker before releasing the port keeps the worker from using a device
        // that has been freed.
        FThread->WaitFor();
        FThread.reset();
    }
    if (FDevice) {
        try {
            FDevice->Purge(true, true);
        } catch (const std::system_error&) {
            // A port that has gone has nothing left to purge.
        }
    }
    ReleaseDeviceHandle();
}

std::unique_ptr<TSerialPortDevice> TModbusConnection::AcquireDeviceHandle()
{
    // When a factory is used, LastOpenError stays clear even if the factory returns null.
    FLastOpenError.clear();
    if (FPortFactory)
        return FPortFactory(*this);
    std::error_code Error;
    std::unique_ptr<TSerialPortDevice> Device = FHookExistingPort
                                                    ? TPosixSerialPort::Hook(DoGetHookedPortHandle(), Error)
                                                    : TPosixSerialPort::Open(FPort, Error);
    FLastOpenError = Error;
    return Device;
}

void TModbusConnection::ReleaseDeviceHandle()
{
    // A hooked descriptor stays open: the port object only gives it back.
    FDevice.reset();
}

void TModbusConnection::ApplyTimeouts()
{
    if (!FDevice)
        return;
    const TSerialTimeouts Timeouts{RealSilentInterval(), ReceiveTimeout(), SendTimeout()};
    // A true (nonzero) result from SetTimeouts is taken as failure. Configure is treated the same
    // way below.
    if (FDevice->SetTimeouts(Timeouts))
        RaiseError(msg::TimeoutSetupFailed);
}

TSerialLineSettings TModbusConnection::LineSettings() const
{
    TSerialLineSettings Settings;
    // brCustom takes the rate from CustomBaudRate; every other choice is mapped by BaudRateValue.
    Settings.BaudRate = FBaudRate == brCustom ? FCustomBaudRate : BaudRateValue(FBaudRate);
    Settings.DataBits = FDataBits;
    Settings.Parity = FParity;
    Settings.StopBits = FStopBits;
    Settings.FlowControl = FFlowControl;
    Settings.DTREnabled = FDTREnabled;
    Settings.RTSEnabled = FRTSEnabled;
    return Settings;
}

void TModbusConnection::ApplyDeviceControlBlock()
{
    if (!FDevice)
        return;
    if (FDevice->Configure(LineSettings()))
        RaiseError(msg::LineSetupFailed);
}

void TModbusConnection::ChangeDTR(bool AValue)
{
    CheckActive();
    // DTR may be set by hand only under flow-control modes that leave DTR alone. RTS below is
    // allowed only under fcNone and fcDtrDsr.
    CheckFlowControl({fcNone, fcRtsToggle, fcRtsCts});
    if (FDevice)
        FDevice->SetDTR(AValue);
}

void TModbusConnection::ChangeRTS(bool AValue)
{
    CheckActive();
    CheckFlowControl({fcNone, fcDtrDsr});
    if (FDevice)
        FDevice->SetRTS(AValue);
}

void TModbusConnection::RegisterClient(TModbusClient* Client)
{
    // Registration order is kept, and a client already in the list is not added again.
    if (Client && std::find(FClientList.begin(), FClientList.end(), Client) == FClientList.end())
        FClientList.push_back(Client);
}

void TModbusConnection::UnregisterClient(TModbusClient* Client)
{
    if (Client)
        std::erase(FClientList, Client);
}

TModbusClient* TModbusConnection::Clients(int32_t Index) const
{
    // Out-of-range indexes throw std::out_of_range instead of returning null.
    if (Index < 0 || Index >= ClientCount())
        throw std::out_of_range("client index " + std::to_string(Index));
    return FClientList[static_cast<size_t>(Index)];
}

bool TModbusConnection::IsClientRegistered(const TModbusClient* Client) const
{
    return std::find(FClientList.begin(), FClientList.end(), Client) != FClientList.end();
}

void TModbusConnection::RegisterServer(TModbusServer* Server)
{
    if (Server && std::find(FServerList.begin(), FServerList.end(), Server) == FServerList.end())
        FServerList.push_back(Server);
}

void TModbusConnection::UnregisterServer(TModbusServer* Server)
{
    if (Server)
        std::erase(FServerList, Server);
}

TModbusServer* TModbusConnection::Servers(int32_t Index) const
{
    if (Index < 0 || Index >= ServerCount())
        throw std::out_of_range("server index " + std::to_string(Index));
    return FServerList[static_cast<size_t>(Index)];
}

uint32_t TModbusConnection::GetNextUniqueID()
{
    // Returns the current value, then advances it. Unsigned arithmetic wraps 4294967295 around to
    // 0.
    return FNextUniqueID++;
}

void TModbusConnection::DoAfterClose()
{
    if (OnAfterClose)
        OnAfterClose(this);
}

void TModbusConnection::DoAfterFrameSendAsync()
{
    // The handler is read once, and that same handler is the one called. This holds for each event
    // that is raised from the worker.
    if (const auto Handler = OnAfterFrameSendAsync.Handler())
        (*Handler)(this);
}

void TModbusConnection::DoAfterOpen()
{
    if (OnAfterOpen)
        OnAfterOpen(this);
}

void TModbusConnection::DoBeforeClose()
{
    if (OnBeforeClose)
        OnBeforeClose(this);
}

void TModbusConnection::DoBeforeFrameSendAsync()
{
    if (const auto Handler = OnBeforeFrameSendAsync.Handler())
        (*Handler)(this);
}

void TModbusConnection::DoBeforeOpen()
{
    if (OnBeforeOpen)
        OnBeforeOpen(this);
}

void TModbusConnection::DoFatalThreadException(const std::exception& E)
{
    if (OnFatalThreadException)
        OnFatalThreadException(this, E);
}

void TModbusConnection::DoFrameReceive(const TFrameData& Data)
{
    if (const auto Handler = OnFrameReceive.Handler())
        (*Handler)(this, Data);
}

void TModbusConnection::DoFrameSend(const TFrameData& Data)
{
    if (const auto Handler = OnFrameSend.Handler())
        (*Handler)(this, Data);
}

void TModbusConnection::DoFrameRecord(const TFrameRecord& Record)
{
    if (const auto Handler = OnFrameRecord.Handler())
        (*Handler)(this, Record);
}

int TModbusConnection::DoGetHookedPortHandle()
{
    // If no handler is set, or the handler leaves the value alone, -1 (InvalidHandle) is returned.
    int HookHandle = InvalidHandle;
    if (OnGetHookedPortHandle)
        OnGetHookedPortHandle(this, HookHandle);
    return HookHandle;
}

void TModbusConnection::DoInspectCapturedFrame(uint8_t ServerAddress, uint8_t CommandCode,
                                               const TFrameData& CommandData)
{
    if (OnInspectCapturedFrame)
        OnInspectCapturedFrame(this, ServerAddress, CommandCode, CommandData);
}

void TModbusConnection::DoInvalidFrameDiscard()
{
    if (OnInvalidFrameDiscard)
        OnInvalidFrameDiscard(this);
}

void TModbusConnection::DoPreprocessIncomingFrame(uint8_t* Buffer, int32_t Capacity, int32_t& DataSize)
{
    if (const auto Handler = OnPreprocessIncomingFrame.Handler())
        (*Handler)(this, Buffer, Capacity, DataSize);
}

}  // namespace rezidiz
