/*
 * Sends a request over a loopback TCP connection, reads until the server closes it, and splits the
 * answer at the blank line into status, headers and body. Every failure along the way gives a
 * default THttpAnswer.
 */
#include "support/http_get.h"

#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

THttpAnswer HttpExchange(uint16_t Port, const std::string& Request, std::chrono::milliseconds Within)
{
    const auto Deadline = std::chrono::steady_clock::now() + Within;
    const rezidiz::TUniqueFd Socket = ConnectLoopback(Port);
    if (!Socket.Valid())
        return {};
    for (size_t Sent = 0; Sent < Request.size();) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        const ssize_t Done = ::send(Socket.Get(), Request.data() + Sent, Request.size() - Sent, MSG_NOSIGNAL);
        if (Done <= 0)
            return {};
        Sent += size_t(Done);
    }
    std::string Raw;
    char Buffer[16384];
    for (;;) {
        // One deadline covers the whole exchange, and less than 1 ms left truncates to 0 and gives
        // up.
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            return {};
        pollfd Wait{Socket.Get(), POLLIN, 0};
        if (::poll(&Wait, 1, int(Left.count())) <= 0)
            return {};
        const ssize_t Got = ::recv(Socket.Get(), Buffer, sizeof Buffer, 0);
        if (Got < 0)
            return {};
        // The answer is complete only when the server closes the connection, which an HTTP/1.0
        // request asks for.
        if (Got == 0)
            break;
        Raw.append(Buffer, size_t(Got));
    }
    THttpAnswer Answer;
    const size_t HeaderEnd = Raw.find("\r\n\r\n");
    // "HTTP/1.1 404 Not Found" gives Status 404; the version digits are skipped.
    if (HeaderEnd == std::string::npos || std::sscanf(Raw.c_str(), "HTTP/%*d.%*d %d", &Answer.Status) != 1)
        return {};
    Answer.Headers = Raw.substr(0, HeaderEnd);
    Answer.Body = Raw.substr(HeaderEnd + 4);
    return Answer;
}

THttpAnswer HttpGet(uint16_t Port, const std::string& Path, std::chrono::milliseconds Within)
{
    return HttpExchange(Port, "GET " + Path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", Within);
}

std::string UrlEncoded(const std::string& Text)
{
    std::string Result;
    for (const unsigned char C : Text) {
        if (std::isalnum(C) || C == '-' || C == '_' || C == '.' || C == '~') {
            Result += char(C);
        } else {
            char Hex[4];
            // Bytes other than letters, digits and -_.~ become %XX in upper case, so "a b" gives
            // a%20b. Hex holds the three characters plus the terminator.
            std::snprintf(Hex, sizeof Hex, "%%%02X", C);
            Result += Hex;
        }
    }
    return Result;
}

}  // namespace testsupport
