#pragma once
// TPtyRelay: a null-modem cable between two programs that both open a path,
// made of two pseudo-terminal pairs and a thread copying bytes between their
// masters as they come (what socat does). Pauses in the stream survive.

#include <string>
#include <thread>

#include "modbus/unique_fd.h"
#include "support/pty_pair.h"

namespace testsupport {

class TPtyRelay {
public:
    TPtyRelay();
    ~TPtyRelay();

    TPtyRelay(const TPtyRelay&) = delete;
    TPtyRelay& operator=(const TPtyRelay&) = delete;

    // The two ends of the cable.
    const std::string& PathA() const { return FA.SlavePath(); }
    const std::string& PathB() const { return FB.SlavePath(); }

private:
    void Run();

    TPtyPair FA;
    TPtyPair FB;
    rezidiz::TUniqueFd FStop;  // eventfd that ends the thread
    std::thread FThread;
};

}  // namespace testsupport
