/*
 * Builds the device component with the chosen clock and port probe, then installs the session's
 * handlers on the device, its connection and its client. Where the device had its own handler, it
 * is saved in an FDevice field, called first, and then the session's listener list is raised.
 * Unhook puts the saved handlers back and clears the rest, leaving the device with only its own
 * handlers. Frames and finished transactions also pass through the traffic recorder into the ring.
 */
#include "session/zelvo_session.h"

#include "common/ini_file.h"
#include "device/zelvo_modbus.h"

namespace zelvo {

// An empty clock falls back to THostTime::Now, and an empty probe falls back to
// ProbeMachineComPorts.
TZelvoSession::TZelvoSession(TZelvoSessionOptions Options)
    : FClock(Options.Clock ? std::move(Options.Clock) : std::function<THostTime()>(&THostTime::Now)),
      FDevice(std::make_unique<TZelvoModbus>(
          nullptr, Options.ComPortProbe ? std::move(Options.ComPortProbe) : TComPortProbe(ProbeMachineComPorts)))
{
    // Must run after FDevice is built, since Hook dereferences it.
    Hook();
}

TZelvoSession::~TZelvoSession()
{
    // The device closes its link with its own handlers only, before the
    // listener lists are gone.
    Unhook();
}

rezidiz::TModbusConnection& TZelvoSession::Connection()
{
    // Dereferences the device's connection without a check; Client below does the same.
    return *FDevice->oZelvoModbusConnection;
}

rezidiz::TModbusClient& TZelvoSession::Client()
{
    return *FDevice->oZelvoModbusClient;
}

void TZelvoSession::Hook()
{
    TZelvoModbus& Device = *FDevice;
    rezidiz::TModbusConnection& Link = Connection();
    rezidiz::TModbusClient& Requests = Client();

    // No earlier handler is saved here: the session replaces it outright, and Unhook sets it to
    // null.
    Device.OnModbusMSGEvent = [this](TZelvoModbus*, int32_t, const std::string& Text) { StatusText.Raise(Text); };

    // Saved before being replaced so that the device's own open handling still runs ahead of the
    // session's listeners.
    FDeviceAfterOpen = Link.OnAfterOpen;
    Link.OnAfterOpen = [this](rezidiz::TModbusConnection* Sender) {
        if (FDeviceAfterOpen)
            FDeviceAfterOpen(Sender);
        AfterOpen.Raise();
    };
    FDeviceAfterClose = Link.OnAfterClose;
    Link.OnAfterClose = [this](rezidiz::TModbusConnection* Sender) {
        // The recorder is reset before the device handler and the AfterClose listeners run.
        FTrafficRecorder.Reset();
        if (FDeviceAfterClose)
            FDeviceAfterClose(Sender);
        AfterClose.Raise();
    };
    // Unlike open and close, no earlier handler is saved or called; Unhook clears it.
    Link.OnFatalThreadException = [this](rezidiz::TModbusConnection*, const std::exception& E) {
        FatalThreadException.Raise(E);
    };
    // Frames reach listeners through the traffic ring, judged.
    Link.OnFrameRecord = [this](rezidiz::TModbusConnection* Sender, const rezidiz::TFrameRecord& Record) {
        // The sender's transmission and connection modes are read at the moment each frame is
        // recorded.
        FTrafficRecorder.Record(Record, Sender->TransmissionMode(), Sender->ConnectionMode());
    };

    FDeviceHoldingRegistersRead = Requests.OnHoldingRegistersRead;
    Requests.OnHoldingRegistersRead = [this](rezidiz::TModbusClient* Sender, const rezidiz::TTransactionInfo& Info,
                                             uint16_t StartReg, uint16_t RegCount,
                                             const rezidiz::TRegValues& Values) {
        if (FDeviceHoldingRegistersRead)
            FDeviceHoldingRegistersRead(Sender, Info, StartReg, RegCount, Values);
        HoldingRegistersRead.Raise(Info, StartReg, RegCount, Values);
    };
    // Chained to the device's handler only; the session raises no list of its own for writes.
    FDeviceSingleRegisterWrite = Requests.OnSingleRegisterWrite;
    Requests.OnSingleRegisterWrite = [this](rezidiz::TModbusClient* Sender, const rezidiz::TTransactionInfo& Info,
                                            uint16_t RegAddr, uint16_t RegValue) {
        if (FDeviceSingleRegisterWrite)
            FDeviceSingleRegisterWrite(Sender, Info, RegAddr, RegValue);
    };
    Requests.OnTransactionProcessed = [this](rezidiz::TModbusClient*, const rezidiz::TTransactionInfo& Info,
                                             uint8_t Command, bool Custom) {
        // The recorder sees the finished transaction before any listener, such as the poller,
        // does.
        FTrafficRecorder.TransactionProcessed(Info);
        TransactionProcessed.Raise(Info, Command, Custom);
    };
}

void TZelvoSession::Unhook()
{
    TZelvoModbus& Device = *FDevice;
    rezidiz::TModbusConnection& Link = Connection();
    rezidiz::TModbusClient& Requests = Client();
    Device.OnModbusMSGEvent = nullptr;
    Link.OnAfterOpen = FDeviceAfterOpen;
    Link.OnAfterClose = FDeviceAfterClose;
    Link.OnFatalThreadException = nullptr;
    Link.OnFrameRecord = nullptr;
    Requests.OnHoldingRegistersRead = FDeviceHoldingRegistersRead;
    Requests.OnSingleRegisterWrite = FDeviceSingleRegisterWrite;
    Requests.OnTransactionProcessed = nullptr;
}

void TZelvoSession::ReadIni(const TIniFile& Ini)
{
    FDevice->ReadIni(Ini);
    // Read into a fresh object and applied whole, so values the file lacks take the defaults of
    // TZelvoLiveSettings.
    TZelvoLiveSettings Live;
    Live.ReadIni(Ini);
    SetLiveSettings(Live);
}

void TZelvoSession::WriteIni(TIniFile& Ini) const
{
    FDevice->WriteIni(Ini);
    FLiveSettings.WriteIni(Ini);
}

void TZelvoSession::SetLiveSettings(const TZelvoLiveSettings& Value)
{
    FLiveSettings = Value;
}

}  // namespace zelvo
