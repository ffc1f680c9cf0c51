/*
 * Schedules reads of several addresses on one session's link and turns the link's transactions
 * into handed-out reads. The constructor subscribes to the session's events: a holding register
 * read is kept in FCarried until TransactionProcessed for the same ID counts it, judges it and
 * hands it out through Hand, which attaches a copy of the address's figures. Tick, called by a
 * front, reopens a kept line or looks for an away adapter, starts the next read of the round when
 * none is pending, and returns when it next wants to run. Opened and Closed reset the round and
 * the judges and raise line events.
 */
#include "session/poll_service.h"

#include "device/zelvo_modbus.h"
#include "ports/port_identity.h"
#include "session/back_off.h"
#include "session/port_reconnector.h"
#include "session/zelvo_session.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace zelvo {

namespace {

// How often an adapter that is away is looked for besides the hot-plug
// notifications: a by-id link can move without one.
constexpr std::chrono::milliseconds LookInterval(250);
constexpr const char* LineClosedText = "The line closed";
constexpr const char* PortAbsentText = "Waiting for the port to appear";

}  // namespace

const char* LineEventName(TLineEventKind Kind)
{
    switch (Kind) {
    case lkOpened: return "opened";
    case lkClosed: return "closed";
    case lkLost: return "lost";
    case lkWaiting: return "waiting";
    case lkBack: return "back";
    case lkOpenFailed: return "open failed";
    }
    // A value outside the enumeration falls through the switch and is named "closed".
    return "closed";
}

TPollService::TPollService(TZelvoSession& Session, std::vector<uint8_t> Addresses) : FSession(Session)
{
    // Addresses come first, so the judges exist before any session event arrives.
    SetAddresses(std::move(Addresses));
    FListeners.push_back(Session.HoldingRegistersRead.Add(
        [this](const rezidiz::TTransactionInfo& Info, uint16_t Start, uint16_t Count, const rezidiz::TRegValues& Values) {
            RegistersRead(Info, Start, Count, Values);
        }));
    FListeners.push_back(Session.TransactionProcessed.Add(
        [this](const rezidiz::TTransactionInfo& Info, uint8_t Command, bool) { TransactionProcessed(Info, Command); }));
    FListeners.push_back(Session.StatusText.Add([this](const std::string& Text) { FLastStatus = Text; }));
    FListeners.push_back(Session.AfterOpen.Add([this] { Opened(); }));
    FListeners.push_back(Session.FatalThreadException.Add([this](const std::exception& E) { FLostText = E.what(); }));
    FListeners.push_back(Session.AfterClose.Add([this] { Closed(); }));
}

TPollService::~TPollService()
{
    // Listeners go before the reconnector, so no session event reaches a service that is half
    // destroyed.
    FListeners.clear();
    FReconnector.reset();
}

void TPollService::SetAddresses(std::vector<uint8_t> Addresses)
{
    // Duplicates are dropped keeping the first order: 3, 1, 3 gives 3, 1.
    std::vector<uint8_t> Unique;
    for (const uint8_t Address : Addresses)
        if (std::find(Unique.begin(), Unique.end(), Address) == Unique.end())
            Unique.push_back(Address);
    // Addresses no longer polled lose their state, figures included; those that stay keep theirs.
    std::erase_if(FStates, [&](const auto& Entry) {
        return std::find(Unique.begin(), Unique.end(), Entry.first) == Unique.end();
    });
    for (const uint8_t Address : Unique) {
        if (FStates.contains(Address))
            continue;
        // A new judge takes the current stale limit and polling state, so it matches the judges of
        // the addresses kept.
        TFreshnessJudge& Judge = FStates[Address].Figures.Freshness;
        Judge.SetStaleLimit(FStaleLimit);
        Judge.SetAddress(Address);
        Judge.SetPolled(FPolling);
    }
    FAddresses = std::move(Unique);
    // The round under way is discarded, since its addresses may be gone; the next due round is
    // built from the new list.
    FRound.clear();
    FRoundNext = 0;
}

