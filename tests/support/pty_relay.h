#pragma once
// TPtyRelay: a null-modem cable between two programs that both open a path,
// made of two pseudo-terminal pairs and a TByteRelay passing bytes between
// their masters as they come (what socat does). Pauses in the stream survive.

#include <string>

#include "support/byte_relay.h"
#include "support/pty_pair.h"

namespace testsupport {

class TPtyRelay : public TByteRelay {
public:
    TPtyRelay() { Start({FA.Master(), FB.Master()}); }
    ~TPtyRelay() override { Stop(); }

    // The two ends of the cable.
    const std::string& PathA() const { return FA.SlavePath(); }
    const std::string& PathB() const { return FB.SlavePath(); }

private:
    TPtyPair FA;
    TPtyPair FB;
};

}  // namespace testsupport
