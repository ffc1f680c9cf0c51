/*
 * Keeps the grid's reading in step with finished poll reads, first dropping anything that belongs
 * to another address.
 */
#include "ui/grid_reading.h"

#include "device/register_map.h"
#include "session/poll_read.h"

namespace zelvo {

bool TGridReading::Take(const TPollRead& Read)
{
    bool Changed = KeepAddress(Read.Address);
    if (Read.Reading) {
        // Counts as a change also when nothing was held yet, or when the decoded reading differs
        // from the one held.
        Changed = Changed || !FAddress || !(FReading == *Read.Reading);
        FReading = *Read.Reading;
        FAddress = Read.Address;
        return Changed;
    }
    // As the register row shows the value read, the generation row shows
    // what it tells.
    if (Read.Outcome.Ok && Read.Count == 1 && Read.Start == reg::Generation && !Read.Values.empty()) {
        const TModbusType Type = ModbusTypeOfMarker(Read.Values.front());
        Changed = Changed || Type != FReading.Type;
        FReading.Type = Type;
        FAddress = Read.Address;
    }
    return Changed;
}

bool TGridReading::KeepAddress(uint8_t Address)
{
    if (!FAddress || *FAddress == Address)
        return false;
    return Forget();
}

bool TGridReading::Forget()
{
    // Reports whether anything was held, so forgetting an empty reading is not a change.
    const bool Held = FAddress.has_value();
    FReading = TZelvoReading{};
    FAddress.reset();
    return Held;
}

}  // namespace zelvo
