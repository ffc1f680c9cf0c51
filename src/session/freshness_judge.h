#pragma once
// TFreshnessJudge: tells whether what the viewer shows is current, judged by
// the device's own data. It is fed each read of the whole image (the device's
// data-set time and read counter, or the failure) with the host time, and the
// link's opening and closing. A healthy Modbus interface in front of a hung
// measuring unit answers every read with the same data set: that is stale,
// not live. The device's clock has a resolution of 2 s.
//
// Data count as current only while the reads that bring them succeed: after
// a failed read, after the link opened again and before its first good read,
// and while nobody reads (polling off) the judge says so instead of judging
// the last data set.

#include "common/date_time.h"
#include "common/host_time.h"
#include "modbus/types.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

enum TFreshness : uint8_t {
    fsUnknown,      // no good read yet, or none since the link opened
    fsLive,         // the device's data set has changed within the stale limit
    fsStale,        // the link answers but the data set has not changed for longer
    fsNoLink,       // the last LostAfterFailures reads failed or the link is closed
    fsUnconfirmed,  // the last read failed: the data are the last good read's
    fsNotPolling    // nobody reads the device: the data are the last read's
};

enum TLinkHealth : uint8_t {
    lhOk,       // the last read succeeded (or none has been tried on this opening)
    lhFailing,  // the last read failed
    lhLost      // the last LostAfterFailures reads failed, or the link is closed
};

class TFreshnessJudge {
public:
    using TSeconds = std::chrono::duration<double>;
    static constexpr std::chrono::milliseconds DefaultStaleLimit{10000};
    static constexpr uint32_t LostAfterFailures = 3;
    // A clock offset is named only beyond this: reads see the data set up to
    // a poll interval and the clock's resolution late.
    static constexpr std::chrono::seconds ClockOffsetShown{60};

    std::chrono::milliseconds StaleLimit() const { return FStaleLimit; }
    void SetStaleLimit(std::chrono::milliseconds Value) { FStaleLimit = Value; }
    // The device's address, named in the words about failed reads.
    void SetAddress(uint8_t Value) { FAddress = Value; }
    // Whether the device is read by itself (polled, or heard being read by
    // another master); when not, the data are only as new as the last read.
    // On unless told otherwise.
    bool Polled() const { return FPolled; }
    void SetPolled(bool Value) { FPolled = Value; }

    // A read of the whole image succeeded. DataSetTime is 0 when the device
    // sent no valid date; then a changed read counter counts as new data.
    void ImageRead(TDateTime DataSetTime, int32_t ReadCounter, const THostTime& At);
    // A read that carries no data set (a single register) got its answer:
    // the link works, the data stay as judged.
    void ReadAnswered(const THostTime& At);
    // Any read without a normal reply: Reply is how the exchange ended, none
    // when the link refused the read or the line failed.
    void ReadFailed(const THostTime& At, std::optional<rezidiz::TServerReply> Reply = std::nullopt);
    void LinkOpened();
    void LinkClosed();
    // Forgets everything, as before the first read.
    void Reset();

    TLinkHealth Link() const;
    // The data alone, whatever the link: unknown, live or stale.
    TFreshness Data(std::chrono::steady_clock::time_point Now) const;
    // The one state to show: a closed or lost link, then a failed read, then
    // no good read since the link opened, then nobody reading, win over the
    // data.
    TFreshness State(std::chrono::steady_clock::time_point Now) const;
    // Whether the values may be drawn as current: live or stale (the device
    // answers with them), or not polled but read within the stale limit.
    bool ValuesCurrent(std::chrono::steady_clock::time_point Now) const;

    // Nothing before the first good read.
    std::optional<TSeconds> SinceLastGoodRead(std::chrono::steady_clock::time_point Now) const;
    std::optional<TSeconds> UnchangedFor(std::chrono::steady_clock::time_point Now) const;
    // Host time minus the device's data-set time; nothing without a good read
    // carrying a date.
    std::optional<TSeconds> DataAge(const THostTime& Now) const;
    // Device clock minus host clock, estimated when the data set was seen to
    // change; nothing unless it exceeds ClockOffsetShown.
    std::optional<TSeconds> ClockOffset() const;

    // The words to show: "Live", "Device data unchanged for 37 s", "No link,
    // last good read 12 s ago", "No reply from address 5, last good read 4 s
    // ago", "Not polling \u2014 last read 2 min ago", "No data yet".
    std::string StateText(std::chrono::steady_clock::time_point Now) const;
    // The same in a few words: "Live", "Stale", "Not polling", "No data yet",
    // "No link", or what the failed reads met ("No reply from address 5").
    std::string StateWord(std::chrono::steady_clock::time_point Now) const;
    // "device clock 2 min behind" / "... ahead"; empty when within a minute.
    std::string ClockText() const;

    uint32_t FailuresInARow() const { return FFailures; }
    bool HasGoodRead() const { return FLastGoodRead.has_value(); }
    TDateTime DataSetTime() const { return FDataSetTime; }
    int32_t ReadCounter() const { return FReadCounter; }

private:
    // What the failed reads met: "No reply from address 5", "No link".
    std::string TroubleText() const;

    std::chrono::milliseconds FStaleLimit = DefaultStaleLimit;
    std::optional<uint8_t> FAddress;
    bool FPolled = true;
    bool FLinkOpen = true;
    bool FGoodSinceOpened = false;  // a good read since the link last opened
    uint32_t FFailures = 0;
    std::optional<rezidiz::TServerReply> FLastFailure;  // how the last failed read ended
    std::optional<std::chrono::steady_clock::time_point> FLastGoodRead;
    std::chrono::steady_clock::time_point FChangedAt{};  // when the current data set was first seen
    TDateTime FDataSetTime = 0;
    int32_t FReadCounter = 0;
    std::optional<TSeconds> FClockOffset;
};

// The names reports use: "unknown", "live", "stale", "no-link",
// "unconfirmed", "not-polling"; "ok", "failing", "lost".
const char* FreshnessName(TFreshness Fresh);
const char* LinkHealthName(TLinkHealth Link);

// "37 s", "2 min", "3 h", "4 d": whole units, seconds up to two minutes.
std::string DurationText(std::chrono::duration<double> Value);

}  // namespace zelvo
