#include "support/tcp_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace {

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
// Port. The backlog of 4 lets a few connects queue while Run is still busy with an earlier
// connection.
rezidiz::TUniqueFd Listen(uint16_t& Port)
{
    rezidiz::TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.Get(), 4) != 0)
        throw std::system_error(errno, std::generic_category(), "peer listen");
    socklen_t size = sizeof address;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    Port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

void TPeerSide::Send(const rezidiz::TFrameData& Bytes) const
{
    // Nothing is sent once Close or Reset has marked the side closed. MSG_NOSIGNAL keeps a send to
    // a connection the client has dropped from raising SIGPIPE.
    if (FSocket >= 0 && !Bytes.empty())
        ::send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
}

void TPeerSide::SendPieces(const rezidiz::TFrameData& Bytes, size_t Piece, std::chrono::milliseconds Gap) const
{
    // For 10 bytes and Piece 4, this sends bytes 0–3, 4–7 and 8–9, and sleeps Gap only before the
    // second and third piece.
    for (size_t i = 0; i < Bytes.size(); i += Piece) {
        if (i > 0)
            std::this_thread::sleep_for(Gap);
        const size_t end = std::min(Bytes.size(), i + Piece);
        Send(rezidiz::TFrameData(Bytes.begin() + static_cast<long>(i), Bytes.begin() + static_cast<long>(end)));
    }
}

void TPeerSide::Close()
{
    // shutdown sends FIN at once. Setting -1 ends Run's loop for this connection, and Run then
    // closes the descriptor.
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
    FSocket = -1;
}

void TPeerSide::Reset()
{
    if (FSocket < 0)
        return;
    // A zero linger time makes the later close abort the connection with RST instead of FIN.
    const linger hard{1, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::shutdown(FSocket, SHUT_RD);
    // The descriptor itself goes with the connection loop; the reset is
    // sent when it closes.
    FSocket = -2;
}

TTcpPeer::TTcpPeer(THandler OnRequest)
    : FOnRequest(std::move(OnRequest)), FListen(Listen(FPort)), FStop(::eventfd(0, EFD_CLOEXEC))
{
    // The thread starts last, in the body, so every member Run touches is already built.
    FThread = std::thread([this] { Run(); });
}

TTcpPeer::~TTcpPeer()
{
    Stop();
}

void TTcpPeer::Stop()
{
    const uint64_t one = 1;
    ::write(FStop.Get(), &one, sizeof one);
    if (FThread.joinable())
        FThread.join();
    FListen.Reset();
}

int TTcpPeer::Connections() const
{
    std::lock_guard guard(FLock);
    return FConnections;
}

void TTcpPeer::Run()
{
    for (;;) {
        pollfd wait[2] = {{FListen.Get(), POLLIN, 0}, {FStop.Get(), POLLIN, 0}};
        // A stop signal wins over a pending connection. The eventfd is never read, so it stays
        // readable and ends the inner loop too.
        if (::poll(wait, 2, -1) < 0 || (wait[1].revents & POLLIN))
            return;
        rezidiz::TUniqueFd connection(::accept4(FListen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.Valid())
            continue;
        {
            // The count is kept under FLock because Connections() reads it from the test's thread.
            std::lock_guard guard(FLock);
            ++FConnections;
        }
        TPeerSide side(connection.Get());
        while (side.Open()) {
            pollfd fds[2] = {{connection.Get(), POLLIN, 0}, {FStop.Get(), POLLIN, 0}};
            // Returning here destroys connection, which closes the socket, so Stop also drops a
            // client that is still connected.
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
            uint8_t chunk[1024];
            const ssize_t n = ::recv(connection.Get(), chunk, sizeof chunk, 0);
            // 0 means the client closed and a negative value means an error. Either way the
            // connection is closed and Run goes back to accepting.
            if (n <= 0)
                break;
            FOnRequest(side, rezidiz::TFrameData(chunk, chunk + n));
        }
    }
}

rezidiz::TFrameData Mbap(uint16_t TransactionId, uint8_t Unit, const rezidiz::TFrameData& Pdu)
{
    // The length counts the unit byte plus the PDU: for a 5-byte PDU it is 6, and the frame is 12
    // bytes. Bytes 2–3, the protocol id, stay zero from the vector's zero fill.
    const size_t length = Pdu.size() + 1;
    rezidiz::TFrameData frame(7 + Pdu.size());
    frame[0] = static_cast<uint8_t>(TransactionId >> 8);
    frame[1] = static_cast<uint8_t>(TransactionId);
    frame[4] = static_cast<uint8_t>(length >> 8);
    frame[5] = static_cast<uint8_t>(length);
    frame[6] = Unit;
    for (size_t i = 0; i < Pdu.size(); ++i)
        frame[7 + i] = Pdu[i];
    return frame;
}

uint16_t UnusedTcpPort()
{
    uint16_t port = 0;
    // The returned descriptor is dropped at once, which closes the socket, so the port is free
    // again but was just in use.
    Listen(port);
    return port;
}

}  // namespace testsupport
