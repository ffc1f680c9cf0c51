/*
 * Builds the readings log and the session snapshot that the recording options ask for, both on the
 * command's poll service. The constructor checks the two destinations, starts a CSV log on a
 * one-sample recorder when --csv is given, and creates the snapshot when --snapshot is given.
 * Finish later writes the snapshot, either to the command's output or to a file. The log-failure
 * listener handle lives as long as this object.
 */
#include "cli/device_recording.h"

#include "cli/cli_app.h"
#include "recording/reading_log_format.h"
#include "recording/readings_recorder.h"
#include "recording/session_snapshot.h"
#include "session/poll_service.h"
#include "version/version.h"

#include <stdexcept>

namespace zelvo::cli {

namespace {

constexpr const char* StandardOutput = "-";
constexpr const char* StandardOutputName = "standard output";
constexpr const char* BothOnStandardOutputText =
    "--csv - and --snapshot - cannot both write to standard output";

}  // namespace

TDeviceRecording::TDeviceRecording(TPollService& Service, const TRecordingOptions& Options, TCommandIO& IO)
    : FOptions(Options), FIO(IO)
{
    // Both sinks on "-" are refused as a usage error before either sink is created.
    if (FOptions.Csv == StandardOutput && FOptions.Snapshot == StandardOutput)
        throw TUsageError(BothOnStandardOutputText);
    if (!FOptions.Csv.empty()) {
        // The tool keeps no trend: one sample of room is enough.
        FRecorder = std::make_unique<TReadingsRecorder>(Service, 1);
        // The address column is added only when the service polls more than one address; a single
        // address gives the header without it.
        const bool WithAddress = Service.Addresses().size() > 1;
        // For "-" the writer gets the command's output stream and a display name; a file path is
        // given the current header and EarlierReadingLogHeaders instead.
        if (FOptions.Csv == StandardOutput)
            FRecorder->StartLog(
                std::make_unique<TCsvLogWriter>(FIO.Out, StandardOutputName, ReadingLogHeader(WithAddress)),
                WithAddress);
        else
            FRecorder->StartLog(std::make_unique<TCsvLogWriter>(FOptions.Csv, ReadingLogHeader(WithAddress),
                                                                EarlierReadingLogHeaders(WithAddress)),
                                WithAddress);
        // Said once; the reads go on.
        FLogFailed = FRecorder->LogFailed.Add([this](const std::string& Message) { FIO.Err << Message << std::endl; });
    }
    // The snapshot object is created now, but nothing is written until Finish.
    if (!FOptions.Snapshot.empty())
        FSnapshot = std::make_unique<TSessionSnapshot>(Service, ProgramName, ProgramVersion());
}

TDeviceRecording::~TDeviceRecording() = default;

bool TDeviceRecording::OwnsStandardOutput() const
{
    return FOptions.Csv == StandardOutput || FOptions.Snapshot == StandardOutput;
}

void TDeviceRecording::Finish()
{
    // Without --snapshot there is nothing to write here; the log needs no finishing step in this
    // method.
    if (!FSnapshot)
        return;
    // The snapshot is taken at call time, so it shows the session as it stands when Finish is
    // called.
    const nlohmann::ordered_json Snapshot = FSnapshot->Snapshot();
    if (FOptions.Snapshot == StandardOutput)
        FIO.Out << Snapshot.dump(2) << std::endl;
    else
        SaveServiceSnapshot(Snapshot, FOptions.Snapshot);
}

}  // namespace zelvo::cli
