#pragma once
// TByteRelay: a thread that moves bytes between descriptors (the masters of
// pseudo-terminal pairs, mostly) as they come. Each chunk read goes through
// OnChunk, which a variation overrides to pass it on, pace it like a UART,
// copy it to a listener, drop or alter it; the default passes what end 0
// sends to end 1 and back. The thread stops when the relay goes, or when an
// end stops reading (the cable is cut).

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include "modbus/types.h"
#include "modbus/unique_fd.h"

namespace testsupport {

class TByteRelay {
public:
    using TClock = std::chrono::steady_clock;

    virtual ~TByteRelay();

    TByteRelay(const TByteRelay&) = delete;
    TByteRelay& operator=(const TByteRelay&) = delete;

protected:
    TByteRelay();

    // Starts the thread on Ends, the descriptors read from and written to by
    // index (an echo has a single end); a variation calls it once its own
    // fields are set.
    void Start(std::vector<int> Ends);
    // Ends the thread; a variation calls it in its destructor, before its
    // fields go.
    void Stop();

    // A chunk that came from end From.
    virtual void OnChunk(size_t From, const rezidiz::TFrameData& Bytes);
    // When OnDue next wants to run, for held bytes; nothing for never.
    virtual std::optional<TClock::time_point> NextDue() const { return std::nullopt; }
    virtual void OnDue() {}

    // Writes to end To; raises std::system_error when it does not take them.
    void Send(size_t To, const rezidiz::TFrameData& Bytes) const;
    int End(size_t Index) const { return FEnds[Index]; }

private:
    void Run();

    std::vector<int> FEnds;
    rezidiz::TUniqueFd FStop;  // eventfd that ends the thread
    std::thread FThread;
};

}  // namespace testsupport
