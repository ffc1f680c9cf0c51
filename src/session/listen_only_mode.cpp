/*
 * Puts the session's link into monitor mode and turns heard register replies into reads. Start
 * stops the poll service's polling, closes the connection, sets monitor mode, subscribes to the
 * traffic ring and to the session's close, then opens the device. Stop drops both subscriptions
 * and returns the connection to client mode. Each traffic record goes to the heard-image feed; a
 * record that yields registers becomes a TPollRead with a normal reply, which feeds the poll
 * service's judge for that address and is raised on ImageHeard.
 */
#include "session/listen_only_mode.h"

#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"
#include "traffic/traffic_record.h"

#include <algorithm>

namespace zelvo {

TListenOnlyMode::TListenOnlyMode(TPollService& Service)
    : FService(Service), FSession(Service.Session()), FFeed(FSession.Device(), 0)
{
}

TListenOnlyMode::~TListenOnlyMode()
{
    // Dropping both handles keeps the traffic and close callbacks from calling into a destroyed
    // object.
    FTraffic.Reset();
    FClosed.Reset();
}

void TListenOnlyMode::Start()
{
    if (FActive)
        return;
    rezidiz::TModbusConnection& Connection = FSession.Connection();
    FService.StopPolling();
    // The mode is changed only while the link is closed; StartEx below opens it again.
    Connection.Close();
    Connection.SetConnectionMode(rezidiz::cmMonitor);
    // Only the low byte of the device's address is listened for, e.g. 0x0105 gives 5.
    FFeed.SetAddress(static_cast<uint8_t>(FSession.Device().ModbusAdress() & 0xFF));
    FImagesHeard = 0;
    FTraffic = FSession.Traffic().Appended.Add([this](const TTrafficRecord& Record) { Heard(Record); });
    // The link may also end by itself (a lost port): listening ends with it.
    FClosed = FSession.AfterClose.Add([this] {
        if (FActive)
            Stop();
    });
    // Set before the opening, so a close during StartEx reaches Stop through FClosed and the Stop
    // in the catch does its work before the error is rethrown.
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
    // Cleared first, so the close raised by Connection.Close below finds the mode inactive and
    // does not run Stop a second time.
    FActive = false;
    FTraffic.Reset();
    FClosed.Reset();
    rezidiz::TModbusConnection& Connection = FSession.Connection();
    Connection.Close();
    Connection.SetConnectionMode(rezidiz::cmClient);
}

void TListenOnlyMode::Heard(const TTrafficRecord& Record)
{
    const THostTime At = FSession.Now();
    const auto Registers = FFeed.Heard(Record);
    if (!Registers)
        return;
    ++FImagesHeard;
    // The last register is inclusive: a part starting at 10 with 5 values gives 10–14.
    const size_t Last = Registers->Start + Registers->Values.size() - 1;
    TPollRead Read;
    Read.Address = FFeed.Address();
    Read.Outcome.Ok = true;
    Read.Outcome.Reply = rezidiz::srNormalReply;
    Read.Outcome.Status = "Registers " + std::to_string(Registers->Start) + "\u2013" + std::to_string(Last) +
                          " heard from device " + std::to_string(Read.Address) + " (listen only)";
    Read.Outcome.Started = At;
    Read.Outcome.Finished = At;
    Read.Start = Registers->Start;
    Read.Count = static_cast<uint16_t>(Registers->Values.size());
    Read.Values = Registers->Values;
    FSession.StatusText.Raise(Read.Outcome.Status);
    // The data set's time and counter tell freshness only when heard anew.
    Read.Reading = ReadingOf(FSession.Device());
    Read.Reading->Address = Read.Address;
    // CarriesDataSet decides whether the service's judge takes this as a fresh read of the image.
    FService.Heard(*Read.Reading, CarriesDataSet(*Registers));
    const auto& Polled = FService.Addresses();
    // Figures would throw for an address the service does not poll, so those reads keep empty
    // figures.
    if (std::find(Polled.begin(), Polled.end(), Read.Address) != Polled.end())
        Read.Figures = FService.Figures(Read.Address);
    ImageHeard.Raise(Read);
}

}  // namespace zelvo