void TPollService::SetInterval(std::chrono::milliseconds Value)
{
    const auto Old = FInterval;
    // Shortening pulls a scheduled round earlier by the difference: from 1000 to 400 ms, a round
    // due in 900 ms becomes due in 300 ms. Lengthening leaves it where it is, and a zero
    // FNextRound means no round was scheduled yet.
    FInterval = std::max(Value, std::chrono::milliseconds(1));
    if (FInterval < Old && FNextRound != TClock::time_point{})
        FNextRound -= Old - FInterval;
    Wake.Raise();
}

void TPollService::SetStaleLimit(std::chrono::milliseconds Value)
{
    FStaleLimit = Value;
    for (auto& [Address, State] : FStates)
        State.Figures.Freshness.SetStaleLimit(Value);
}

void TPollService::SetPolled(bool Value)
{
    for (auto& [Address, State] : FStates)
        State.Figures.Freshness.SetPolled(Value);
}

void TPollService::StartPolling()
{
    FPolling = true;
    SetPolled(true);
    FRound.clear();
    FRoundNext = 0;
    // The first round is due at once; Wake lets a waiting front run Tick now.
    FNextRound = TClock::now();
    Wake.Raise();
}

void TPollService::StopPolling()
{
    FPolling = false;
    SetPolled(false);
    FRound.clear();
    FRoundNext = 0;
}

bool TPollService::LineOpen() const
{
    return FSession.Connection().Active();
}

bool TPollService::ReadOnce(std::optional<uint8_t> Address)
{
    // With no address given, the first polled one is read.
    if (!Address && !FAddresses.empty())
        Address = FAddresses.front();
    // Refused for an address that is not polled, while a read is pending, or with the line closed.
    if (!Address || !State(*Address) || FPending || !LineOpen())
        return false;
    // FRegister decides whether this is the whole image or one register.
    StartRead(*Address, FRegister);
    return true;
}

bool TPollService::ReadRegister(uint16_t Register, std::optional<uint8_t> Address)
{
    if (!Address && !FAddresses.empty())
        Address = FAddresses.front();
    if (!Address || !State(*Address) || FPending || !LineOpen())
        return false;
    StartRead(*Address, Register);
    return true;
}

TPollService::TAddressState* TPollService::State(uint8_t Address)
{
    const auto It = FStates.find(Address);
    return It == FStates.end() ? nullptr : &It->second;
}

const TAddressFigures& TPollService::Figures(uint8_t Address) const
{
    const auto It = FStates.find(Address);
    // Only polled addresses have figures.
    if (It == FStates.end())
        throw std::out_of_range("Address " + std::to_string(Address) + " is not polled");
    return It->second.Figures;
}

const TAddressFigures& TPollService::Figures() const
{
    if (FAddresses.empty())
        throw std::out_of_range("No address is polled");
    return Figures(FAddresses.front());
}

void TPollService::ResetCounters()
{
    for (auto& [Address, State] : FStates) {
        State.Figures.Counters.Reset();
        FiguresChanged.Raise(Address);
    }
}

void TPollService::Heard(const TZelvoReading& Reading, bool CarriesDataSet)
{
    TAddressState* Known = State(Reading.Address);
    // Ignored for addresses not polled and for heard images without the data set's time and
    // counter.
    if (!Known || !CarriesDataSet)
        return;
    // Another master reads it: its data come by themselves, as if polled.
    Known->Figures.Freshness.SetPolled(true);
    Known->Figures.Freshness.ImageRead(Reading.DataSetTime, Reading.ReadCounter, FSession.Now());
    FiguresChanged.Raise(Reading.Address);
}

