/*
 * Speaks Modbus TCP to a loopback server at the byte level. Send puts the 7-byte MBAP header in
 * front of a PDU, and SendBytes pushes raw bytes. Receive cuts whole frames out of FInput, which
 * Fill tops up from the socket until a deadline. Bytes beyond one frame stay in FInput for the
 * next Receive, so replies that arrive together are handed out one by one. Fill sets FClosed when
 * recv sees the end of the stream, and Closed reports it.
 */
#include "support/mbap_client.h"

#include "support/loopback.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace testsupport {

TMbapClient::TMbapClient(uint16_t Port)
{
    FSocket = ConnectLoopback(Port);
    if (!FSocket.Valid())
        throw std::system_error(errno, std::generic_category(), "connect");
    // Nagle is turned off so that small request frames go out at once instead of being held back.
    const int One = 1;
    ::setsockopt(FSocket.Get(), IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
}

void TMbapClient::SendBytes(const std::vector<uint8_t>& Bytes) const
{
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t Sent = ::send(FSocket.Get(), Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
        if (Sent <= 0)
            return;
        Done += size_t(Sent);
    }
}

void TMbapClient::Send(uint16_t TransactionId, uint8_t Unit, const std::vector<uint8_t>& Pdu) const
{
    // The MBAP length counts the unit byte plus the PDU, so a 5-byte PDU gives 6. The protocol id
    // is written as 0.
    const auto Length = static_cast<uint16_t>(Pdu.size() + 1);
    std::vector<uint8_t> Frame{uint8_t(TransactionId >> 8), uint8_t(TransactionId), 0, 0, uint8_t(Length >> 8),
                               uint8_t(Length), Unit};
    Frame.insert(Frame.end(), Pdu.begin(), Pdu.end());
    SendBytes(Frame);
}

bool TMbapClient::Fill(std::chrono::steady_clock::time_point Deadline)
{
    if (FClosed || !FSocket.Valid())
        return false;
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    pollfd Wait{FSocket.Get(), POLLIN, 0};
    // A deadline already past gives a zero timeout, so poll only checks for bytes already waiting.
    // A timeout or poll error returns false without marking the connection closed.
    if (::poll(&Wait, 1, static_cast<int>(std::max<int64_t>(0, Left.count()))) <= 0)
        return false;
    uint8_t Buffer[4096];
    const ssize_t Got = ::recv(FSocket.Get(), Buffer, sizeof Buffer, 0);
    if (Got <= 0) {
        FClosed = true;
        return false;
    }
    FInput.insert(FInput.end(), Buffer, Buffer + Got);
    return true;
}

std::optional<TMbapReply> TMbapClient::Receive(std::chrono::milliseconds Within)
{
    const auto Deadline = std::chrono::steady_clock::now() + Within;
    for (;;) {
        if (FInput.size() >= 7) {
            // Length is read big-endian from bytes 4 and 5. A frame is complete at 6 + Length
            // bytes: Length 6 needs 12 bytes, with the unit at byte 6 and the PDU in bytes 7 to
            // 11.
            const size_t Length = size_t(FInput[4] << 8 | FInput[5]);
            if (FInput.size() >= 6 + Length && Length >= 1) {
                TMbapReply Reply;
                Reply.TransactionId = static_cast<uint16_t>(FInput[0] << 8 | FInput[1]);
                Reply.ProtocolId = static_cast<uint16_t>(FInput[2] << 8 | FInput[3]);
                Reply.Unit = FInput[6];
                Reply.Pdu.assign(FInput.begin() + 7, FInput.begin() + static_cast<std::ptrdiff_t>(6 + Length));
                FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(6 + Length));
                return Reply;
            }
        }
        if (!Fill(Deadline))
            return std::nullopt;
    }
}

std::optional<TMbapReply> TMbapClient::Ask(uint16_t TransactionId, uint8_t Unit, const std::vector<uint8_t>& Pdu,
                                           std::chrono::milliseconds Within)
{
    Send(TransactionId, Unit, Pdu);
    return Receive(Within);
}

bool TMbapClient::Closed(std::chrono::milliseconds Within)
{
    const auto Deadline = std::chrono::steady_clock::now() + Within;
    // The loop ends on close, at the deadline, or when Fill times out.
    while (!FClosed && std::chrono::steady_clock::now() < Deadline)
        if (!Fill(Deadline))
            break;
    return FClosed;
}

}  // namespace testsupport
