#pragma once
// TGridReading: what the grid shows of what was read, kept as the value it
// was handed: the last decoded reading of one address. It is never read
// back from the device model, which by then may hold another read (or
// another device's image). Until a reading comes, and after it is
// forgotten, it is the reading of nothing read: what the grid shows then.

#include "device/zelvo_reading.h"

#include <cstdint>
#include <optional>

namespace zelvo {

struct TPollRead;

class TGridReading {
public:
    const TZelvoReading& Reading() const { return FReading; }
    // The address the reading is of; none while nothing is held.
    std::optional<uint8_t> Address() const { return FAddress; }

    // A finished read. A read of another address than the one held forgets
    // what is held (that device's values are not shown as this one's); a
    // decoded image then replaces it; a single read of the generation
    // register tells the generation. A failed read leaves the reading as it
    // was: it is shown greyed as no longer current. Returns whether what is
    // held changed.
    bool Take(const TPollRead& Read);
    // Only Address's values are shown: another's are forgotten.
    bool KeepAddress(uint8_t Address);
    bool Forget();

private:
    TZelvoReading FReading;
    std::optional<uint8_t> FAddress;
};

}  // namespace zelvo
