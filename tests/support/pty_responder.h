#pragma once
// TPtyResponder: the far end of a pseudo-terminal line that answers each
// request with the next of a list of scripted replies, so that the
// command-line tool can be run against replies no real server would give
// (exception status, diagnostics, file records, broken frames). It records
// the requests as they came.

#include "modbus/types.h"
#include "modbus/unique_fd.h"
#include "support/pty_pair.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

// A frame on the wire from its hex digits ("11 03 02 04 D2"): with its CRC
// (RTU) or as ":...LRC CR LF" (ASCII).
rezidiz::TFrameData Rtu(std::string_view Hex);
rezidiz::TFrameData Ascii(std::string_view Hex);

class TPtyResponder {
public:
    // An empty reply leaves that request unanswered.
    explicit TPtyResponder(std::vector<rezidiz::TFrameData> Replies = {});
    ~TPtyResponder();

    TPtyResponder(const TPtyResponder&) = delete;
    TPtyResponder& operator=(const TPtyResponder&) = delete;

    const std::string& Path() const { return FPair.SlavePath(); }

    // The requests received so far, as wire bytes; WaitRequests waits until
    // Count have come.
    std::vector<rezidiz::TFrameData> Requests() const;
    bool WaitRequests(size_t Count, std::chrono::milliseconds Within) const;

private:
    void Run();

    testsupport::TPtyPair FPair;
    rezidiz::TUniqueFd FStop;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::deque<rezidiz::TFrameData> FReplies;
    std::vector<rezidiz::TFrameData> FRequests;
    std::thread FThread;
};

}  // namespace testsupport
