#pragma once
// THeardImageFeed: a device's register image as heard on the line. Fed with
// the traffic records of a line heard in monitor mode, it takes each heard
// reply of the device to a read of its image (all of registers 0..99 or a
// part), copies the registers into the device model and decodes them as if
// the device had been read. Shared by the viewer's listen-only mode and the
// monitor command's --decode. Main thread only.

#include "device/heard_image_decoder.h"

#include <cstdint>
#include <optional>

namespace zelvo {

class TZelvoModbus;
struct TTrafficRecord;

class THeardImageFeed {
public:
    THeardImageFeed(TZelvoModbus& Device, uint8_t Address);

    // The device listened for; setting it forgets a pending read.
    uint8_t Address() const { return FDecoder.Address(); }
    void SetAddress(uint8_t Value) { FDecoder.SetAddress(Value); }

    // One record heard on the line (others are passed over). Returns the
    // image registers it carried, already in the device model and decoded.
    std::optional<THeardRegisters> Heard(const TTrafficRecord& Record);

private:
    TZelvoModbus& FDevice;
    THeardImageDecoder FDecoder;
};

// Whether the registers carry the data set's time and read counter, which
// tell freshness only when heard anew.
bool CarriesDataSet(const THeardRegisters& Registers);

}  // namespace zelvo
