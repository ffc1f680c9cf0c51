#pragma once
// TSimulatedRegisterImage: the 100 holding registers of a simulated Zelvo gas
// monitor in the device's register map (generation marker 96). Eight sensors
// with their gases, units, readings, temperatures and raw millivolts; the
// readings drift slowly and smoothly with the time since start, so that a
// viewer sees them move without noise. Some sensors are healthy, one warms
// up, one reports a thermocouple break.

#include "common/date_time.h"
#include "device/register_map.h"

#include <array>
#include <cstdint>

namespace zelvo {

class TSimulatedRegisterImage {
public:
    TSimulatedRegisterImage();

    // Recomputes every register: the time stamp of the last data set from
    // Now (local wall-clock time), the readings from the seconds that have
    // passed since the simulated device started. The read counter is kept.
    void Update(TDateTime Now, double ElapsedSeconds);

    // Register Index (0..99); 0 outside the image.
    uint16_t Register(int32_t Index) const;

    // Counts one read of the read counter and returns its new value; it
    // wraps after 65535.
    uint16_t CountRead();

    // Relay bit Index (0..8); false otherwise.
    bool RelayBit(int32_t Index) const;

private:
    void PutSingle(int32_t First, float Value);

    std::array<uint16_t, SensorRegisterCount> FRegisters{};
};

}  // namespace zelvo
