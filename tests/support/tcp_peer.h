#pragma once
// TTcpPeer: a scripted TCP peer on loopback for tests of the link's TCP line.
// It listens on 127.0.0.1 at a port the system chooses and, on its own
// thread, hands each chunk a connection brings to OnRequest, which answers
// through the TPeerSide it gets: whole, in pieces, glued together, not at
// all, or by closing or resetting the connection. Connections are served one
// after another, as a client opens them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "modbus/types.h"
#include "modbus/unique_fd.h"

namespace testsupport {

class TPeerSide {
public:
    explicit TPeerSide(int Socket) : FSocket(Socket) {}
    void Send(const rezidiz::TFrameData& Bytes) const;
    // Bytes in pieces of Piece bytes, Gap apart.
    void SendPieces(const rezidiz::TFrameData& Bytes, size_t Piece, std::chrono::milliseconds Gap) const;
    // Closes in order (FIN) or by a reset (RST).
    void Close();
    void Reset();
    bool Open() const { return FSocket >= 0; }

private:
    int FSocket;
};

class TTcpPeer {
public:
    using THandler = std::function<void(TPeerSide& Side, const rezidiz::TFrameData& Request)>;

    explicit TTcpPeer(THandler OnRequest);
    ~TTcpPeer();

    TTcpPeer(const TTcpPeer&) = delete;
    TTcpPeer& operator=(const TTcpPeer&) = delete;

    uint16_t Port() const { return FPort; }
    // Connections accepted so far.
    int Connections() const;
    // Stops listening and drops the connection it holds: a peer gone.
    void Stop();

private:
    void Run();

    THandler FOnRequest;
    uint16_t FPort = 0;  // before FListen, which sets it
    rezidiz::TUniqueFd FListen;
    rezidiz::TUniqueFd FStop;
    mutable std::mutex FLock;
    int FConnections = 0;
    std::thread FThread;
};

// An MBAP frame: transaction id, protocol 0, unit and PDU.
rezidiz::TFrameData Mbap(uint16_t TransactionId, uint8_t Unit, const rezidiz::TFrameData& Pdu);

// A port on loopback that nothing listens on (just closed).
uint16_t UnusedTcpPort();

}  // namespace testsupport
