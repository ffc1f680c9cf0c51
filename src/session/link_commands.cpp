/*
 * Carries out link commands on a poll service limited to the device model's one address. StartLink
 * checks the protocol and the TCP host, then sets the address and opens the line. StartPolling
 * builds on StartLink. LendLine records the kept, awaited and polling states, and GiveBack replays
 * them in that order of precedence.
 */
#include "session/link_commands.h"

#include "device/link_control.h"
#include "device/zelvo_modbus.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace zelvo {

std::optional<std::string> TLinkCommands::StartLink()
{
    TZelvoModbus& Device = FService.Session().Device();
    if (!IsLinkProtocol(Device.iModbusProtokoll))
        return SerialLinesOnlyText(Device.iModbusProtokoll);
    if (Device.iModbusProtokoll == mbpTCP && Device.oTcpHost.empty())
        return std::string(TcpHostMissingText);
    // Only the low byte of the model's address is used.
    const auto Address = static_cast<uint8_t>(Device.iModbusAdress & 0xFF);
    if (FService.Addresses() != std::vector<uint8_t>{Address})
        Device.ForgetReadings();
    FService.SetAddresses({Address});
    FService.OpenLine();
    return std::nullopt;
}

void TLinkCommands::StopLink()
{
    FService.CloseLine();
}

std::optional<std::string> TLinkCommands::StartPolling()
{
    std::optional<std::string> Refused;
    // The exception is held so that polling is settled on or off before it propagates.
    std::exception_ptr Failed;
    if (!FService.LineOpen()) {
        try {
            Refused = StartLink();
        } catch (...) {
            Failed = std::current_exception();
        }
    }
    // Off, whatever ran before, when the line did not open.
    if (FService.LineOpen())
        FService.StartPolling();
    else
        FService.StopPolling();
    if (Failed)
        std::rethrow_exception(Failed);
    return Refused;
}

std::optional<std::string> TLinkCommands::StartPollingAtLaunch()
{
    // While an adapter is awaited, polling is only switched on in the service; nothing is opened
    // now.
    if (!FService.WaitingForAdapter())
        return StartPolling();
    FService.StartPolling();
    return std::nullopt;
}

void TLinkCommands::StopPolling()
{
    FService.StopPolling();
}

void TLinkCommands::PortChosen()
{
    if (!FService.LineOpen() && FService.WaitingForAdapter())
        FService.CloseLine();
}

TLinkCommands::TLent TLinkCommands::LendLine()
{
    TLent Lent;
    Lent.Kept = FService.LineKept() || FService.LineOpen();
    // Awaited only when the line is kept but not yet open and the service waits for an adapter.
    Lent.Awaited = FService.LineKept() && !FService.LineOpen() && FService.WaitingForAdapter();
    Lent.Polling = FService.Polling();
    if (Lent.Kept)
        StopLink();
    return Lent;
}

std::optional<std::string> TLinkCommands::GiveBack(const TLent& Lent)
{
    // Awaited comes first, then polling (which reopens the line itself), then a plain kept line.
    if (Lent.Awaited) {
        FService.AwaitPort();
        if (Lent.Polling)
            FService.StartPolling();
        return std::nullopt;
    }
    if (Lent.Polling)
        return StartPolling();
    if (Lent.Kept)
        return StartLink();
    return std::nullopt;
}

}  // namespace zelvo
