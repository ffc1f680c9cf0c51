#pragma once
// TPollService: polls one or several gas monitors on one line and hands out
// every finished read once, as a value (TPollRead). Every front uses it: the
// viewer (a service of one address, driven from one timer), `device --poll`
// and `publish` (a run-until loop). It is driven from outside: Tick(Now)
// starts what is due and says when it next wants to run; Wake tells a front
// that waits to call Tick again now (a read finished, the line changed).
//
// Polling: one round of reads every interval, start to start; the addresses
// of a round back to back; never a read queued behind a pending one, so a
// slow or silent device stretches the cycle instead of building a backlog. A
// device that stopped answering while others still do is backed off
// (session/back_off.h).
//
// The line, once opened on the user's command (OpenLine), handed over
// (KeepLine) or awaited (AwaitPort), is kept: a failed line is opened again
// every interval (a failed opening counts as a failed read of every
// address); with FollowAdapters an unplugged adapter is waited for and
// followed by its stable identity, also under another name; polling resumes
// when the line is back. CloseLine closes it and keeps it closed. A line
// that the service does not keep and that closes ends polling.
//
// Each address has one freshness judge and one set of counters, fed before
// the read is handed out; every consumer sees the same figures. Main thread
// only.

#include "common/host_time.h"
#include "common/listener_list.h"
#include "ports/serial_port_info.h"
#include "session/poll_read.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

class TPortReconnector;
class TZelvoSession;

class TPollService {
public:
    using TClock = std::chrono::steady_clock;

    // Addresses may be empty until SetAddresses.
    explicit TPollService(TZelvoSession& Session, std::vector<uint8_t> Addresses = {});
    ~TPollService();

    TPollService(const TPollService&) = delete;
    TPollService& operator=(const TPollService&) = delete;

    TZelvoSession& Session() { return FSession; }

    // Which devices are polled, in this order. Figures of addresses that stay
    // are kept; new ones start empty.
    void SetAddresses(std::vector<uint8_t> Addresses);
    const std::vector<uint8_t>& Addresses() const { return FAddresses; }

    std::chrono::milliseconds Interval() const { return FInterval; }
    // Start to start of the rounds; at least 1 ms. A shorter interval applies
    // to the wait that runs now too.
    void SetInterval(std::chrono::milliseconds Value);
    std::chrono::milliseconds StaleLimit() const { return FStaleLimit; }
    void SetStaleLimit(std::chrono::milliseconds Value);
    // What a read is: the whole image unless a single register is set.
    void SetRegister(std::optional<uint16_t> Register) { FRegister = Register; }

    // Polling. Start: the first round is due at once (reads start while the
    // line is open).
    void StartPolling();
    void StopPolling();
    bool Polling() const { return FPolling; }
    bool Pending() const { return FPending.has_value(); }
    // One read of Address (the first one when none is given) now, outside
    // the rounds; false when the line is not open or a read is pending.
    bool ReadOnce(std::optional<uint8_t> Address = std::nullopt);
    // The same for one register, whatever SetRegister says; handed out as a
    // Read like any other.
    bool ReadRegister(uint16_t Register, std::optional<uint8_t> Address = std::nullopt);

    // How the line opens on Port; by default the device model's start with
    // its protocol and address. Raises the link's errors.
    void SetOpener(std::function<void(const std::string& Port)> Open) { FOpen = std::move(Open); }
    // The port opened; empty for the device model's selected one.
    void SetPort(std::string Port) { FPort = std::move(Port); }
    const std::string& Port() const { return FPort; }
    // Opens the line now and keeps it from then on; raises the link's error
    // (and keeps nothing) when it will not open. An open line is closed and
    // opened again (new settings), a closing rather than a loss; polling
    // that ran goes on when it opens. WhileClosed runs just before the
    // opening, with the line closed: settings a connection takes only then.
    void OpenLine(const std::function<void()>& WhileClosed = {});
    // Keeps the line from now on without opening it here: the next Tick
    // opens it, and a failure is one more failed read of every address,
    // tried again an interval later.
    void KeepLine();
    // Closes the line and keeps it closed; polling stops.
    void CloseLine();
    // The port is not there yet: the line opens (and polling starts, if
    // asked for) when it appears.
    void AwaitPort();
    bool LineKept() const { return FLineKept; }
    bool LineOpen() const;
    // An unplugged adapter is waited for and followed by its identity. Ports
    // lists the ports now; ByIdDir is where stable names are looked up.
    void FollowAdapters(std::function<TSerialPortInfos()> Ports, std::string ByIdDir);
    // The ports changed (a hot-plug notification): look for the adapter now.
    void PortsChanged();
    // The adapter is away (unplugged, or absent at start).
    bool WaitingForAdapter() const;

