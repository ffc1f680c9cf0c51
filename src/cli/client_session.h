#pragma once
// Running one client command: open the link, send the request (once, or
// --repeat times, one every --interval ms), print each result as it arrives,
// close.

#include "cli/command.h"
#include "cli/link_options.h"

#include <cstdint>
#include <functional>

namespace rezidiz {
class TModbusClient;
class TModbusConnection;
}  // namespace rezidiz

namespace zelvo::cli {

struct TClientRequest {
    // Queues the request on Client and returns its ID.
    std::function<uint32_t(rezidiz::TModbusClient& Client)> Send{};
    // The same write as a broadcast of the connection (address 0, no reply);
    // empty for requests that cannot be broadcast.
    std::function<uint32_t(rezidiz::TModbusConnection& Connection)> Broadcast{};
    // A custom request: it waits for a reply even from address 0.
    bool Custom = false;
};

// Returns 0 when every request got a normal reply (or every broadcast went
// out), 1 otherwise. Raises what the link raises: a bad port, a refused
// setting, an argument the client refuses; TUsageError for a request that
// address 0 cannot answer.
int RunClientRequest(const TClientOptions& Options, const TClientRequest& Request, TCommandIO& IO);

}  // namespace zelvo::cli
