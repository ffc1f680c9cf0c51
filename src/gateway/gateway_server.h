#pragma once
// TGatewayServer: the gateway's Modbus TCP side, on a thread of its own. It
// takes client connections (up to a limit, from allowed networks only), cuts
// each client's bytes into requests for the schedule, and sends each answer
// to the client it belongs to under the transaction id it came with. A client
// that breaks the framing, floods beyond its queue without reading its
// replies, or stays silent past the idle timeout is closed alone; the others
// never wait for it. A request that waits for the line past its deadline is
// answered 0x0B here, when the deadline passes, whatever holds the line.

#include "gateway/allow_list.h"
#include "gateway/gateway_request.h"
#include "modbus/tcp_endpoint.h"
#include "modbus/unique_fd.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvo {

class TGatewayCounters;
class TRequestSchedule;

struct TGatewaySettings {
    rezidiz::TTcpEndpoint Listen{"127.0.0.1", rezidiz::ModbusTcpPort};
    size_t MaxClients = 32;
    std::chrono::milliseconds IdleTimeout{60000};
    // A request still waiting for the line this long is answered 0x0B.
    std::chrono::milliseconds RequestTimeout{3000};
    TAllowList Allow;
};

class TGatewayServer {
public:
    // Listens at once, raising as the link's ListenTcp does. RequestArrived
    // runs on the server's thread whenever a request joined the schedule.
    TGatewayServer(const TGatewaySettings& Settings, TRequestSchedule& Schedule, TGatewayCounters& Counters,
                   std::function<void()> RequestArrived);
    ~TGatewayServer();
    TGatewayServer(const TGatewayServer&) = delete;
    TGatewayServer& operator=(const TGatewayServer&) = delete;

    // With the port the system chose for 0.
    const rezidiz::TTcpEndpoint& Listening() const { return FListening; }

    // Thread-safe: sends Answer to its client, if it is still there.
    void Answer(TGatewayAnswer Answer);
    // No new connection and no new request from now on.
    void StopTaking();
    // Sends what is still to go, for at most Timeout, then closes every
    // client and ends the thread.
    void Finish(std::chrono::milliseconds Timeout);

private:
    using TClock = std::chrono::steady_clock;
    struct TClient;

    void Run();
    void Accept();
    void Receive(TClient& Client);
    void TakeRequests(TClient& Client);
    void Send(TClient& Client);
    void Close(TClient& Client, bool Dropped);
    void MoveAnswers();
    void AnswerExpired(TClock::time_point Now);
    void Queue(TClient& Client, const TGatewayAnswer& Answer);
    void Wake();

    const TGatewaySettings FSettings;
    TRequestSchedule& FSchedule;
    TGatewayCounters& FCounters;
    const std::function<void()> FRequestArrived;
    rezidiz::TTcpEndpoint FListening;
    rezidiz::TUniqueFd FListen;
    rezidiz::TUniqueFd FWake;
    std::vector<std::unique_ptr<TClient>> FClients;  // server thread only
    TClientId FNextId = 1;

    std::mutex FAnswersLock;
    std::vector<TGatewayAnswer> FAnswers;
    std::atomic<bool> FTaking{true};
    std::atomic<bool> FFinishing{false};
    std::atomic<TClock::rep> FFinishBy{0};
    std::thread FThread;
};

}  // namespace zelvo
