#pragma once
// TPrometheusServer: a Prometheus server of the test's own (Debian's
// package), run as a child process on 127.0.0.1 at a free port with a
// generated configuration and its storage in a temporary folder, scraping
// the given targets every second. Queried through its HTTP API.

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class TPrometheusServer {
public:
    // Targets are HOST:PORT of /metrics endpoints. Waits until it is ready.
    explicit TPrometheusServer(const std::vector<std::string>& Targets);
    ~TPrometheusServer();

    TPrometheusServer(const TPrometheusServer&) = delete;
    TPrometheusServer& operator=(const TPrometheusServer&) = delete;

    // The "result" array of an instant query now (empty on any failure).
    nlohmann::json Query(const std::string& Expression) const;
    const std::string& Err() const { return FProgram->Err(); }

    // Whether Debian's prometheus and promtool are installed.
    static bool Available();
    static bool PromtoolAvailable();
    static const char* PromtoolProgram();

private:
    zelvo::TTempDir FDir;  // configuration and storage
    uint16_t FPort = 0;
    std::unique_ptr<TChildProcess> FProgram;
};

}  // namespace testsupport
