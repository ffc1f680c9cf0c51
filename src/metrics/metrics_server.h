#pragma once
// TMetricsServer: the HTTP endpoint a Prometheus server scrapes. GET (or
// HEAD) /metrics answers with the registry's exposition; other paths are
// 404, other methods 405. libmicrohttpd serves it on a thread of its own
// (one thread for all connections, polled with epoll), with the number of
// clients, each request's header size and an idle client's time bounded; a
// malformed request is that client's fault alone.

#include <cstdint>
#include <memory>
#include <string>

struct MHD_Daemon;

namespace zelvo::metrics {

class TMetricsRegistry;

struct TMetricsServerSettings {
    std::string Host = "127.0.0.1";  // a name or an address to listen on
    uint16_t Port = 0;               // 0: one the system chooses
    unsigned MaxClients = 128;       // connections at once; more wait in the backlog
};

class TMetricsServer {
public:
    // Listens and serves at once. Raises std::system_error ("Could not
    // listen on 127.0.0.1:9100: Address already in use") when it cannot.
    TMetricsServer(const TMetricsRegistry& Registry, const TMetricsServerSettings& Settings);
    // Stops serving; no scrape is under way once it returns.
    ~TMetricsServer();

    TMetricsServer(const TMetricsServer&) = delete;
    TMetricsServer& operator=(const TMetricsServer&) = delete;

    uint16_t Port() const { return FPort; }
    // "http://127.0.0.1:9100/metrics" (an IPv6 host in brackets).
    std::string Url() const;

private:
    const TMetricsRegistry& FRegistry;
    std::string FHost;
    uint16_t FPort = 0;
    MHD_Daemon* FDaemon = nullptr;
};

}  // namespace zelvo::metrics