void TPollService::StartRead(uint8_t Address, std::optional<uint16_t> Register)
{
    TZelvoModbus& Device = FSession.Device();
    FLastStatus.clear();
    const THostTime Started = FSession.Now();
    // LastTry feeds the back-off when the next rounds are built.
    State(Address)->LastTry = Started.Steady;
    try {
        // One client serves every address, so the server address is set before each read.
        Device.oZelvoModbusClient->SetServerAddress(Address);
        uint32_t ID = 0;
        if (Register) {
            Device.iReadRegister = *Register;
            ID = Device.RegisterRead(*Register);
        } else {
            ID = Device.OneShot();
        }
        // The ID ties the later TransactionProcessed to this read.
        FPending = TPendingRead{ID, Address, Started};
    } catch (const std::exception& E) {
        // The link refused the request: a failed read like any other.
        TAddressState& Failed = *State(Address);
        // No transaction was queued, so nothing else would report it: the read is handed out here
        // with Ok false and no attempts.
        TPollRead Read;
        Read.Address = Address;
        Read.Outcome.Status = E.what();
        Read.Outcome.Started = Started;
        Read.Outcome.Finished = FSession.Now();
        Read.Start = Register.value_or(0);
        Read.Count = Register ? 1 : SensorRegisterCount;
        Failed.Figures.Freshness.ReadFailed(Read.Outcome.Finished);
        Hand(Address, std::move(Read));
    }
}

void TPollService::RegistersRead(const rezidiz::TTransactionInfo& Info, uint16_t Start, uint16_t Count,
                                 const rezidiz::TRegValues& Values)
{
    // Whatever an earlier read carried is dropped; a read of an address not polled carries
    // nothing.
    FCarried.reset();
    if (!State(Info.Address))
        return;
    TCarried Carried{Info.ID, Start, Count, Values, std::nullopt};
    // Only a normal reply covering the whole image carries a decoded reading.
    if (Info.Reply == rezidiz::srNormalReply && Count == SensorRegisterCount) {
        // The device model has decoded it (its handler runs first): taken
        // from there as a value, of the address that was asked.
        Carried.Reading = ReadingOf(FSession.Device());
        Carried.Reading->Address = Info.Address;
    }
    FCarried = std::move(Carried);
}

void TPollService::TransactionProcessed(const rezidiz::TTransactionInfo& Info, uint8_t Command)
{
    std::optional<TCarried> Carried;
    // A carried read is used only when its ID matches this transaction; otherwise it is dropped.
    if (FCarried && FCarried->ID == Info.ID)
        Carried = std::move(FCarried);
    FCarried.reset();
    // Own marks the service's own pending read; it is released before anything is raised, so a
    // listener can start the next read.
    const bool Own = FPending && FPending->ID == Info.ID;
    const std::optional<TPendingRead> Pending = Own ? FPending : std::nullopt;
    if (Own)
        FPending.reset();
    TAddressState* Known = State(Info.Address);
    // For an address no longer polled nothing is counted, but a pending read of it still ends, and
    // Wake lets the next one start.
    if (!Known) {
        if (Own)
            Wake.Raise();
        return;
    }
    // Counted and judged before anyone hears of the read.
    Known->Figures.Counters.Count(Info, Command);
    const THostTime At = FSession.Now();
    const bool Ok = Info.Reply == rezidiz::srNormalReply;
    // A transaction that is neither carried nor own is counted but leaves the judge as it is.
    if (Carried || Own) {
        TFreshnessJudge& Judge = Known->Figures.Freshness;
        // A failed reply is a failed read; a decoded image gives the data set's time and counter;
        // any other normal reply only shows the device answered.
        if (!Ok)
            Judge.ReadFailed(At, Info.Reply);
        else if (Carried && Carried->Reading)
            Judge.ImageRead(Carried->Reading->DataSetTime, Carried->Reading->ReadCounter, At);
        else
            Judge.ReadAnswered(At);
    }
    // Reads of the whole image are handed out whoever asked; single
    // registers only when they were the service's reads.
    if (Own || (Carried && Carried->Count == SensorRegisterCount)) {
        TPollRead Read;
        Read.Address = Info.Address;
        Read.Outcome.Ok = Ok;
        Read.Outcome.Reply = Info.Reply;
        // An own read shows the status text the session raised during it; others get the device
        // model's text for the reply.
        Read.Outcome.Status = Own ? FLastStatus : FSession.Device().GetReplyStr(Info);
        // Attempts are taken from the transaction's Retries.
        Read.Outcome.Attempts = Info.Retries;
        Read.Outcome.Started = Pending ? Pending->Started : At;
        Read.Outcome.Finished = At;
        // LastTryTook is measured only for own reads, whose start is known, and feeds the
        // back-off.
        if (Pending)
            Known->LastTryTook = At.Steady - Pending->Started.Steady;
        if (Carried) {
            Read.Start = Carried->Start;
            Read.Count = Carried->Count;
            Read.Values = std::move(Carried->Values);
            Read.Reading = std::move(Carried->Reading);
        }
        Hand(Info.Address, std::move(Read));
    }
    FiguresChanged.Raise(Info.Address);
    // Only the end of an own read frees the service for the next one.
    if (Own)
        Wake.Raise();
}

