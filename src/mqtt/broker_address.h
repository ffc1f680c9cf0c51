#pragma once
// Where the MQTT bridge connects: "mqtt://HOST:PORT" or "mqtts://HOST:PORT"
// (TLS). The port may be left out (1883, or 8883 with TLS).

#include <cstdint>
#include <string>

namespace zelvo::mqtt {

struct TBrokerAddress {
    std::string Host;
    uint16_t Port = 1883;
    bool Tls = false;
};

// Throws std::invalid_argument with a text that names what is wrong.
TBrokerAddress ParseBrokerAddress(const std::string& Url);

}  // namespace zelvo::mqtt
