#include "session/zelvo_session.h"

#include "common/ini_file.h"
#include "device/zelvo_modbus.h"
#include "session/zelvo_poller.h"

namespace zelvo {

TZelvoSession::TZelvoSession(TZelvoSessionOptions Options)
    : FClock(Options.Clock ? std::move(Options.Clock) : std::function<THostTime()>(&THostTime::Now)),
      FDevice(std::make_unique<TZelvoModbus>(
          nullptr, Options.ComPortProbe ? std::move(Options.ComPortProbe) : TComPortProbe(ProbeMachineComPorts)))
{
    Hook();
    FPoller = std::make_unique<TZelvoPoller>(*this);
    SetLiveSettings(FLiveSettings);
}

TZelvoSession::~TZelvoSession()
{
    // The poller's listeners go first; then the device closes its link with
    // its own handlers only, before the listener lists are gone.
    FPoller.reset();
    Unhook();
}

rezidiz::TModbusConnection& TZelvoSession::Connection()
{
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

    Device.OnRefresh = [this](TZelvoModbus*) { Refresh.Raise(); };
    Device.OnModbusMSGEvent = [this](TZelvoModbus*, int32_t, const std::string& Text) { StatusText.Raise(Text); };

    FDeviceAfterOpen = Link.OnAfterOpen;
    Link.OnAfterOpen = [this](rezidiz::TModbusConnection* Sender) {
        FFreshness.LinkOpened();
        if (FDeviceAfterOpen)
            FDeviceAfterOpen(Sender);
        AfterOpen.Raise();
    };
    Link.OnBeforeClose = [this](rezidiz::TModbusConnection*) { BeforeClose.Raise(); };
    FDeviceAfterClose = Link.OnAfterClose;
    Link.OnAfterClose = [this](rezidiz::TModbusConnection* Sender) {
        FFreshness.LinkClosed();
        FTrafficRecorder.Reset();
        if (FDeviceAfterClose)
            FDeviceAfterClose(Sender);
        AfterClose.Raise();
    };
    Link.OnFatalThreadException = [this](rezidiz::TModbusConnection*, const std::exception& E) {
        FatalThreadException.Raise(E);
    };
    Link.OnFrameSend = [this](rezidiz::TModbusConnection*, const rezidiz::TFrameData& Data) { FrameSend.Raise(Data); };
    Link.OnFrameReceive = [this](rezidiz::TModbusConnection*, const rezidiz::TFrameData& Data) {
        FrameReceive.Raise(Data);
    };
    Link.OnFrameRecord = [this](rezidiz::TModbusConnection* Sender, const rezidiz::TFrameRecord& Record) {
        FTrafficRecorder.Record(Record, Sender->TransmissionMode(), Sender->ConnectionMode());
        FrameRecord.Raise(Record);
    };

    FDeviceHoldingRegistersRead = Requests.OnHoldingRegistersRead;
    Requests.OnHoldingRegistersRead = [this](rezidiz::TModbusClient* Sender, const rezidiz::TTransactionInfo& Info,
                                             uint16_t StartReg, uint16_t RegCount,
                                             const rezidiz::TRegValues& Values) {
        if (FDeviceHoldingRegistersRead)
            FDeviceHoldingRegistersRead(Sender, Info, StartReg, RegCount, Values);
        JudgeRead(Info, RegCount);
        HoldingRegistersRead.Raise(Info, StartReg, RegCount, Values);
    };
    FDeviceSingleRegisterWrite = Requests.OnSingleRegisterWrite;
    Requests.OnSingleRegisterWrite = [this](rezidiz::TModbusClient* Sender, const rezidiz::TTransactionInfo& Info,
                                            uint16_t RegAddr, uint16_t RegValue) {
        if (FDeviceSingleRegisterWrite)
            FDeviceSingleRegisterWrite(Sender, Info, RegAddr, RegValue);
    };
    Requests.OnTransactionProcessed = [this](rezidiz::TModbusClient*, const rezidiz::TTransactionInfo& Info,
                                             uint8_t Command, bool Custom) {
        FCounters.Count(Info, Command);
        FTrafficRecorder.TransactionProcessed(Info);
        TransactionProcessed.Raise(Info, Command, Custom);
    };
}

void TZelvoSession::Unhook()
{
    TZelvoModbus& Device = *FDevice;
    rezidiz::TModbusConnection& Link = Connection();
    rezidiz::TModbusClient& Requests = Client();
    Device.OnRefresh = nullptr;
    Device.OnModbusMSGEvent = nullptr;
    Link.OnAfterOpen = FDeviceAfterOpen;
    Link.OnBeforeClose = nullptr;
    Link.OnAfterClose = FDeviceAfterClose;
    Link.OnFatalThreadException = nullptr;
    Link.OnFrameSend = nullptr;
    Link.OnFrameReceive = nullptr;
    Link.OnFrameRecord = nullptr;
    Requests.OnHoldingRegistersRead = FDeviceHoldingRegistersRead;
    Requests.OnSingleRegisterWrite = FDeviceSingleRegisterWrite;
    Requests.OnTransactionProcessed = nullptr;
}

void TZelvoSession::JudgeRead(const rezidiz::TTransactionInfo& Info, uint16_t RegCount)
{
    const THostTime At = Now();
    if (Info.Reply != rezidiz::srNormalReply)
        FFreshness.ReadFailed(At);
    else if (RegCount == SensorRegisterCount)
        // Only reads of the whole image carry the data set's time and counter.
        FFreshness.ImageRead(FDevice->dtLastDataRead, FDevice->iSensorReadCounter, At);
    else
        FFreshness.ReadAnswered(At);
}

void TZelvoSession::ReadIni(const TIniFile& Ini)
{
    FDevice->ReadIni(Ini);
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
    FPoller->SetInterval(Value.PollInterval);
    FFreshness.SetStaleLimit(Value.StaleLimit);
}

}  // namespace zelvo