void TPollService::Hand(uint8_t Address, TPollRead Read)
{
    const TAddressState* Known = State(Address);
    if (!Known)
        return;
    // The read carries a copy of the figures as they are after this read.
    Read.Figures = Known->Figures;
    this->Read.Raise(Read);
}

void TPollService::LineFailed(const std::string& Text, bool CountAsRead)
{
    const THostTime At = FSession.Now();
    // A copy is iterated, since a listener of Read or FiguresChanged may change the addresses.
    for (const uint8_t Address : std::vector<uint8_t>(FAddresses)) {
        TAddressState* Known = State(Address);
        if (!Known)
            continue;
        // A failed opening counts as a failed read; a closing does not, since the judges were
        // already told the link closed.
        if (CountAsRead)
            Known->Figures.Freshness.ReadFailed(At);
        TPollRead Read;
        Read.Address = Address;
        Read.Outcome.Status = Text;
        Read.Outcome.Started = At;
        Read.Outcome.Finished = At;
        Read.Start = FRegister.value_or(0);
        // The read is shaped as the reads of the rounds are: one register when set, else the whole
        // image.
        Read.Count = FRegister ? 1 : SensorRegisterCount;
        Hand(Address, std::move(Read));
        FiguresChanged.Raise(Address);
    }
}

void TPollService::RaiseLine(TLineEventKind Kind, const std::string& Text)
{
    // The port named is the open connection's, or else the one an opening would use.
    const TLineEvent Event{Kind, LineOpen() ? FSession.Connection().Port() : OpenPort(), Text, FSession.Now()};
    Line.Raise(Event);
}

std::string TPollService::OpenPort() const
{
    // A port set by SetPort comes first; otherwise the TCP host or the selected COM port, by
    // protocol.
    if (!FPort.empty())
        return FPort;
    const TZelvoModbus& Device = FSession.Device();
    return Device.iModbusProtokoll == mbpTCP ? Device.oTcpHost : Device.SelectedComPort();
}

std::string TPollService::TcpLostText() const
{
    const auto Ms = FInterval.count();
    // Below a second the interval shows in ms, else rounded up to seconds: 999 gives "999 ms",
    // 1500 gives "2 s".
    const std::string In = Ms < 1000 ? std::to_string(Ms) + " ms" : std::to_string((Ms + 999) / 1000) + " s";
    return "Connection to " + FSession.Connection().Port() + " lost \u2014 retrying in " + In;
}

void TPollService::Open()
{
    const std::string Port = OpenPort();
    if (FOpen) {
        // A custom opener set by SetOpener replaces the device model's start.
        FOpen(Port);
    } else {
        TZelvoModbus& Device = FSession.Device();
        Device.Start(Device.iModbusProtokoll, Port, static_cast<int32_t>(Device.iModbusAdress));
    }
}

void TPollService::OpenLine(const std::function<void()>& WhileClosed)
{
    // Saved first: the closing below ends polling in Closed, and it is resumed from this once the
    // line is open again.
    const bool WasPolling = FPolling;
    if (LineOpen()) {
        // Not kept while it closes: a closing the user asked for, not a loss.
        FLineKept = false;
        FSession.Device().Close();
    }
    FLineKept = true;
    FAwaiting = false;
    FAway = false;
    try {
        if (WhileClosed)
            WhileClosed();
        Open();
    } catch (const std::exception& E) {
        // A failed opening keeps nothing; the line event is raised and the error goes to the
        // caller.
        FLineKept = false;
        RaiseLine(lkOpenFailed, E.what());
        throw;
    }
    if (WasPolling && LineOpen() && !FPolling)
        StartPolling();
}

