#include "recording/readings_recorder.h"

#include "device/zelvo_modbus.h"
#include "recording/reading_log_format.h"
#include "recording/trend_sample.h"
#include "session/zelvo_poller.h"
#include "session/zelvo_session.h"

namespace zelvo {

namespace {

// Readings further apart than this many poll intervals (and this margin) are
// not joined: reading paused in between.
constexpr int64_t JoinIntervals = 3;
constexpr int64_t JoinMarginMs = 2000;

}  // namespace

TReadingsRecorder::TReadingsRecorder(TZelvoSession& Session, size_t TrendCapacity)
    : FSession(Session), FTrend(TrendCapacity)
{
    FListeners.push_back(FSession.HoldingRegistersRead.Add(
        [this](const rezidiz::TTransactionInfo& Info, uint16_t, uint16_t RegCount, const rezidiz::TRegValues&) {
            if (RegCount == SensorRegisterCount)
                ImageRead(Info.Reply == rezidiz::srNormalReply);
        }));
    FListeners.push_back(FSession.AfterClose.Add([this] {
        Add(TrendMarker(tskStopped, DateTimeToSystemClock(FSession.Now().Wall)));
    }));
}

TReadingsRecorder::~TReadingsRecorder() = default;

void TReadingsRecorder::StartLog(std::unique_ptr<TCsvLogWriter> Writer)
{
    FLog = std::move(Writer);
    if (FLog)
        FLog->OnError = [this](const std::string& Message) { LogFailed.Raise(Message); };
}

void TReadingsRecorder::StopLog()
{
    FLog.reset();
}

void TReadingsRecorder::ImageRead(bool Ok)
{
    const THostTime At = FSession.Now();
    const auto Host = DateTimeToSystemClock(At.Wall);
    if (!Ok) {
        Add(TrendMarker(tskFailed, Host));
        return;
    }
    TTrendSample Sample = TrendReadingOf(FSession.Device(), Host);
    if (FSession.Freshness().Data(At.Steady) == fsStale)
        Sample.Kind = tskStale;
    // A pause in reading (polling stopped, a single read much later) is no
    // course of the readings: the line breaks there.
    if (!FTrend.Empty() && FTrend.Kind(FTrend.Size() - 1) != tskStopped) {
        const int64_t Last = FTrend.HostTimeMs(FTrend.Size() - 1);
        const int64_t Limit = JoinIntervals * FSession.Poller().Interval().count() + JoinMarginMs;
        if (Sample.HostTimeMs - Last > Limit) {
            TTrendSample Pause = TrendMarker(tskStopped, Host);
            Pause.HostTimeMs = Last + 1;
            FTrend.Add(Pause);
        }
    }
    Add(Sample);
    if (FLog)
        FLog->Write(ReadingLogLine(FSession.Device(), Host));
}

void TReadingsRecorder::Add(const TTrendSample& Sample)
{
    FTrend.Add(Sample);
    TrendChanged.Raise();
}

}  // namespace zelvo
