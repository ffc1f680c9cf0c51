/*
 * Builds TCP line settings and turns them into a port factory the connection calls when it opens.
 * It chooses a listening server port for server connections and an outgoing stream port otherwise.
 */
#include "modbus/tcp_link.h"

#include "modbus/tcp_server_port.h"
#include "modbus/tcp_stream_port.h"

namespace rezidiz {

TTcpLinkSettings TcpLink(TTcpEndpoint Endpoint, TTcpFraming Framing)
{
    TTcpLinkSettings Settings;
    Settings.Endpoint = std::move(Endpoint);
    Settings.Framing = Framing;
    return Settings;
}

TPortFactory TcpPortFactory(TTcpLinkSettings Settings)
{
    return [Settings = std::move(Settings)](TModbusConnection& Connection) -> std::unique_ptr<TSerialPortDevice> {
        if (Connection.ConnectionMode() != cmServer)
            return std::make_unique<TTcpStreamPort>(Settings);
        auto port = std::make_unique<TTcpServerPort>(Settings);
        // The listener is bound in the port's constructor, so the port it got is known and
        // reported before the port is handed back.
        if (Settings.OnListening)
            Settings.OnListening(port->Listening());
        return port;
    };
}

void UseTcpLink(TModbusConnection& Connection, const TTcpLinkSettings& Settings)
{
    Connection.SetTransmissionMode(TransmissionModeOf(Settings.Framing));
    Connection.SetPortFactory(TcpPortFactory(Settings));
}

}  // namespace rezidiz