void TPollService::KeepLine()
{
    FLineKept = true;
    FAwaiting = false;
    // A zero time makes the next Tick try the opening at once.
    FNextOpen = TClock::time_point{};
    Wake.Raise();
}

void TPollService::CloseLine()
{
    // Cleared before the close, so Closed ends polling and schedules no reopening.
    FLineKept = false;
    FAwaiting = false;
    FAway = false;
    StopPolling();
    FSession.Device().Close();
}

void TPollService::AwaitPort()
{
    FLineKept = true;
    FAwaiting = true;
    FAway = false;
    // A zero time makes the next Tick look for the port at once.
    FNextLook = TClock::time_point{};
    RaiseLine(lkWaiting, PortAbsentText);
    Wake.Raise();
}

bool TPollService::WaitingForAdapter() const
{
    // True when the port was absent at start, or the reconnector follows an unplugged adapter.
    return FAwaiting || (FReconnector && FReconnector->Waiting());
}

void TPollService::FollowAdapters(std::function<TSerialPortInfos()> Ports, std::string ByIdDir)
{
    FPorts = Ports;
    FReconnector = std::make_unique<TPortReconnector>(
        FSession, std::move(Ports), std::move(ByIdDir), [this](const std::string& Path) {
            // The adapter's new name is the port from now on.
            if (!FPort.empty())
                FPort = Path;
            if (FOpen) {
                FOpen(Path);
            } else {
                TZelvoModbus& Device = FSession.Device();
                Device.Start(Device.iModbusProtokoll, Path, static_cast<int32_t>(Device.iModbusAdress));
            }
        });
}

void TPollService::PortsChanged()
{
    // Only a kept, closed line whose adapter is awaited looks again; otherwise the notification is
    // ignored.
    if (!FLineKept || LineOpen() || !WaitingForAdapter())
        return;
    FNextLook = TClock::time_point{};
    Tick(TClock::now());
    Wake.Raise();
}

void TPollService::TryAwaitedPort()
{
    TZelvoModbus& Device = FSession.Device();
    // By its stable identity it may have come under another name.
    std::string Path;
    // The identity is looked up only for the device model's own port and only when the ports can
    // be listed; otherwise the named path must exist in the file system.
    if (FPort.empty() && FPorts)
        Path = FindIdentity(Device.SelectedComPortIdentity(), FPorts());
    if (Path.empty()) {
        std::error_code Error;
        const std::string Named = OpenPort();
        if (!Named.empty() && std::filesystem::exists(Named, Error))
            Path = Named;
    }
    if (Path.empty())
        return;
    // The path found is stored where OpenPort reads it, so later openings use it.
    if (FPort.empty())
        Device.SelectComPort(Path);
    else
        FPort = Path;
    try {
        // A failed opening is swallowed; the next Tick past LookInterval looks again.
        Open();
    } catch (const std::exception&) {
        // Perhaps not ready yet (permissions follow the node): looked at again.
    }
}

void TPollService::Opened()
{
    for (auto& [Address, State] : FStates) {
        State.Figures.Freshness.LinkOpened();
        State.Figures.Freshness.SetPolled(FPolling);
    }
    FLostText.clear();
    // A line that was lost or awaited is reported back, any other opening as opened.
    const bool Back = FAway;
    FAway = false;
    FAwaiting = false;
    // Polling resumes with a new round at once.
    FRound.clear();
    FRoundNext = 0;
    FNextRound = TClock::now();
    RaiseLine(Back ? lkBack : lkOpened);
    for (const uint8_t Address : std::vector<uint8_t>(FAddresses))
        FiguresChanged.Raise(Address);
    Wake.Raise();
}

