#include "session/listen_only_mode.h"

#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "traffic/traffic_record.h"

namespace zelvo {

TListenOnlyMode::TListenOnlyMode(TPollService& Service)
    : FService(Service), FSession(Service.Session()), FFeed(FSession.Device(), 0)
{
}

TListenOnlyMode::~TListenOnlyMode()
{
    FTraffic.Reset();
    FClosed.Reset();
}

void TListenOnlyMode::Start()
{
    if (FActive)
        return;
    rezidiz::TModbusConnection& Connection = FSession.Connection();
    FService.StopPolling();
    Connection.Close();
    Connection.SetConnectionMode(rezidiz::cmMonitor);
    FFeed.SetAddress(static_cast<uint8_t>(FSession.Device().ModbusAdress() & 0xFF));
    FImagesHeard = 0;
    FTraffic = FSession.Traffic().Appended.Add([this](const TTrafficRecord& Record) { Heard(Record); });
    // The link may also end by itself (a lost port): listening ends with it.
    FClosed = FSession.AfterClose.Add([this] {
        if (FActive)
            Stop();
    });
    FActive = true;
    try {
        FSession.Device().StartEx();
    } catch (...) {
        Stop();
        throw;
    }
}

void TListenOnlyMode::Stop()
{
    if (!FActive)
        return;
    FActive = false;
    FTraffic.Reset();
    FClosed.Reset();
    rezidiz::TModbusConnection& Connection = FSession.Connection();
    Connection.Close();
    Connection.SetConnectionMode(rezidiz::cmClient);
}

void TListenOnlyMode::Heard(const TTrafficRecord& Record)
{
    const auto Registers = FFeed.Heard(Record);
    if (!Registers)
        return;
    ++FImagesHeard;
    const size_t Last = Registers->Start + Registers->Values.size() - 1;
    FSession.StatusText.Raise("Registers " + std::to_string(Registers->Start) + "\u2013" + std::to_string(Last) +
                              " heard from device " + std::to_string(FFeed.Address()) + " (listen only)");
    // The data set's time and counter tell freshness only when heard anew.
    TZelvoReading Reading = ReadingOf(FSession.Device());
    Reading.Address = FFeed.Address();
    FService.Heard(Reading, CarriesDataSet(*Registers));
}

}  // namespace zelvo
