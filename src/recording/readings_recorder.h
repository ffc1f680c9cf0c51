#pragma once
// TReadingsRecorder: keeps what a poll service reads over time, a sink of its
// read event. Every read of the whole image goes into the trend (fresh, or
// stale when the address's judge says the data set has not changed for too
// long), every failed one leaves a gap, a closing link or a pause in reading
// ends the line; and, while a log is open, each successful read of the image
// becomes a line of the readings log. A log that fails stops (reported once
// through LogFailed); reading and the trend go on. The viewer and the
// command-line tool use the same one.

#include "common/csv_log_writer.h"
#include "common/listener_list.h"
#include "recording/trend_store.h"

#include <memory>
#include <string>
#include <vector>

namespace zelvo {

class TPollService;
struct TPollRead;

class TReadingsRecorder {
public:
    explicit TReadingsRecorder(TPollService& Service, size_t TrendCapacity = TTrendStore::DefaultCapacity);
    ~TReadingsRecorder();

    TReadingsRecorder(const TReadingsRecorder&) = delete;
    TReadingsRecorder& operator=(const TReadingsRecorder&) = delete;

    const TTrendStore& Trend() const { return FTrend; }
    // Samples from before this recorder's first (a stored history, oldest
    // first) put in front of what the trend holds; those not older than the
    // trend's first sample are left out. A gap longer than JoinLimitMs
    // between them and the trend's first breaks the line.
    void AddHistory(const std::vector<TTrendSample>& Older);
    // Empties the trend (another address is read from now on).
    void ClearTrend();
    // Readings further apart than this are not joined: reading paused.
    int64_t JoinLimitMs() const;

    // Logs from the next read on into Writer (made with
    // ReadingLogHeader(WithAddress)).
    void StartLog(std::unique_ptr<TCsvLogWriter> Writer, bool WithAddress = false);
    void StopLog();
    // The open log; null when none is open. It stays after a failure, not
    // active, until StopLog or the next StartLog.
    const TCsvLogWriter* Log() const { return FLog.get(); }
    bool Logging() const { return FLog && FLog->Active(); }

    // The message of a log that stopped at an error, once per log.
    TListenerList<const std::string&> LogFailed;

private:
    void ImageRead(const TPollRead& Read);
    void Add(const TTrendSample& Sample);

    TPollService& FService;
    TTrendStore FTrend;
    std::unique_ptr<TCsvLogWriter> FLog;
    bool FLogAddress = false;
    std::vector<TListenerHandle> FListeners;
};

}  // namespace zelvo