    // Does what is due at Now; returns when it next wants to run
    // (time_point::max() when only an event can change that: Wake comes).
    TClock::time_point Tick(TClock::time_point Now);

    // The figures of Address (std::out_of_range for one not polled), or of
    // the first address.
    const TAddressFigures& Figures(uint8_t Address) const;
    const TAddressFigures& Figures() const;
    void ResetCounters();

    // An image of Address heard on the line (listen-only): judged as a read
    // when it carries the data set's time and counter.
    void Heard(const TZelvoReading& Reading, bool CarriesDataSet);

    // Each finished read, once; the figures are those after it.
    TListenerList<const TPollRead&> Read;
    // The line opened, closed, was lost, waits for its adapter, is back, or
    // would not open.
    TListenerList<const TLineEvent&> Line;
    // A figure of Address changed (every counted exchange, line changes).
    TListenerList<uint8_t> FiguresChanged;
    // Call Tick again now.
    TListenerList<> Wake;

private:
    struct TAddressState {
        TAddressFigures Figures;
        std::optional<TClock::time_point> LastTry;  // when the last read began
        TClock::duration LastTryTook{};
    };
    struct TPendingRead {
        uint32_t ID = 0;
        uint8_t Address = 0;
        THostTime Started;
    };
    // What a finished holding register read carried, until its transaction
    // is counted.
    struct TCarried {
        uint32_t ID = 0;
        uint16_t Start = 0;
        uint16_t Count = 0;
        rezidiz::TRegValues Values;
        std::optional<TZelvoReading> Reading;
    };

    TAddressState* State(uint8_t Address);
    void StartRead(uint8_t Address, std::optional<uint16_t> Register);
    void RegistersRead(const rezidiz::TTransactionInfo& Info, uint16_t Start, uint16_t Count,
                       const rezidiz::TRegValues& Values);
    void TransactionProcessed(const rezidiz::TTransactionInfo& Info, uint8_t Command);
    void Opened();
    void Closed();
    void Open();
    void TryAwaitedPort();
    void LineFailed(const std::string& Text, bool CountAsRead);
    void Hand(uint8_t Address, TPollRead Read);
    void NewRound(TClock::time_point Now);
    void RaiseLine(TLineEventKind Kind, const std::string& Text = {});
    // Tells every address's judge whether its device is read by itself.
    void SetPolled(bool Value);
    std::string OpenPort() const;
    // "Connection to 10.0.0.5:502 lost — retrying in 2 s".
    std::string TcpLostText() const;

    TZelvoSession& FSession;
    std::vector<uint8_t> FAddresses;
    std::map<uint8_t, TAddressState> FStates;
    std::chrono::milliseconds FInterval{1000};
    std::chrono::milliseconds FStaleLimit = TFreshnessJudge::DefaultStaleLimit;
    std::optional<uint16_t> FRegister;
    std::function<void(const std::string&)> FOpen;
    std::string FPort;

    bool FPolling = false;
    std::optional<TPendingRead> FPending;
    std::optional<TCarried> FCarried;
    std::string FLastStatus;
    std::vector<uint8_t> FRound;  // the addresses of the round under way
    size_t FRoundNext = 0;        // index in FRound of the next read
    TClock::time_point FNextRound{};

    bool FLineKept = false;
    bool FAwaiting = false;       // the port was absent at start
    bool FAway = false;           // lost or awaited: the next opening is a return
    bool FClosing = false;        // CloseLine under way
    std::string FLostText;        // why the link's worker ended
    TClock::time_point FNextOpen{};
    TClock::time_point FNextLook{};
    std::function<TSerialPortInfos()> FPorts;
    std::unique_ptr<TPortReconnector> FReconnector;
    std::vector<TListenerHandle> FListeners;
};

}  // namespace zelvo
