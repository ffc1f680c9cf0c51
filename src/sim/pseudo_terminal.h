#pragma once
// TPseudoTerminal: a pseudo-terminal pair to serve a simulated device on. A
// client opens SlavePath() like a serial port; the device works on the master
// descriptor. Both ends are in raw mode. The slave stays open here too, so
// that the master never sees a hang-up while clients come and go.

#include "modbus/unique_fd.h"

#include <string>

namespace zelvo {

class TPseudoTerminal {
public:
    // Raises std::system_error when no pair can be had.
    TPseudoTerminal();

    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    int MasterHandle() const { return FMaster.Get(); }
    const std::string& SlavePath() const { return FSlavePath; }

    // Drops what the master has written and no client has read yet.
    void DiscardUnreadOutput() const;

private:
    rezidiz::TUniqueFd FMaster;
    rezidiz::TUniqueFd FSlave;
    std::string FSlavePath;
};

}  // namespace zelvo
