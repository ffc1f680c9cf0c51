/*
 * Opens the listening socket itself, then hands it to libmicrohttpd with bounds on clients, header
 * memory and idle time. Every request goes to Serve, which checks the method and then the path,
 * and renders the registry's exposition on the daemon's thread. Answer wraps each body in a
 * response whose memory the library frees when it is done.
 */
#include "metrics/metrics_server.h"

#include "metrics/exposition.h"
#include "metrics/metrics_registry.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>

namespace zelvo::metrics {

namespace {

constexpr std::string_view MetricsPath = "/metrics";
// Room for the request line and headers of one client: a scraper sends a
// few hundred bytes; a longer header is refused to that client alone.
constexpr size_t ConnectionMemory = 32 * 1024;
constexpr unsigned IdleTimeoutSeconds = 10;
constexpr int Backlog = 128;

std::string HostText(const std::string& Host)
{
    // A host containing ':' is taken as an IPv6 literal and bracketed, so "::1" gives "[::1]" and
    // then "[::1]:9100"; names and IPv4 addresses are unchanged.
    return Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
}

// A listening socket on Host:Port, or the error of the last address tried.
int Listen(const std::string& Host, uint16_t Port, uint16_t& Bound)
{
    // Built before anything is tried, so both failures below raise the same message.
    const std::string What = "Could not listen on " + HostText(Host) + ":" + std::to_string(Port);
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV tells getaddrinfo that the service is the port's digits, so no service lookup
    // is done.
    Hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* List = nullptr;
    // getaddrinfo's codes are not errno values, so the error is reported as EADDRNOTAVAIL with the
    // resolver's text appended.
    if (const int Result = ::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &List); Result != 0)
        throw std::system_error(EADDRNOTAVAIL, std::generic_category(), What + ": " + ::gai_strerror(Result));
    int Error = EADDRNOTAVAIL;
    int Socket = -1;
    // Tries each resolved address in turn and stops at the first that binds and listens; Error
    // keeps the errno of the last failure.
    for (const addrinfo* A = List; A && Socket < 0; A = A->ai_next) {
        // SOCK_CLOEXEC keeps the socket from being inherited across exec.
        const int Made = ::socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC, A->ai_protocol);
        if (Made < 0) {
            Error = errno;
            continue;
        }
        // SO_REUSEADDR lets a restarted process bind the port while connections from before are
        // still in TIME_WAIT.
        const int On = 1;
        ::setsockopt(Made, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
        if (::bind(Made, A->ai_addr, A->ai_addrlen) != 0 || ::listen(Made, Backlog) != 0) {
            Error = errno;
            ::close(Made);
            continue;
        }
        Socket = Made;
    }
    ::freeaddrinfo(List);
    if (Socket < 0)
        throw std::system_error(Error, std::generic_category(), What);
    // The bound port is read back, which matters when Port is 0 and the system picks one; it
    // reaches FPort through Bound.
    sockaddr_storage Address{};
    socklen_t Size = sizeof Address;
    ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Size);
    // IPv6 and IPv4 addresses keep the port in different fields, so the family decides which one
    // is read.
    Bound = Address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&Address)->sin6_port)
                                          : ntohs(reinterpret_cast<const sockaddr_in*>(&Address)->sin_port);
    return Socket;
}

// The body is moved to the heap and freed by the callback once the library no longer needs it; if
// no response can be made, it is freed here instead.
MHD_Result Answer(MHD_Connection* Connection, unsigned Status, std::string Body, std::string_view ContentType,
                  const char* Allow = nullptr)
{
    auto* Kept = new std::string(std::move(Body));
    MHD_Response* Response = MHD_create_response_from_buffer_with_free_callback_cls(
        Kept->size(), Kept->data(), [](void* Text) { delete static_cast<std::string*>(Text); }, Kept);
    if (!Response) {
        delete Kept;
        return MHD_NO;
    }
    MHD_add_response_header(Response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(ContentType).c_str());
    if (Allow)
        MHD_add_response_header(Response, MHD_HTTP_HEADER_ALLOW, Allow);
    const MHD_Result Result = MHD_queue_response(Connection, Status, Response);
    // Destroying after queueing only gives up this function's reference to the queued response.
    MHD_destroy_response(Response);
    return Result;
}

// Self is the registry passed when the daemon was started.
MHD_Result Serve(void* Self, MHD_Connection* Connection, const char* Url, const char* Method, const char*,
                 const char*, size_t* UploadSize, void**)
{
    const auto& Registry = *static_cast<const TMetricsRegistry*>(Self);
    constexpr std::string_view Plain = "text/plain; charset=utf-8";
    const std::string_view Verb = Method;
    // Any method other than GET or HEAD gets 405 with an Allow header naming the two.
    if (Verb != MHD_HTTP_METHOD_GET && Verb != MHD_HTTP_METHOD_HEAD)
        return Answer(Connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD\n", Plain, "GET, HEAD");
    // A GET with a body: the body is not read.
    *UploadSize = 0;
    // Only the exact path matches; "/metrics/" gets 404.
    if (std::string_view(Url) != MetricsPath)
        return Answer(Connection, MHD_HTTP_NOT_FOUND, "The metrics are at /metrics\n", Plain);
    // An exception from a collector or from rendering becomes a 500 carrying its message, so it
    // does not propagate into the library's C callback.
    try {
        return Answer(Connection, MHD_HTTP_OK, Registry.Render(), ExpositionContentType);
    } catch (const std::exception& Error) {
        return Answer(Connection, MHD_HTTP_INTERNAL_SERVER_ERROR, std::string(Error.what()) + "\n", Plain);
    }
}

}  // namespace

TMetricsServer::TMetricsServer(const TMetricsRegistry& Registry, const TMetricsServerSettings& Settings)
    : FRegistry(Registry), FHost(Settings.Host)
{
    // Listen fills FPort with the port actually bound.
    const int Socket = Listen(Settings.Host, Settings.Port, FPort);
    // The library takes a plain void pointer; Serve only uses it as a const registry.
    FDaemon = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr, &Serve, const_cast<TMetricsRegistry*>(&FRegistry),
        MHD_OPTION_LISTEN_SOCKET, MHD_socket(Socket), MHD_OPTION_CONNECTION_LIMIT, Settings.MaxClients,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, IdleTimeoutSeconds,
        MHD_OPTION_END);
    // The daemon did not take the socket, so it is closed here; the message names the bound port.
    if (!FDaemon) {
        ::close(Socket);
        throw std::system_error(EIO, std::generic_category(),
                                "Could not serve metrics on " + HostText(FHost) + ":" + std::to_string(FPort));
    }
}

TMetricsServer::~TMetricsServer()
{
    // Closes the listening socket too.
    MHD_stop_daemon(FDaemon);
}

std::string TMetricsServer::Url() const
{
    return "http://" + HostText(FHost) + ":" + std::to_string(FPort) + std::string(MetricsPath);
}

}  // namespace zelvo::metrics
