/*
 * Checks that a broker URL splits into host, port and TLS flag, with the scheme's default port
 * when none is given. Anything else must be refused with std::invalid_argument.
 */
#include "mqtt/broker_address.h"

#include <gtest/gtest.h>

namespace zelvo::mqtt {
namespace {

TEST(BrokerAddress, SchemesHostsAndPorts)
{
    struct TCase {
        const char* Url;
        const char* Host;
        uint16_t Port;
        bool Tls;
    };
    for (const TCase& C : {TCase{"mqtt://localhost:1884", "localhost", 1884, false},
                           TCase{"mqtt://broker.example", "broker.example", 1883, false},
                           TCase{"mqtts://10.0.0.5", "10.0.0.5", 8883, true},
                           TCase{"mqtts://[::1]:8884/", "::1", 8884, true}}) {
        const TBrokerAddress A = ParseBrokerAddress(C.Url);
        EXPECT_EQ(A.Host, C.Host) << C.Url;
        EXPECT_EQ(A.Port, C.Port) << C.Url;
        EXPECT_EQ(A.Tls, C.Tls) << C.Url;
    }
}

TEST(BrokerAddress, RefusesWhatIsNoBrokerAddress)
{
    // These are refused: a missing or wrong scheme, an empty host, and a port of 0, above 65535 or
    // not numeric. So are user info, a path, an unclosed or missing IPv6 bracket, and a host with
    // a space, a control byte, non-ASCII bytes or a semicolon.
    for (const char* Url : {"localhost:1883", "http://host:80", "mqtt://", "mqtt://host:0", "mqtt://host:65536",
                            "mqtt://host:x", "mqtt://user:pw@host:1883", "mqtt://host:1883/topic", "mqtt://[::1",
                            "mqtt://a b:1883", "mqtt:// host", "mqtt://ho\nst:1883", "mqtt://h\xc3\xa4st",
                            "mqtt://host;rm:1883", "mqtt://::1:1883"})
        EXPECT_THROW(ParseBrokerAddress(Url), std::invalid_argument) << Url;
}

}  // namespace
}  // namespace zelvo::mqtt
