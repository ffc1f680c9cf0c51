#pragma once
// TPtyTap: a null-modem cable between two programs (as TPtyRelay) with a
// third end that hears everything either side sends, as a bus monitor on a
// two-wire line does. Whatever the listener writes on its end is counted and
// never reaches the line.

#include <atomic>
#include <cstddef>
#include <string>

#include "support/byte_relay.h"
#include "support/pty_pair.h"

namespace testsupport {

class TPtyTap : public TByteRelay {
public:
    TPtyTap() { Start({FA.Master(), FB.Master(), FTap.Master()}); }
    ~TPtyTap() override { Stop(); }

    const std::string& PathA() const { return FA.SlavePath(); }
    const std::string& PathB() const { return FB.SlavePath(); }
    // The listening end.
    const std::string& TapPath() const { return FTap.SlavePath(); }
    // Bytes the listener wrote.
    size_t TapSent() const { return FTapSent; }

private:
    void OnChunk(size_t From, const rezidiz::TFrameData& Bytes) override;

    TPtyPair FA;
    TPtyPair FB;
    TPtyPair FTap;
    std::atomic<size_t> FTapSent{0};
};

}  // namespace testsupport
