/*
 * Drives a POSIX character device as a serial line: open and lock it or take over a descriptor,
 * set up termios and modem lines, and do reads, writes, purges and drains that can be interrupted.
 * The descriptor is non-blocking, and every wait goes through poll on it together with one eventfd
 * per direction. Purge bumps the direction's abort count and signals its eventfd when a reader or
 * writer is counted as waiting, so that operation stops with what it has. Cancel sets a flag and
 * signals both eventfds, which are then never drained, so every later wait ends at once. Reads can
 * stop early when a frame rule reports a complete frame.
 */
#include "modbus/posix_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "modbus/read_timing.h"
#include "modbus/serial_custom_rate_p.h"
#include "modbus/serial_device_info_p.h"
#include "modbus/serial_low_latency_p.h"

namespace rezidiz {

namespace {

constexpr const char* PortLost = "Serial port lost";
constexpr const char* ReadFailed = "Serial port read failed";
constexpr const char* WriteFailed = "Serial port write failed";
constexpr const char* WaitFailed = "Serial port wait failed";
constexpr const char* PurgeFailed = "Serial port purge failed";
constexpr const char* DrainFailed = "Serial port drain failed";
constexpr const char* ModemLineFailed = "Serial port modem line change failed";

std::error_code LastError() { return {errno, std::generic_category()}; }

// Counts a read or write as under way for as long as it lives.
class TWaiting {
public:
    // The count rises in the constructor and falls in the destructor, so it also falls when the
    // operation leaves by an exception.
    explicit TWaiting(std::atomic<int32_t>& ACount) : FCount(ACount) { ++FCount; }
    ~TWaiting() { --FCount; }
    TWaiting(const TWaiting&) = delete;
    TWaiting& operator=(const TWaiting&) = delete;

private:
    std::atomic<int32_t>& FCount;
};

// The adapter was unplugged or the pseudo-terminal's master closed: no later
// call can succeed.
bool MeansPortLost(int Error) { return Error == EIO || Error == ENXIO || Error == ENODEV; }

[[noreturn]] void RaiseLost(int Error) { throw std::system_error(Error, std::generic_category(), PortLost); }

[[noreturn]] void RaiseIOError(int Error, const char* What)
{
    if (MeansPortLost(Error))
        RaiseLost(Error);
    throw std::system_error(Error, std::generic_category(), What);
}

// POLLNVAL means the descriptor itself is invalid, hence EBADF; a hang-up or error is reported as
// EIO.
[[noreturn]] void RaiseLostFromPoll(short Revents) { RaiseLost((Revents & POLLNVAL) ? EBADF : EIO); }

constexpr short LineFailure = POLLHUP | POLLERR | POLLNVAL;

// The Bxxx constant of a rate, or B0 when the rate has none.
speed_t SpeedConstant(uint32_t Rate)
{
    struct TRate {
        uint32_t Rate;
        speed_t Speed;
    };
    // Rates with no entry, such as 250000, give B0, and ApplyLineSettings then sets them as a
    // custom rate.
    static constexpr TRate Rates[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
        {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
        {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
        {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
        {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const TRate& r : Rates)
        if (r.Rate == Rate)
            return r.Speed;
    return B0;
}

int PollTimeout(std::optional<std::chrono::steady_clock::duration> Limit)
{
    // No limit means an unbounded poll.
    if (!Limit)
        return -1;
    // Rounded up, so a limit of 1 µs polls for 1 ms instead of 0, which would spin. The clamp
    // keeps negative limits at 0 and huge ones within int.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*Limit).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

TUniqueFd MakeWakeEvent(std::error_code& Error)
{
    // Non-blocking, so draining an eventfd that another waiter has already emptied returns at once
    // instead of hanging.
    TUniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.Valid())
        Error = LastError();
    return fd;
}

void DrainWakeEvent(int Wake)
{
    uint64_t count = 0;
    // A single read empties the whole eventfd count; only EINTR is retried, and EAGAIN ends the
    // loop.
    while (::read(Wake, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::string TPosixSerialPort::DevicePath(const std::string& Port)
{
    // A bare name such as ttyUSB0 becomes /dev/ttyUSB0; anything with a slash is used as given.
    return Port.find('/') == std::string::npos ? "/dev/" + Port : Port;
}

std::unique_ptr<TPosixSerialPort> TPosixSerialPort::Open(const std::string& Port, std::error_code& Error)
{
    Error.clear();
    const std::string path = DevicePath(Port);
    // Files, folders, pipes and sockets are refused before they are opened.
    struct stat st {};
    // Checked by path before opening, so a file, folder, pipe or socket is never opened.
    if (::stat(path.c_str(), &st) != 0) {
        Error = LastError();
        return nullptr;
    }
    if (!S_ISCHR(st.st_mode)) {
        Error = std::make_error_code(std::errc::not_a_stream);
        return nullptr;
    }
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting for carrier.
    TUniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        Error = LastError();
        return nullptr;
    }
    if (!::isatty(fd.Get())) {
        Error = std::make_error_code(std::errc::inappropriate_io_control_operation);
        return nullptr;
    }
    // A device node that opens as a tty but has no port behind it is refused as missing.
    if (IsPortlessLegacyPort(fd.Get())) {
        Error = std::make_error_code(std::errc::no_such_device);
        return nullptr;
    }
    // The lock is what keeps root out too; TIOCEXCL only stops other users.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another descriptor holds the lock; it is reported as busy.
        Error = errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : LastError();
        return nullptr;
    }
    ::ioctl(fd.Get(), TIOCEXCL);
    // Bytes written while nobody had the port open would pose as a reply.
    ::tcflush(fd.Get(), TCIOFLUSH);
    const int raw = fd.Get();
    // The owned descriptor and the raw value both go on; an owned port is one whose TUniqueFd is
    // valid.
    return Adopt(std::move(fd), raw, Error);
}

std::unique_ptr<TPosixSerialPort> TPosixSerialPort::Hook(int Handle, std::error_code& Error)
{
    Error.clear();
    // F_GETFL checks that the handle is an open descriptor without changing it.
    if (Handle < 0 || ::fcntl(Handle, F_GETFL) < 0) {
        Error = std::make_error_code(std::errc::bad_file_descriptor);
        return nullptr;
    }
    if (!::isatty(Handle)) {
        Error = std::make_error_code(std::errc::inappropriate_io_control_operation);
        return nullptr;
    }
    // An empty TUniqueFd: the caller keeps ownership of a hooked descriptor.
    return Adopt(TUniqueFd(), Handle, Error);
}

std::unique_ptr<TPosixSerialPort> TPosixSerialPort::Adopt(TUniqueFd Owned, int Fd, std::error_code& Error)
{
    TUniqueFd wakeInput = MakeWakeEvent(Error);
    if (Error)
        return nullptr;
    TUniqueFd wakeOutput = MakeWakeEvent(Error);
    if (Error)
        return nullptr;
    // The original flags are kept so the destructor can restore them on a hooked descriptor, which
    // goes back to its owner.
    const int flags = ::fcntl(Fd, F_GETFL);
    if (flags < 0 || ::fcntl(Fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        Error = LastError();
        return nullptr;
    }
    return std::unique_ptr<TPosixSerialPort>(
        new TPosixSerialPort(std::move(Owned), Fd, flags, std::move(wakeInput), std::move(wakeOutput)));
}

TPosixSerialPort::TPosixSerialPort(TUniqueFd Owned, int Fd, int RestoreFlags, TUniqueFd WakeInput,
                                   TUniqueFd WakeOutput)
    : FOwnedFd(std::move(Owned)), FFd(Fd), FRestoreFlags(RestoreFlags),
      FWakeInput(std::move(WakeInput)), FWakeOutput(std::move(WakeOutput))
{
}

TPosixSerialPort::~TPosixSerialPort()
{
    // A hooked descriptor gets only its old flags back; its exclusive mode and queues are left to
    // its owner.
    if (Hooked()) {
        ::fcntl(FFd, F_SETFL, FRestoreFlags);
        return;
    }
    // The exclusive flag outlives our descriptor while others hold the
    // device open (a pseudo-terminal's own slave descriptor), so drop it.
    ::ioctl(FFd, TIOCNXCL);
    // Output still queued behind a handshake would make close() wait for it.
    ::tcflush(FFd, TCOFLUSH);
}

std::error_code TPosixSerialPort::Configure(const TSerialLineSettings& Settings)
{
    // DTR/DSR flow control is refused before anything is changed.
    if (Settings.FlowControl == fcDtrDsr)
        return std::make_error_code(std::errc::operation_not_supported);
    // Rate 0 would hang the line up.
    if (Settings.BaudRate == 0)
        return std::make_error_code(std::errc::invalid_argument);
    // Held across all steps, so a concurrent Configure or SetTimeouts cannot interleave with a
    // half-applied setup.
    std::lock_guard lock(FSettingsLock);
    if (std::error_code error = ApplyLineSettings(Settings))
        return error;
    if (std::error_code error = SwitchModemLine(TIOCM_DTR, Settings.DTREnabled))
        return error;
    // Under RTS/CTS the driver owns RTS; with RTS toggling the sender raises
    // it around each frame, so it starts low.
    if (Settings.FlowControl == fcNone)
        return SwitchModemLine(TIOCM_RTS, Settings.RTSEnabled);
    // RTS is driven low here; the frame sender raises it later.
    if (Settings.FlowControl == fcRtsToggle)
        return SwitchModemLine(TIOCM_RTS, false);
    return {};
}

std::error_code TPosixSerialPort::ApplyLineSettings(const TSerialLineSettings& Settings)
{
    termios tio {};
    if (::tcgetattr(FFd, &tio) != 0)
        return LastError();
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Every field set below is cleared first, so settings left by an earlier configuration do not
    // leak through.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= Settings.DataBits == db7 ? CS7 : CS8;
    if (Settings.Parity != psNone) {
        tio.c_cflag |= PARENB;
        if (Settings.Parity == psOdd)
            tio.c_cflag |= PARODD;
        // INPCK makes the driver check incoming parity once parity is on.
        tio.c_iflag |= INPCK;
    }
    if (Settings.StopBits == sb2)
        tio.c_cflag |= CSTOPB;
    if (Settings.FlowControl == fcRtsCts)
        tio.c_cflag |= CRTSCTS;
    // VMIN and VTIME of 0 make read return at once with whatever is there; all waiting happens in
    // poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedConstant(Settings.BaudRate);
    if (speed != B0) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }

    // Tested before tcsetattr, since the outcome decides whether a refusal is fatal.
    const bool pty = IsPseudoTerminal(FFd);
    if (::tcsetattr(FFd, TCSANOW, &tio) != 0) {
        if (!pty)
            return LastError();
        // The pseudo-terminal driver keeps 8 data bits without parity and may
        // refuse the rest as a whole; raw mode is what matters there.
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CRTSCTS);
        tio.c_cflag |= CS8;
        tio.c_iflag &= ~INPCK;
        if (::tcsetattr(FFd, TCSANOW, &tio) != 0)
            return LastError();
    }
    // A custom rate is set after tcsetattr, so that call does not overwrite it.
    if (speed == B0) {
        const int error = SetCustomBaudRate(FFd, Settings.BaudRate);
        // On a pseudo-terminal the rate has no effect, so a refusal there is ignored.
        if (error != 0 && !pty)
            return {error, std::generic_category()};
    }
    return {};
}

std::error_code TPosixSerialPort::SwitchModemLine(int Line, bool Value)
{
    int bits = Line;
    // TIOCMBIS raises the given line and TIOCMBIC lowers it; bits names only that line, so the
    // other lines keep their state.
    if (::ioctl(FFd, Value ? TIOCMBIS : TIOCMBIC, &bits) == 0 || errno == ENOTTY)
        return {};  // ENOTTY: a device without modem lines
    return LastError();
}

std::error_code TPosixSerialPort::SetTimeouts(const TSerialTimeouts& Timeouts)
{
    std::lock_guard lock(FSettingsLock);
    // Held under the same lock as Configure; reads and writes copy the timeouts once at their
    // start.
    FTimeouts = Timeouts;
    return {};
}

TSerialTimeouts TPosixSerialPort::CurrentTimeouts()
{
    std::lock_guard lock(FSettingsLock);
    return FTimeouts;
}

void TPosixSerialPort::Signal(int Wake)
{
    const uint64_t one = 1;
    // Adds 1 to the eventfd's count; only EINTR is retried.
    while (::write(Wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

TPosixSerialPort::TWaitResult TPosixSerialPort::Wait(short Events, std::optional<TClock::duration> Limit,
                                                     int Wake, const std::atomic<uint32_t>& Aborts,
                                                     uint32_t AbortsSeen, short& Revents)
{
    // Checked before polling, so a cancel or purge that came before this wait ends it without
    // sleeping.
    if (FCancelled || Aborts != AbortsSeen)
        return wrAborted;
    pollfd fds[2] = {{FFd, Events, 0}, {Wake, POLLIN, 0}};
    if (::poll(fds, 2, PollTimeout(Limit)) < 0) {
        // An interrupted poll counts as nothing happened, so the caller recomputes its limit and
        // waits again.
        if (errno == EINTR)
            return wrNothing;
        throw std::system_error(errno, std::generic_category(), WaitFailed);
    }
    if (fds[1].revents != 0) {
        // A cancel stays signalled, so that every waiter sees it.
        if (FCancelled)
            return wrAborted;
        // Drained only for a purge or a stray signal, unlike a cancel, which stays signalled.
        DrainWakeEvent(Wake);
        // Another waiter in the same direction may have drained the signal first; comparing the
        // abort counts still shows a purge.
        if (Aborts != AbortsSeen)
            return wrAborted;
    }
    Revents = fds[0].revents;
    // The device's revents go to the caller even when they carry only POLLHUP or POLLERR, so
    // failures reach it as ready.
    return Revents != 0 ? wrReady : wrNothing;
}

int32_t TPosixSerialPort::Read(uint8_t* Buffer, int32_t Capacity)
{
    TReadRule rule;
    return ReadFrame(Buffer, Capacity, rule);
}

int32_t TPosixSerialPort::ReadFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule)
{
    Rule.EndedAsFrame = false;
    // A cancelled port or no room returns 0 without waiting.
    if (Capacity <= 0 || FCancelled)
        return 0;
    const TSerialTimeouts timeouts = CurrentTimeouts();
    // Counted before the purge count is taken: a purge that misses this
    // reader came before it, and so is none of its business.
    const TWaiting waiting(FInputWaiters);
    // The abort count is read after the waiter is counted. A purge that bumps it later sees a
    // waiter and signals, and one that came before is not taken as an abort.
    const uint32_t aborts = FInputAborts;
    const std::chrono::milliseconds interval(timeouts.ReadInterval);
    // A rule's own total wait overrides the port's receive timeout; the interval is the silence
    // that ends a read once bytes have come.
    TReadTiming timing(TClock::now(), interval, Rule.Total.value_or(std::chrono::milliseconds(timeouts.ReceiveTimeout)),
                       Capacity);
    if (Rule.TotalWhileIdleOnly)
        timing.LimitTotalToIdle();
    // While the frame rule can still decide, bytes are taken no further than
    // it asks, so that a frame that follows closely stays for the next read.
    const TFrameEnd* judge = Rule.FrameEnd;
    // While a frame rule judges, reads start at one byte and then take only as many as the last
    // verdict asked for.
    int32_t wanted = 1;
    for (auto now = TClock::now(); !timing.Finished(now); now = TClock::now()) {
        short revents = 0;
        const TWaitResult result =
            Wait(POLLIN, timing.WaitLimit(now), FWakeInput.Get(), FInputAborts, aborts, revents);
        if (result == wrAborted)
            break;
        if (result == wrNothing)
            continue;
        // Without a rule, or once it has given up, every read takes all remaining room.
        const int32_t room = judge ? std::min(wanted, timing.Room()) : timing.Room();
        const ssize_t n = ::read(FFd, Buffer + timing.Received(), static_cast<size_t>(room));
        if (n > 0) {
            timing.Arrived(TClock::now(), static_cast<int32_t>(n));
            if (judge)
                judge = JudgeFrame(*judge, Buffer, timing, Rule, interval, wanted);
            continue;
        }
        const int error = n < 0 ? errno : 0;
        // EAGAIN without a hang-up is just a race with the data's arrival, so the loop polls
        // again.
        if (error == EINTR || (error == EAGAIN && !(revents & LineFailure)))
            continue;
        // What arrived before the line went is still delivered; the next
        // read reports the loss.
        if (timing.Received() > 0 && (MeansPortLost(error) || (revents & LineFailure)))
            break;
        // Any other read error is raised, mapped to a lost port for EIO, ENXIO or ENODEV.
        if (error != 0 && error != EAGAIN)
            RaiseIOError(error, ReadFailed);
        if (revents & LineFailure)
            RaiseLostFromPoll(revents);
        // Readable yet empty (input purged meanwhile): wait again.
    }
    // The bytes gathered so far; after an abort or a timeout this may be fewer than asked, or
    // none.
    return timing.Received();
}

const TFrameEnd* TPosixSerialPort::JudgeFrame(const TFrameEnd& Judge, const uint8_t* Buffer, TReadTiming& Timing,
                                              TReadRule& Rule, std::chrono::milliseconds Interval, int32_t& Wanted)
{
    // Judges everything received so far, from the buffer's start.
    const TFrameVerdict verdict = Judge.Judge(Buffer, Timing.Received());
    switch (verdict.State) {
    case TFrameVerdict::fvComplete:
        // Only a frame that fills exactly what was read counts; extra bytes mean it is not a frame
        // the rule can end.
        if (verdict.Count == Timing.Received()) {
            Rule.EndedAsFrame = true;
            Rule.Kind = verdict.Kind;
            // The read ends now instead of waiting for the silence interval.
            Timing.FrameComplete();
            return &Judge;
        }
        break;
    case TFrameVerdict::fvNeedMore:
        // The next read is limited to this count.
        Wanted = verdict.Count;
        // An ASCII frame is closed by its own characters, not by a pause.
        if (verdict.Delimited)
            Timing.SetInterval(std::max(Rule.InterCharacterTimeout, Interval));
        return &Judge;
    case TFrameVerdict::fvUndecided:
        break;
    }
    // Not a frame the rule can end: the silence does, as without the rule.
    Timing.SetInterval(Interval);
    // Null ends judging for this read, so later reads take full room and the silence interval ends
    // the frame.
    return nullptr;
}

int32_t TPosixSerialPort::Write(const uint8_t* Data, int32_t Size)
{
    // A cancelled port or an empty write sends nothing and returns 0.
    if (Size <= 0 || FCancelled)
        return 0;
    const TSerialTimeouts timeouts = CurrentTimeouts();
    const TWaiting waiting(FOutputWaiters);
    const uint32_t aborts = FOutputAborts;
    std::optional<TClock::time_point> deadline;
    // A SendTimeout of 0 sets no deadline, so a full queue is waited on without limit.
    if (timeouts.SendTimeout > 0)
        deadline = TClock::now() + std::chrono::milliseconds(timeouts.SendTimeout);
    int32_t written = 0;
    while (written < Size) {
        // Writes as much as the driver accepts; a short count just loops for the rest.
        const ssize_t n = ::write(FFd, Data + written, static_cast<size_t>(Size - written));
        if (n > 0) {
            written += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN alone means the output queue is full; any other error is raised.
        if (n < 0 && errno != EAGAIN)
            RaiseIOError(errno, WriteFailed);
        // The output queue is full: wait for room.
        std::optional<TClock::duration> limit;
        if (deadline) {
            const auto now = TClock::now();
            // Past the deadline the write stops and returns what was sent so far.
            if (now >= *deadline)
                break;
            limit = *deadline - now;
        }
        short revents = 0;
        const TWaitResult result = Wait(POLLOUT, limit, FWakeOutput.Get(), FOutputAborts, aborts, revents);
        // A purge of output or a cancel returns the partial count.
        if (result == wrAborted)
            break;
        // POLLOUT with a hang-up or error means the line is gone.
        if (result == wrReady && (revents & LineFailure))
            RaiseLostFromPoll(revents);
    }
    return written;
}

void TPosixSerialPort::Purge(bool Input, bool Output)
{
    if (!Input && !Output)
        return;
    // Flushes input, output or both, as asked.
    const int queues = Input && Output ? TCIOFLUSH : (Input ? TCIFLUSH : TCOFLUSH);
    // What waits unread is about to go: a late reply or stray bytes.
    int waiting = 0;
    // Bytes still unread are counted into FDiscardedInput before the flush drops them; if FIONREAD
    // fails, nothing is counted.
    if (Input && ::ioctl(FFd, FIONREAD, &waiting) == 0 && waiting > 0)
        FDiscardedInput += static_cast<uint64_t>(waiting);
    if (::tcflush(FFd, queues) != 0)
        RaiseIOError(errno, PurgeFailed);
    if (Input) {
        // Bumped after the flush, so a reader that resumes sees the abort only once the old bytes
        // are gone.
        ++FInputAborts;
        // Signals only when someone is waiting, so no stray signal is left behind; Wait tolerates
        // one anyway.
        if (FInputWaiters > 0)
            Signal(FWakeInput.Get());
    }
    if (Output) {
        ++FOutputAborts;
        if (FOutputWaiters > 0)
            Signal(FWakeOutput.Get());
    }
}

void TPosixSerialPort::Drain()
{
    if (FCancelled)
        return;
    // tcdrain blocks until queued output has been sent; it is retried after EINTR, and any other
    // failure is raised.
    while (::tcdrain(FFd) != 0) {
        if (errno != EINTR)
            RaiseIOError(errno, DrainFailed);
    }
}

// Unlike Configure, which returns the error code, this raises it as a std::system_error.
void TPosixSerialPort::SetDTR(bool Value)
{
    if (std::error_code error = SwitchModemLine(TIOCM_DTR, Value))
        throw std::system_error(error, ModemLineFailed);
}

void TPosixSerialPort::SetRTS(bool Value)
{
    if (std::error_code error = SwitchModemLine(TIOCM_RTS, Value))
        throw std::system_error(error, ModemLineFailed);
}

std::string TPosixSerialPort::RequestLowLatency()
{
    return rezidiz::RequestLowLatency(FFd);
}

void TPosixSerialPort::Cancel()
{
    // Set before signalling, so a waiter woken by the eventfd finds the flag set and leaves the
    // signal in place for every other waiter.
    FCancelled = true;
    Signal(FWakeInput.Get());
    Signal(FWakeOutput.Get());
}

}  // namespace rezidiz
