#pragma once
// What `device` and `publish` keep in a store (--store FILE): the readings
// history and the journal of every polled address, through the store's sink
// of the command's poll service. The store's status texts ("Storing stopped:
// ...", "Storing again in ...") go to standard error; with JSON output each
// commit is reported on standard output as {"stored": {...}}: every read up
// to the one named there is on the disk. At the end a line on standard
// error says how much was stored.

#include "cli/command.h"
#include "cli/link_options.h"
#include "common/listener_list.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {
class TPollService;
class TStoreRecorder;
}  // namespace zelvo

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zelvo::cli {

struct TStoreOptions {
    std::string Path;
    CLI::Option* Option = nullptr;  // given when its count is not 0
    uint32_t KeepDays = 90;         // raw readings; their minutes ten years
};

// --store [FILE]: without FILE the default file in the user's data folder;
// --keep-days DAYS: how long the raw readings stay.
CLI::Option* AddStoreOption(CLI::App& Command, TStoreOptions& Options, const std::string& Description);
// The path the option asks for; empty when it was not given.
std::string StorePathOf(const TStoreOptions& Options);
// The file a query command reads: Given, else the default store.
std::string StoreFileToQuery(const std::string& Given);
// The settings in use as the journal records them: "device; port
// /dev/ttyUSB0; rtu 9600 baud; addresses 3,5; poll 1000 ms; stale after 10 s".
std::string StoreSettingsText(const std::string& Command, const TLineOptions& Line, bool Ascii,
                              const std::vector<uint8_t>& Addresses, std::optional<uint32_t> PollMs,
                              uint32_t StaleAfterSeconds);

class TStoreRecording {
public:
    // Opens the store (raising its refusal) when Path is not empty.
    // Settings is what the journal records as the settings in use.
    TStoreRecording(TPollService& Service, const std::string& Path, uint32_t KeepDays, const std::string& Settings,
                    bool Json, TCommandIO& IO);
    ~TStoreRecording();

    bool Active() const { return FRecorder != nullptr; }
    // The store's sink; null without a store.
    TStoreRecorder* Recorder() { return FRecorder.get(); }
    // Hands on what the store's writer did; call on the main thread.
    void Pump();
    // Stores what is queued and says how much was stored.
    void Finish();

private:
    TCommandIO& FIO;
    bool FJson;
    std::unique_ptr<TStoreRecorder> FRecorder;
    std::vector<TListenerHandle> FListeners;
};

}  // namespace zelvo::cli
