/*
 * Reads several addresses in turn through the session's poller, pointing the session's one device
 * model at each address before its read. The poller's Finished result is only held in FFinished.
 * The next TransactionProcessed event first counts the transaction to the device it addressed,
 * then passes the held result to ReadFinished. ReadFinished feeds that device's freshness judge,
 * moves FNext on and sets when the poller's next read is due. Link open and close events reach
 * every device's judge.
 */
#include "session/device_round.h"

#include "device/zelvo_modbus.h"
#include "session/zelvo_session.h"

#include <stdexcept>

namespace zelvo {

TDeviceRound::TDeviceRound(TZelvoSession& Session, std::vector<uint8_t> Addresses)
    : FSession(Session), FAddresses(std::move(Addresses))
{
    if (FAddresses.empty())
        throw std::invalid_argument("A round needs at least one device address");
    // Creates a default state for each address; duplicate addresses share one entry.
    for (const uint8_t Address : FAddresses)
        FDevices[Address];
    // The poller hears of a finished read before this list does; the read is
    // reported once its transaction has been counted too.
    FOnProcessed = Session.TransactionProcessed.Add(
        [this](const rezidiz::TTransactionInfo& Info, uint8_t Command, bool) {
            const auto It = FDevices.find(Info.Address);
            if (It != FDevices.end())
                It->second.Counters.Count(Info, Command);
            if (FFinished) {
                const TPollResult Result = *FFinished;
                FFinished.reset();
                ReadFinished(Result);
            }
        });
    FOnOpen = Session.AfterOpen.Add([this] {
        for (auto& [Address, State] : FDevices)
            State.Freshness.LinkOpened();
    });
    FOnClose = Session.AfterClose.Add([this] {
        for (auto& [Address, State] : FDevices)
            State.Freshness.LinkClosed();
    });
    FOnFinished = Session.Poller().Finished.Add([this](const TPollResult& Result) { FFinished = Result; });
}

TDeviceRound::~TDeviceRound()
{
    // Leaves the poller without the read callback, which captures this.
    FSession.Poller().SetRead(nullptr);
}

void TDeviceRound::Start(std::chrono::milliseconds Interval)
{
    FInterval = Interval;
    FNext = 0;
    TZelvoPoller& Poller = FSession.Poller();
    Poller.SetRead([this] {
        FReading = FNext;
        // Index 0 opens a round, and its time anchors when the next round is due.
        if (FReading == 0)
            FRoundStart = TZelvoPoller::TClock::now();
        TZelvoModbus& Device = FSession.Device();
        Device.iModbusAdress = FAddresses[FReading];
        Device.oZelvoModbusClient->SetServerAddress(FAddresses[FReading]);
        return FRead ? FRead() : Device.OneShot();
    });
    Poller.SetInterval(Interval);
    Poller.Start();
}

void TDeviceRound::Stop()
{
    FSession.Poller().Stop();
}

void TDeviceRound::ReadFinished(const TPollResult& Result)
{
    const uint8_t Address = FAddresses[FReading];
    TDeviceState& State = FDevices.at(Address);
    if (Result.Ok) {
        const TZelvoModbus& Device = FSession.Device();
        State.Freshness.ImageRead(Device.dtLastDataRead, Device.iSensorReadCounter, Result.Finished);
    } else {
        State.Freshness.ReadFailed(Result.Finished);
    }
    // With three addresses, finishing index 2 wraps FNext to 0, so the next read waits for
    // FRoundStart + FInterval; any other index gets min(), due at once.
    FNext = (FReading + 1) % FAddresses.size();
    // The rest of a round follows at once; the next round starts an interval
    // after this one did.
    FSession.Poller().SetNextDue(FNext == 0 ? FRoundStart + FInterval : TZelvoPoller::TClock::time_point::min());
    Finished.Raise(Address, Result);
}

}  // namespace zelvo
