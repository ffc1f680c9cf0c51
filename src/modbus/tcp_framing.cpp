/*
 * Maps TCP framings to and from their lower-case names, and to the transmission mode the
 * connection runs in.
 */
#include "modbus/tcp_framing.h"

namespace rezidiz {

const char* TcpFramingName(TTcpFraming Framing)
{
    switch (Framing) {
    case tfMBAP: return "mbap";
    case tfRTU: return "rtu";
    case tfASCII: return "ascii";
    }
    // A value outside the enum is named as MBAP.
    return "mbap";
}

std::optional<TTcpFraming> TcpFramingFromName(const std::string& Name)
{
    for (const TTcpFraming framing : {tfMBAP, tfRTU, tfASCII})
        if (Name == TcpFramingName(framing))
            return framing;
    return std::nullopt;
}

TTransmissionMode TransmissionModeOf(TTcpFraming Framing)
{
    return Framing == tfASCII ? tmASCII : tmRTU;
}

}  // namespace rezidiz
