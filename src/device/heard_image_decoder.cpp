/*
 * Pairs read requests with their replies for one device address, one pending read at a time. A
 * holding register read frame with a 4-byte body and a quantity from 1 to MaxReadRegisters is
 * remembered in FPending. The next read frame whose byte count fits that request is taken as its
 * reply and turned into image registers. Any other function code to the address drops the pending
 * request, and so does a read frame that is neither a fitting reply nor a valid request. Address 0
 * turns the decoder off.
 */
#include "device/heard_image_decoder.h"

#include "modbus/function_codes.h"

#include <algorithm>

namespace zelvo {

void THeardImageDecoder::SetAddress(uint8_t Value)
{
    FAddress = Value;
    // A request remembered under the old address must not pair with a reply from the new one.
    FPending.reset();
}

std::optional<THeardRegisters> THeardImageDecoder::Heard(uint8_t Address, uint8_t Function,
                                                         std::span<const uint8_t> Data)
{
    // Frames to other addresses leave FPending alone, so traffic to other devices between request
    // and reply does not break the pairing.
    if (Address != FAddress || FAddress == 0)
        return std::nullopt;
    if (Function != rezidiz::fnReadHoldingRegisters) {
        // Another exchange with the device: the read it may have had pending
        // is over.
        FPending.reset();
        return std::nullopt;
    }
    // With a pending read of 3 registers, a reply needs Data[0] == 6 and 7 bytes in all.
    const uint16_t Count = FPending ? FPending->Count : 0;
    // A reply: its byte count covers the rest and matches the request.
    if (FPending && !Data.empty() && Data[0] == 2 * Count && Data.size() == 1 + 2 * size_t(Count)) {
        const TRequest Request = *FPending;
        FPending.reset();
        THeardRegisters Result;
        // Registers past 99 are cut off: a read of 5 from 98 gives Start 98 and two values.
        for (uint16_t i = 0; i < Request.Count; ++i) {
            const uint32_t Register = uint32_t(Request.Start) + i;
            if (Register >= uint32_t(SensorRegisterCount))
                break;
            if (Result.Values.empty())
                Result.Start = static_cast<uint16_t>(Register);
            Result.Values.push_back(static_cast<uint16_t>(Data[1 + 2 * i] << 8 | Data[2 + 2 * i]));
        }
        // A read lying wholly beyond the image carries nothing worth returning.
        if (Result.Values.empty())
            return std::nullopt;
        return Result;
    }
    // A request: start and count, each high byte first.
    if (Data.size() == 4) {
        const uint16_t Start = static_cast<uint16_t>(Data[0] << 8 | Data[1]);
        const uint16_t Quantity = static_cast<uint16_t>(Data[2] << 8 | Data[3]);
        if (Quantity >= 1 && Quantity <= rezidiz::MaxReadRegisters) {
            FPending = TRequest{Start, Quantity};
            return std::nullopt;
        }
    }
    FPending.reset();
    return std::nullopt;
}

void ApplyHeardRegisters(const THeardRegisters& Registers, std::span<uint16_t, SensorRegisterCount> Image)
{
    // Values that would land past the image's end are dropped.
    for (size_t i = 0; i < Registers.Values.size() && Registers.Start + i < Image.size(); ++i)
        Image[Registers.Start + i] = Registers.Values[i];
}

}  // namespace zelvo
