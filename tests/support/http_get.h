#pragma once
// A plain HTTP/1.0 client for tests against servers on loopback (our
// metrics endpoint, Prometheus's API): one request per connection, the whole
// answer read until the server closes.

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

struct THttpAnswer {
    int Status = 0;  // 0: no answer (refused, cut short, timed out)
    std::string Headers;
    std::string Body;
};

// Sends Request as it is (request line and headers) to 127.0.0.1:Port and
// reads the answer within Within.
THttpAnswer HttpExchange(uint16_t Port, const std::string& Request,
                         std::chrono::milliseconds Within = std::chrono::seconds(10));
// GET Path (with its query, already encoded).
THttpAnswer HttpGet(uint16_t Port, const std::string& Path, std::chrono::milliseconds Within = std::chrono::seconds(10));
// Text percent-encoded for a URL's query.
std::string UrlEncoded(const std::string& Text);

}  // namespace testsupport
