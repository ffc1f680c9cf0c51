/*
 * Keeps what a poll service reads, as a trend and optionally as a CSV log. The constructor
 * subscribes to the service's read and line events and keeps the handles in FListeners. Each image
 * read becomes a trend sample: a failed read gives a failed marker, and a sample is marked stale
 * when its address's judge calls the data stale. A closed or lost line, or a gap longer than
 * JoinLimitMs, adds a stopped marker that breaks the line. AddHistory puts stored older samples in
 * front of the live trend, using the same gap rule.
 */
#include "recording/readings_recorder.h"

#include "recording/reading_log_format.h"
#include "recording/trend_sample.h"
#include "session/poll_service.h"

namespace zelvo {

namespace {

// Readings further apart than this many poll intervals (and this margin) are
// not joined: reading paused in between.
constexpr int64_t JoinIntervals = 3;
// With a 1000 ms poll interval, these give a join limit of 3 × 1000 + 2000 = 5000 ms.
constexpr int64_t JoinMarginMs = 2000;

}  // namespace

TReadingsRecorder::TReadingsRecorder(TPollService& Service, size_t TrendCapacity)
    : FService(Service), FTrend(TrendCapacity)
{
    // Only reads of the whole image are recorded; other reads are ignored here.
    FListeners.push_back(FService.Read.Add([this](const TPollRead& Read) {
        if (Read.IsImage())
            ImageRead(Read);
    }));
    FListeners.push_back(FService.Line.Add([this](const TLineEvent& Event) {
        // The stopped marker takes the wall time of the line event, not the time of any read.
        if (Event.Kind == lkClosed || Event.Kind == lkLost)
            Add(TrendMarker(tskStopped, DateTimeToSystemClock(Event.At.Wall)));
    }));
}

TReadingsRecorder::~TReadingsRecorder() = default;

void TReadingsRecorder::StartLog(std::unique_ptr<TCsvLogWriter> Writer, bool WithAddress)
{
    FLog = std::move(Writer);
    FLogAddress = WithAddress;
    // The log's errors go out through LogFailed; the trend and the reading carry on regardless.
    if (FLog)
        FLog->OnError = [this](const std::string& Message) { LogFailed.Raise(Message); };
}

void TReadingsRecorder::AddHistory(const std::vector<TTrendSample>& Older)
{
    // First and the copy in Now are taken before Clear, so the live samples can be added back
    // after the older ones.
    const bool Live = !FTrend.Empty();
    const int64_t First = Live ? FTrend.HostTimeMs(0) : 0;
    std::vector<TTrendSample> Now;
    Now.reserve(FTrend.Size());
    for (size_t i = 0; i < FTrend.Size(); ++i)
        Now.push_back(FTrend.At(i));
    FTrend.Clear();
    int64_t Last = 0;
    bool Any = false;
    for (const TTrendSample& Sample : Older) {
        // Older is oldest first, so the first sample at or after First ends the copy. With First
        // 10000 and older samples at 8000, 9500 and 10000, only 8000 and 9500 are kept.
        if (Live && Sample.HostTimeMs >= First)
            break;
        FTrend.Add(Sample);
        Last = Sample.HostTimeMs;
        Any = true;
    }
    // With Last 9500, First 20000 and a limit of 5000, the gap is 10500, so a stopped marker goes
    // at 9501. None is added if the live trend already starts with a stopped marker.
    if (Any && Live && Now.front().Kind != tskStopped && First - Last > JoinLimitMs()) {
        TTrendSample Pause = TrendMarker(tskStopped, std::chrono::system_clock::time_point{});
        // Last + 1 puts the marker just after the last older sample; the zero time point given
        // above is replaced.
        Pause.HostTimeMs = Last + 1;
        FTrend.Add(Pause);
    }
    for (const TTrendSample& Sample : Now)
        FTrend.Add(Sample);
}

void TReadingsRecorder::ClearTrend()
{
    FTrend.Clear();
}

int64_t TReadingsRecorder::JoinLimitMs() const
{
    // Depends on the service's current interval, so changing the interval moves the limit for
    // later gaps.
    return JoinIntervals * FService.Interval().count() + JoinMarginMs;
}

void TReadingsRecorder::StopLog()
{
    FLog.reset();
}

void TReadingsRecorder::ImageRead(const TPollRead& Read)
{
    const THostTime& At = Read.Outcome.Finished;
    const auto Host = DateTimeToSystemClock(At.Wall);
    // A failed read leaves a failed marker in the trend and writes no log line.
    if (!Read.Reading) {
        Add(TrendMarker(tskFailed, Host));
        return;
    }
    TTrendSample Sample = TrendReadingOf(*Read.Reading, Host);
    // Staleness is judged at the read's steady finishing time, the same moment its line reports.
    if (Read.Figures.Freshness.Data(At.Steady) == fsStale)
        Sample.Kind = tskStale;
    // A pause in reading (polling stopped, a single read much later) is no
    // course of the readings: the line breaks there.
    if (!FTrend.Empty() && FTrend.Kind(FTrend.Size() - 1) != tskStopped) {
        const int64_t Last = FTrend.HostTimeMs(FTrend.Size() - 1);
        // With the last sample at 60000, a new one at 70000 and a limit of 5000, a stopped marker
        // goes at 60001, just after the last sample. The check is skipped when the trend already
        // ends stopped.
        if (Sample.HostTimeMs - Last > JoinLimitMs()) {
            TTrendSample Pause = TrendMarker(tskStopped, Host);
            Pause.HostTimeMs = Last + 1;
            FTrend.Add(Pause);
        }
    }
    Add(Sample);
    // The log line carries the same host time as the trend sample; FLogAddress comes from
    // StartLog.
    if (FLog)
        FLog->Write(ReadingLogLine(*Read.Reading, Host, FLogAddress));
}

void TReadingsRecorder::Add(const TTrendSample& Sample)
{
    FTrend.Add(Sample);
}

}  // namespace zelvo
