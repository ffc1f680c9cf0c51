#include "support/loopback.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <stdexcept>

namespace testsupport {

sockaddr_in LoopbackAddress(uint16_t Port)
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Address;
}

rezidiz::TUniqueFd ConnectLoopback(uint16_t Port)
{
    rezidiz::TUniqueFd Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in Address = LoopbackAddress(Port);
    // Either failure returns a default TUniqueFd, so callers only need to test Valid().
    if (!Socket.Valid() || ::connect(Socket.Get(), reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0)
        return {};
    return Socket;
}

uint16_t FreeLoopbackPort()
{
    rezidiz::TUniqueFd Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 asks bind for any free port, and getsockname then reads which one was given. The
    // socket closes on return, so the port is free but not reserved.
    sockaddr_in Address = LoopbackAddress(0);
    socklen_t Size = sizeof Address;
    if (!Socket.Valid() || ::bind(Socket.Get(), reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        ::getsockname(Socket.Get(), reinterpret_cast<sockaddr*>(&Address), &Size) != 0)
        throw std::runtime_error("no free port on loopback");
    return ntohs(Address.sin_port);
}

}  // namespace testsupport
