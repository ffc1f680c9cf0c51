/*
 * Runs an address scan as a flat list of steps through one connection and client. Start builds the
 * list, configures the line and sends the first read of the generation register; each reply
 * records any hit, reports progress and sends the next step, reconfiguring only when protocol or
 * rate changes. Finish clears FRunning, closes the line and calls OnFinished; the FRunning checks
 * drop callbacks that arrive afterwards.
 */
#include "device/bus_scanner.h"

#include "device/register_map.h"
#include "device/zelvo_texts.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "ports/port_open_help.h"

#include <algorithm>
#include <stdexcept>

namespace zelvo {

namespace {

using TClock = std::chrono::steady_clock;

constexpr uint8_t FirstAddress = 1;
constexpr uint8_t LastAddress = 247;  // the highest a server may have
constexpr uint32_t ScanMinimumSilence = 5;  // ms

bool IsGenerationMarker(uint16_t Value) { return Value == GenerationMarkerV6 || Value == GenerationMarkerV518; }

std::string GenerationName(uint16_t Value)
{
    if (Value == GenerationMarkerV6)
        return std::string(ModbusTypeV6Name);
    if (Value == GenerationMarkerV518)
        return std::string(ModbusTypeV518Name);
    return std::string(UnknownName);
}

}  // namespace

TBusScanner::TBusScanner()
    : FConnection(std::make_unique<rezidiz::TModbusConnection>()), FClient(std::make_unique<rezidiz::TModbusClient>())
{
    FClient->SetConnection(FConnection.get());
    FClient->OnHoldingRegistersRead = [this](rezidiz::TModbusClient*, const rezidiz::TTransactionInfo& Info, uint16_t,
                                             uint16_t, const rezidiz::TRegValues& Values) {
        // An empty value list passes 0, which Replied uses only for a normal reply.
        Replied(Info.Reply, Values.empty() ? 0 : Values[0]);
    };
    FConnection->OnFatalThreadException = [this](rezidiz::TModbusConnection*, const std::exception& E) {
        // The guard keeps a late connection-thread error from ending a scan that has already
        // finished.
        if (FRunning)
            Finish(E.what());
    };
}

TBusScanner::~TBusScanner()
{
    // Clearing FRunning and both handlers before Close keeps callbacks from reaching this object
    // while it is destroyed.
    FRunning = false;
    FClient->OnHoldingRegistersRead = nullptr;
    FConnection->OnFatalThreadException = nullptr;
    FConnection->Close();
    FClient->SetConnection(nullptr);
}

void TBusScanner::Start(const TScanOptions& Options)
{
    if (FRunning)
        throw std::logic_error("A scan is running");
    std::vector<uint8_t> Addresses = Options.Addresses;
    if (Addresses.empty())
        for (uint32_t a = FirstAddress; a <= LastAddress; ++a)
            Addresses.push_back(static_cast<uint8_t>(a));
    FSteps.clear();
    // Over TCP there is one step per address with rate 0; on a serial line protocol varies slowest
    // and address fastest, so 2 protocols × 2 rates × 247 addresses give 988 steps but only 3
    // reconfigurations.
    if (FTcp) {
        for (uint8_t Address : Addresses)
            FSteps.push_back({mbpTCP, 0, Address});
    } else {
        for (TModbusProtokoll Protocol : Options.Protocols)
            for (uint32_t Baud : Options.BaudRates)
                for (uint8_t Address : Addresses)
                    FSteps.push_back({Protocol, Baud, Address});
    }
    FNext = 0;
    FHits.clear();
    FCancelled = false;
    FTimeout = Options.Timeout;
    FConnection->Close();
    FConnection->SetPort(FTcp ? FTcp->Endpoint.Text() : Options.Port);
    FConnection->SetPortFactory({});
    if (FTcp)
        rezidiz::UseTcpLink(*FConnection, *FTcp);
    // One try per address: a retry would only double the time of silence.
    FConnection->SetMaxRetries(1);
    // The library's floor for the silence that ends a frame suits slow
    // adapters; a scan wants short tries, so the line's own character times
    // decide, above a small floor.
    FConnection->SetMinimumSilentInterval(ScanMinimumSilence);
    // A zero or negative timeout becomes 1 ms.
    FConnection->SetReceiveTimeout(static_cast<uint32_t>(std::max<int64_t>(1, Options.Timeout.count())));
    // A reply ends where its length says: one that a responder sends twice
    // over is still the answer, not one damaged frame.
    FConnection->SetEarlyFrameEnd(true);
    FBegan = TClock::now();
    // With no steps the scan ends at once; FRunning is set first so Finish behaves as for any
    // other end.
    if (FSteps.empty()) {
        FRunning = true;
        Finish({});
        return;
    }
    // Configure may throw here while FRunning is still false, so Start raises the error without
    // OnFinished.
    Configure(FSteps.front());
    FRunning = true;
    SendNext();
}

void TBusScanner::Configure(const TStep& Step)
{
    // Framing and rate change only on a closed line.
    FConnection->Close();
    if (FTcp) {
        FConnection->Open();
        return;
    }
    const bool Ascii = Step.Protocol == mbpAscii;
    FConnection->SetCustomBaudRate(Step.BaudRate);
    FConnection->SetDataBits(Ascii ? rezidiz::db7 : rezidiz::db8);
    FConnection->SetParity(Ascii ? rezidiz::psEven : rezidiz::psNone);
    FConnection->SetStopBits(rezidiz::sb1);
    FConnection->SetTransmissionMode(Ascii ? rezidiz::tmASCII : rezidiz::tmRTU);
    OpenExplained(*FConnection);
}

void TBusScanner::SendNext()
{
    if (!FRunning)
        return;
    // Cancel only sets a flag, so the try on the line completes and this check ends the scan.
    if (FCancelled || FNext >= FSteps.size()) {
        Finish({});
        return;
    }
    const TStep& Step = FSteps[FNext];
    try {
        if (FNext > 0) {
            const TStep& Previous = FSteps[FNext - 1];
            if (Previous.Protocol != Step.Protocol || Previous.BaudRate != Step.BaudRate)
                Configure(Step);
        }
        FClient->SetServerAddress(Step.Address);
        FClient->ReadHoldingRegisters(reg::Generation, 1);
    } catch (const std::exception& E) {
        Finish(E.what());
    }
}

void TBusScanner::Replied(rezidiz::TServerReply Reply, uint16_t Value)
{
    if (!FRunning || FNext >= FSteps.size())
        return;
    // FNext advances on every reply, hit or not, so Progress's Done counts finished tries.
    const TStep& Step = FSteps[FNext++];
    // An exception reply comes from a device at that address too.
    if (Reply == rezidiz::srNormalReply || Reply == rezidiz::srExceptionReply) {
        TScanHit Hit{Step.Address, Step.Protocol, Step.BaudRate, std::nullopt, std::string(UnknownName)};
        // An exception reply leaves Generation empty, Type unknown and GasMonitor false.
        if (Reply == rezidiz::srNormalReply) {
            Hit.Generation = Value;
            Hit.Type = GenerationName(Value);
            Hit.GasMonitor = IsGenerationMarker(Value);
        }
        FHits.push_back(Hit);
        if (OnFound)
            OnFound(Hit);
    }
    if (OnProgress)
        OnProgress(Progress());
    SendNext();
}

TScanProgress TBusScanner::Progress() const
{
    TScanProgress Progress{FNext, FSteps.size(), {}};
    // After 50 of 247 tries in 6000 ms, Left is 6000 × 197 / 50 = 23640 ms; before any try ends,
    // 100 ms × 247 = 24700 ms.
    const size_t Remaining = Progress.Total - Progress.Done;
    const auto Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - FBegan);
    // Until a try has ended, each counts as a full timeout.
    Progress.Left = Progress.Done == 0 ? FTimeout * static_cast<int64_t>(Remaining)
                                       : Elapsed * static_cast<int64_t>(Remaining) / static_cast<int64_t>(Progress.Done);
    return Progress;
}

void TBusScanner::Cancel()
{
    if (FRunning)
        FCancelled = true;
}

void TBusScanner::Finish(const std::string& Error)
{
    // Cleared before OnFinished, so that handler may call Start again without hitting its running
    // check.
    FRunning = false;
    FConnection->Close();
    if (OnFinished)
        OnFinished(Error);
}

}  // namespace zelvo
