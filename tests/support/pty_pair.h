#pragma once
// TPtyPair: one pseudo-terminal pair for tests, in raw mode, closed when it
// goes. The code under test opens SlavePath() like a serial port; the test
// plays the far end of the line on the master descriptor.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "modbus/types.h"
#include "modbus/unique_fd.h"

namespace testsupport {

class TPtyPair {
public:
    TPtyPair();  // raises std::system_error when no pair can be had

    int Master() const { return FMaster.Get(); }
    // The slave descriptor from openpty stays open, so that the master never
    // sees a hang-up while the code under test closes and reopens the path.
    int Slave() const { return FSlave.Get(); }
    const std::string& SlavePath() const { return FSlavePath; }

    // Whoever has the slave open then sees the port vanish.
    void CloseMaster() { FMaster.Reset(); }
    void CloseSlave() { FSlave.Reset(); }

    // The far end of the line: bytes out of and into the master.
    void Write(const rezidiz::TFrameData& Bytes) const;
    // Writes each burst in one go, pausing between them; the gaps reach the
    // reader on the slave side.
    void WriteBursts(const std::vector<rezidiz::TFrameData>& Bursts, std::chrono::milliseconds Pause) const;
    // Reads until Count bytes have come or Within has passed.
    rezidiz::TFrameData Read(size_t Count, std::chrono::milliseconds Within) const;
    // Waits until bytes written to the master are queued at the slave side;
    // the pty hands them over asynchronously.
    bool SlaveHasInput(std::chrono::milliseconds Within) const;

private:
    rezidiz::TUniqueFd FMaster;
    rezidiz::TUniqueFd FSlave;
    std::string FSlavePath;
};

// Takes pseudo-terminals until Path is in use, so that a new one gets
// another name. Numbers are handed out lowest first, and tests running beside
// this one take and free them too: the old name of an unplugged adapter is
// not simply the next to be taken. The pairs hold the names until they go.
std::vector<std::unique_ptr<TPtyPair>> HoldUntilTaken(const std::string& Path);

// Writes all of Bytes to a non-blocking descriptor; raises std::system_error
// when that takes longer than a few seconds or fails.
void WriteAll(int Fd, const rezidiz::TFrameData& Bytes);
// Reads from a non-blocking descriptor until Count bytes or Within.
rezidiz::TFrameData ReadFor(int Fd, size_t Count, std::chrono::milliseconds Within);
// Puts a terminal descriptor into raw, non-blocking mode.
void MakeRawNonBlocking(int Fd);

}  // namespace testsupport