void TPollService::Closed()
{
    // The pending read goes with the link, without a result of its own.
    FPending.reset();
    FCarried.reset();
    FRound.clear();
    FRoundNext = 0;
    for (auto& [Address, State] : FStates)
        State.Figures.Freshness.LinkClosed();
    // The worker's error text is taken and cleared, so it is reported once.
    const std::string Lost = std::exchange(FLostText, std::string());
    if (FLineKept) {
        // A TCP peer that went is waited for as an unplugged adapter is; the
        // reason shows with each failed opening.
        const std::string Text = FSession.Device().OnTcp() ? TcpLostText()
                                 : Lost.empty()            ? std::string(LineClosedText)
                                                           : Lost;
        // Marks the next opening as a return, scheduled an interval from now; FNextLook zero lets
        // an awaited adapter be looked for at once.
        FAway = true;
        FNextOpen = TClock::now() + FInterval;
        FNextLook = TClock::time_point{};
        RaiseLine(lkLost, Text);
        if (WaitingForAdapter())
            RaiseLine(lkWaiting, AdapterUnpluggedText);
        // Every device's read fails with the line; the judges know it closed.
        LineFailed(Text, false);
    } else {
        // A line not kept ends polling; an error text still reports it as lost.
        FPolling = false;
        RaiseLine(Lost.empty() ? lkClosed : lkLost, Lost);
        for (const uint8_t Address : std::vector<uint8_t>(FAddresses))
            FiguresChanged.Raise(Address);
    }
    Wake.Raise();
}

void TPollService::NewRound(TClock::time_point Now)
{
    FRound.clear();
    FRoundNext = 0;
    // Rounds run start to start: the next is due an interval after this one begins.
    FNextRound = Now + FInterval;
    // Counts judges below LostAfterFailures failures in a row, so back-off knows whether others
    // still answer.
    const auto Answering = std::count_if(FStates.begin(), FStates.end(), [](const auto& Entry) {
        return Entry.second.Figures.Freshness.FailuresInARow() < TFreshnessJudge::LostAfterFailures;
    });
    for (const uint8_t Address : FAddresses) {
        const TAddressState& Known = *State(Address);
        TBackOffInput Input;
        Input.FailuresInARow = Known.Figures.Freshness.FailuresInARow();
        Input.OthersAnswer = Answering > 0;
        Input.LastTryTook = Known.LastTryTook;
        // An address never tried gets the longest wait since its last try.
        Input.SinceLastTry = Known.LastTry ? Now - *Known.LastTry : TClock::duration::max();
        // ReadInThisRound may leave out a device that stopped answering while others still do.
        if (ReadInThisRound(Input))
            FRound.push_back(Address);
    }
}

TPollService::TClock::time_point TPollService::Tick(TClock::time_point Now)
{
    // A kept line that is closed: an awaited adapter is looked for every LookInterval; otherwise
    // an opening is tried every interval, and a failure counts as a failed read of every address.
    if (FLineKept && !LineOpen()) {
        if (WaitingForAdapter()) {
            if (Now >= FNextLook) {
                FNextLook = Now + LookInterval;
                if (FAwaiting)
                    TryAwaitedPort();
                else
                    FReconnector->Tick();
            }
        } else if (Now >= FNextOpen) {
            FNextOpen = Now + FInterval;
            try {
                Open();
            } catch (const std::exception& E) {
                RaiseLine(lkOpenFailed, E.what());
                LineFailed(E.what(), true);
            }
        }
    }
    if (FPolling && LineOpen() && !FPending) {
        // A new round is built only once the last is done and its interval has passed.
        if (FRoundNext >= FRound.size() && Now >= FNextRound)
            NewRound(Now);
        // One read per Tick; the next starts after TransactionProcessed raises Wake.
        if (FRoundNext < FRound.size())
            StartRead(FRound[FRoundNext++], FRegister);
    }
    if (FLineKept && !LineOpen())
        return WaitingForAdapter() ? FNextLook : FNextOpen;
    if (!FPolling || !LineOpen() || FPending)
        return TClock::time_point::max();
    // Reads of the round remain, so Tick wants to run again now.
    if (FRoundNext < FRound.size())
        return Now;
    return FNextRound;
}

}  // namespace zelvo
