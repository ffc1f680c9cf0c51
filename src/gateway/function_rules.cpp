/*
 * Classifies a request PDU by its first byte, the function code; a PDU that is empty, or too short
 * for the sub-code a rule needs, gives false.
 */
#include "gateway/function_rules.h"

namespace zelvo {

namespace {

constexpr uint8_t Diagnostics = 0x08;
constexpr uint8_t EncapsulatedInterface = 0x2B;
constexpr uint8_t ReadDeviceIdentification = 0x0E;

bool ReadingDiagnostics(const std::vector<uint8_t>& Pdu)
{
    if (Pdu.size() < 3)
        return false;
    // The diagnostics sub-function is the big-endian 16-bit value in bytes 1 and 2.
    const int Sub = Pdu[1] << 8 | Pdu[2];
    return Sub == 0 || Sub == 2 || (Sub >= 11 && Sub <= 18);
}

}  // namespace

bool OnlyReads(const std::vector<uint8_t>& Pdu)
{
    if (Pdu.empty())
        return false;
    switch (Pdu[0]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x11:
    case 0x14:
    case 0x18: return true;
    case Diagnostics: return ReadingDiagnostics(Pdu);
    // Only read device identification counts; other encapsulated interface types do not.
    case EncapsulatedInterface: return Pdu.size() >= 2 && Pdu[1] == ReadDeviceIdentification;
    default: return false;
    }
}

bool Broadcastable(const std::vector<uint8_t>& Pdu)
{
    if (Pdu.empty())
        return false;
    switch (Pdu[0]) {
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
    case 0x15:
    case 0x16: return true;
    default: return false;
    }
}

}  // namespace zelvo
