#pragma once
// THeardImageDecoder: finds, in frames heard on a line, a device's answers to
// reads of its register image. It remembers each holding register read
// request to the device and, when the device's reply with the matching byte
// count follows, gives the registers it carried that lie in the image
// (0..99), so a listener can fill the image as if it had read it itself.

#include "device/register_map.h"
#include "modbus/types.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zelvo {

struct THeardRegisters {
    uint16_t Start = 0;         // first image register carried
    rezidiz::TRegValues Values;  // registers Start, Start + 1, ...
};

class THeardImageDecoder {
public:
    explicit THeardImageDecoder(uint8_t Address = 0) : FAddress(Address) {}

    uint8_t Address() const { return FAddress; }
    // Forgets a pending request.
    void SetAddress(uint8_t Value);

    // One good frame heard on the line: address, function code and the bytes
    // between function code and error check. Returns the image registers a
    // reply carried, or nothing.
    std::optional<THeardRegisters> Heard(uint8_t Address, uint8_t Function, std::span<const uint8_t> Data);

private:
    struct TRequest {
        uint16_t Start = 0;
        uint16_t Count = 0;
    };

    uint8_t FAddress;
    std::optional<TRequest> FPending;
};

// Copies Registers into Image (registers 0..99 at their index).
void ApplyHeardRegisters(const THeardRegisters& Registers, std::span<uint16_t, SensorRegisterCount> Image);

}  // namespace zelvo
