// The endpoint over real loopback connections: what it answers, that it
// binds where it is told (and says why when it cannot), and that a client
// misbehaving or a crowd of scrapers harms nobody else.

#include "metrics/exposition.h"
#include "metrics/metrics_registry.h"
#include "metrics/metrics_server.h"
#include "support/http_get.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace zelvo::metrics {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpExchange;
using testsupport::HttpGet;
using testsupport::THttpAnswer;

// A label-free counter family that the counting collector reports.
constexpr TFamilyInfo Scrapes{"zelvo_test_scrapes_total", TMetricType::Counter, "Scrapes so far"};

// Reports how many times it has been collected, so a body reading 1 shows that this scrape was the
// first collection.
class TCountingCollector : public TMetricsCollector {
public:
    // The pre-increment makes the first collection report 1. Collect is const, so the count is
    // mutable, and it is atomic so that overlapping scrapes still each increment it.
    void Collect(TMetricSet& Into) const override { Into.Add(Scrapes, {}, double(++FCount)); }

private:
    mutable std::atomic<int> FCount{0};
};

class MetricsServer : public ::testing::Test {
protected:
    // Members are built in declaration order, so Collector exists before Handle registers it and
    // the server starts only after the collector is in the registry. Destruction runs in reverse,
    // stopping the server before the collector is removed.
    MetricsServer() : Handle(Registry.Add(Collector)), Server(Registry, {}) {}

    TMetricsRegistry Registry;
    TCountingCollector Collector;
    TListenerHandle Handle;
    // Empty options let the system choose the port, which Port reports once construction is done.
    TMetricsServer Server;
};

TEST_F(MetricsServer, AnswersMetricsOnlyAtItsPathAndOnlyToGetAndHead)
{
    EXPECT_NE(Server.Port(), 0);
    // The URL is built from the loopback address, the chosen port and the /metrics path.
    EXPECT_EQ(Server.Url(), "http://127.0.0.1:" + std::to_string(Server.Port()) + "/metrics");
    const THttpAnswer Metrics = HttpGet(Server.Port(), "/metrics");
    EXPECT_EQ(Metrics.Status, 200);
    EXPECT_NE(Metrics.Headers.find("Content-Type: " + std::string(ExpositionContentType)), std::string::npos)
        << Metrics.Headers;
    // A count of 1 shows that neither constructing the server nor asking its port collected
    // anything before this GET.
    EXPECT_NE(Metrics.Body.find("zelvo_test_scrapes_total 1\n"), std::string::npos) << Metrics.Body;

    // HEAD is sent as a raw exchange. It gets the same 200 with an empty body.
    const THttpAnswer Head = HttpExchange(Server.Port(), "HEAD /metrics HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Head.Status, 200);
    EXPECT_EQ(Head.Body, "");
    EXPECT_EQ(HttpGet(Server.Port(), "/").Status, 404);
    // Only the exact path is served; a longer path that merely starts with /metrics still gets
    // 404.
    EXPECT_EQ(HttpGet(Server.Port(), "/metrics/../etc/passwd").Status, 404);
    // A POST carrying a body is answered 405, with an Allow header naming the two accepted
    // methods.
    const THttpAnswer Post = HttpExchange(Server.Port(), "POST /metrics HTTP/1.0\r\nContent-Length: 2\r\n\r\nab");
    EXPECT_EQ(Post.Status, 405);
    EXPECT_NE(Post.Headers.find("Allow: GET, HEAD"), std::string::npos) << Post.Headers;
}

TEST_F(MetricsServer, AMalformedOrOversizedRequestIsThatClientsAlone)
{
    // A 100000-byte header line. Status 0 means the connection ended without any status line, so
    // either that or an error status is accepted.
    const std::string Huge = "GET /metrics HTTP/1.0\r\nX-Padding: " + std::string(100000, 'x') + "\r\n\r\n";
    const THttpAnswer Oversized = HttpExchange(Server.Port(), Huge);
    EXPECT_TRUE(Oversized.Status == 0 || Oversized.Status >= 400) << Oversized.Status;
    const THttpAnswer Garbage = HttpExchange(Server.Port(), "\x01\x02 nonsense\r\n\r\n");
    EXPECT_TRUE(Garbage.Status == 0 || Garbage.Status >= 400) << Garbage.Status;
    // After both bad clients, a normal scrape is still answered.
    EXPECT_EQ(HttpGet(Server.Port(), "/metrics").Status, 200);
}

TEST_F(MetricsServer, AHundredScrapersAtOnceAreAllAnswered)
{
    std::vector<std::future<int>> Scrapers;
    for (int i = 0; i < 100; ++i)
        Scrapers.push_back(std::async(std::launch::async, [this] { return HttpGet(Server.Port(), "/metrics", 30s).Status; }));
    int Answered = 0;
    for (auto& Scraper : Scrapers)
        Answered += Scraper.get() == 200;
    EXPECT_EQ(Answered, 100);
}

TEST(MetricsServerListen, APortInUseIsRefusedWithTheReason)
{
    TMetricsRegistry Registry;
    // The first server takes a port chosen by the system; the second asks for that same address
    // and port.
    const TMetricsServer First(Registry, {});
    try {
        const TMetricsServer Second(Registry, {"127.0.0.1", First.Port()});
        // Reached only if the second server bound without throwing.
        ADD_FAILURE() << "listened twice on " << First.Port();
    } catch (const std::system_error& Error) {
        // The system_error carries address_in_use as its code, and its text names the address and
        // port that were refused.
        EXPECT_EQ(Error.code(), std::errc::address_in_use);
        EXPECT_NE(std::string(Error.what()).find("Could not listen on 127.0.0.1:" + std::to_string(First.Port())),
                  std::string::npos)
            << Error.what();
    }
}

}  // namespace
}  // namespace zelvo::metrics
