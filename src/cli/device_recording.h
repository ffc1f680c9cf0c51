#pragma once
// What `device` records besides printing: the readings log (--csv FILE, "-"
// for standard output) and the service snapshot (--snapshot FILE, "-" for
// standard output), through the same recorder and snapshot the viewer uses,
// sinks of the command's poll service. With several addresses the log has an
// address column and the snapshot a section per address.

#include "cli/command.h"
#include "common/listener_list.h"

#include <memory>
#include <string>

namespace zelvo {
class TReadingsRecorder;
class TSessionSnapshot;
class TPollService;
}  // namespace zelvo

namespace zelvo::cli {

struct TRecordingOptions {
    std::string Csv;       // empty: no log
    std::string Snapshot;  // empty: no snapshot
};

class TDeviceRecording {
public:
    // Opens the log; its errors (another log's header, not a file, ...) are
    // raised as they are, which ends the command as a usage or link error.
    TDeviceRecording(TPollService& Service, const TRecordingOptions& Options, TCommandIO& IO);
    ~TDeviceRecording();

    // Standard output carries the log or the snapshot: the state is not
    // printed there.
    bool OwnsStandardOutput() const;
    // Writes the snapshot, if one was asked for, as the session stands now.
    void Finish();

private:
    TRecordingOptions FOptions;
    TCommandIO& FIO;
    std::unique_ptr<TReadingsRecorder> FRecorder;
    std::unique_ptr<TSessionSnapshot> FSnapshot;
    TListenerHandle FLogFailed;
};

}  // namespace zelvo::cli
