/*
 * Reads where a tool listener binds and words a failed bind. ListenEndpointError wraps
 * ListenEndpoint as a CLI11 check, and ListenFailure extends a system_error's text.
 */
#include "cli/listen_endpoint.h"

namespace zelvo::cli {

std::optional<rezidiz::TTcpEndpoint> ListenEndpoint(const std::string& Text)
{
    const bool PortOnly = !Text.empty() && Text.find_first_not_of("0123456789") == std::string::npos;
    std::string Full = PortOnly ? "127.0.0.1:" + Text : Text.starts_with(":") ? "127.0.0.1" + Text : Text;
    const bool AnyPort = Full.ends_with(":0");
    if (AnyPort)
        Full.back() = '1';
    auto Endpoint = rezidiz::ParseTcpEndpoint(Full);
    if (Endpoint && AnyPort)
        Endpoint->Port = 0;
    return Endpoint;
}

std::string ListenEndpointError(const std::string& Text)
{
    return ListenEndpoint(Text) ? std::string() : "'" + Text + "' is not [HOST:]PORT";
}

std::string ListenFailure(const std::system_error& E, const rezidiz::TTcpEndpoint& At, const std::string& Option,
                          uint16_t ExamplePort)
{
    std::string Text = E.what();
    // Adds the hint only for permission denied below 1024, leaving out the host when it is
    // loopback.
    if (E.code() == std::errc::permission_denied && At.Port < 1024)
        Text += "\nPorts below 1024 need root or the capability CAP_NET_BIND_SERVICE; choose a port from 1024 up, "
                "e.g. " + Option + " " + (At.Host == "127.0.0.1" ? std::string() : At.Host + ":") +
                std::to_string(ExamplePort);
    return Text;
}

}  // namespace zelvo::cli
