/*
 * Opens TCP sockets for the links. ConnectTcp looks up the endpoint and tries each address in
 * turn, with a nonblocking connect bounded by a timeout and a cancel descriptor. ListenTcp binds
 * and listens on the first address that allows it, and SetStreamOptions tunes connected and
 * accepted sockets. LocalPort reads back the port a socket is bound to.
 */
#include "modbus/tcp_socket.h"

#include "modbus/name_lookup_p.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace rezidiz {

namespace {

void SetOption(int Socket, int Level, int Name, int Value)
{
    ::setsockopt(Socket, Level, Name, &Value, sizeof Value);
}

// One connect to Address; the error of the attempt, 0 when it connected.
int TryConnect(const addrinfo& Address, std::chrono::milliseconds Timeout, int Cancel, TUniqueFd& Out)
{
    TUniqueFd fd(::socket(Address.ai_family, Address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          Address.ai_protocol));
    if (!fd.Valid())
        return errno;
    // A nonblocking connect normally reports EINPROGRESS; any other error fails this address at
    // once.
    if (::connect(fd.Get(), Address.ai_addr, Address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        const auto deadline = std::chrono::steady_clock::now() + Timeout;
        for (;;) {
            pollfd fds[2] = {{fd.Get(), POLLOUT, 0}, {Cancel, POLLIN, 0}};
            int wait = -1;
            if (Timeout.count() > 0) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return ETIMEDOUT;
                wait = static_cast<int>(left.count());
            }
            // A Cancel below 0 is left out of the poll, so only the socket is watched.
            const int ready = ::poll(fds, Cancel >= 0 ? 2 : 1, wait);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return errno;
            if (ready == 0)
                return ETIMEDOUT;
            // Cancel is checked before the socket, so a cancel that arrives together with the
            // connection still wins.
            if (Cancel >= 0 && (fds[1].revents & POLLIN) != 0)
                return ECANCELED;
            break;
        }
        // Writability only says the attempt finished; SO_ERROR tells whether it succeeded, for
        // example by reporting ECONNREFUSED.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return errno;
        if (error != 0)
            return error;
    }
    Out = std::move(fd);
    return 0;
}

}  // namespace

void SetStreamOptions(int Socket, bool KeepAlive)
{
    SetOption(Socket, IPPROTO_TCP, TCP_NODELAY, 1);
    if (!KeepAlive)
        return;
    SetOption(Socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    // Probes start after 10 s idle and repeat every 5 s, and 3 unanswered probes drop the
    // connection, so a peer gone silent is found in about 10 + 3 × 5 = 25 s.
    SetOption(Socket, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    SetOption(Socket, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    SetOption(Socket, IPPROTO_TCP, TCP_KEEPCNT, 3);
}

TUniqueFd ConnectTcp(const TTcpEndpoint& Endpoint, std::chrono::milliseconds Timeout, bool KeepAlive, int Cancel)
{
    const std::string what = "Could not connect to " + Endpoint.Text();
    const TAddresses addresses = LookUp(Endpoint, false, Timeout, Cancel, what);
    // With no address to try, EHOSTUNREACH is thrown; otherwise the error of the last address
    // tried is thrown.
    int error = EHOSTUNREACH;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        TUniqueFd fd;
        error = TryConnect(*a, Timeout, Cancel, fd);
        if (error == 0) {
            SetStreamOptions(fd.Get(), KeepAlive);
            return fd;
        }
        // A cancel ends the whole attempt instead of moving on to the next address.
        if (error == ECANCELED)
            break;
    }
    throw std::system_error(error, std::generic_category(), what);
}

TUniqueFd ListenTcp(const TTcpEndpoint& Endpoint, int Backlog)
{
    const std::string what = "Could not listen on " + Endpoint.Text();
    // A passive lookup for a listening address, with no time limit and no cancel descriptor.
    const TAddresses addresses = LookUp(Endpoint, true, std::chrono::milliseconds(0), -1, what);
    int error = EADDRNOTAVAIL;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        TUniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd.Valid()) {
            error = errno;
            continue;
        }
        // SO_REUSEADDR lets the port be bound again while earlier connections on it linger in
        // TIME_WAIT.
        SetOption(fd.Get(), SOL_SOCKET, SO_REUSEADDR, 1);
        if (::bind(fd.Get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.Get(), Backlog) != 0) {
            error = errno;
            continue;
        }
        return fd;
    }
    throw std::system_error(error, std::generic_category(), what);
}

uint16_t LocalPort(int Socket)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (::getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    // The IPv6 layout is read for AF_INET6 and the IPv4 layout for anything else; 0 means
    // getsockname failed.
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace rezidiz
