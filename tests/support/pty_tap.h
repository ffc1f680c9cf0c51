#pragma once
// TPtyTap: a null-modem cable between two programs (as TPtyRelay) with a
// third end that hears everything either side sends, as a bus monitor on a
// two-wire line does. Whatever the listener writes on its end is counted and
// never reaches the line.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "modbus/unique_fd.h"
#include "support/pty_pair.h"

namespace testsupport {

class TPtyTap {
public:
    TPtyTap();
    ~TPtyTap();

    TPtyTap(const TPtyTap&) = delete;
    TPtyTap& operator=(const TPtyTap&) = delete;

    const std::string& PathA() const { return FA.SlavePath(); }
    const std::string& PathB() const { return FB.SlavePath(); }
    // The listening end.
    const std::string& TapPath() const { return FTap.SlavePath(); }
    // Bytes the listener wrote.
    size_t TapSent() const { return FTapSent; }

private:
    void Run();

    TPtyPair FA;
    TPtyPair FB;
    TPtyPair FTap;
    std::atomic<size_t> FTapSent{0};
    rezidiz::TUniqueFd FStop;
    std::thread FThread;
};

}  // namespace testsupport
