#pragma once
// Minutes of the simulated gas monitor's readings put into a trend store at
// one read per second, as polling would: readings drift, the warming-up
// sensor (sensor 6) becomes ready after two thirds of the time, and a stretch
// of failed reads leaves a gap.

#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "recording/trend_store.h"
#include "sim/simulated_register_image.h"

#include <chrono>
#include <vector>

namespace zelvo::uitest {

struct TTrendFeed {
    int64_t FirstMs = 0;
    int64_t GapFromMs = 0;  // failed reads from here ...
    int64_t GapToMs = 0;    // ... to here
    int64_t ReadyMs = 0;    // sensor 6 turns from Warmup to OK here
};

inline TTrendFeed FeedSimulatedMinutes(TTrendStore& Store, int64_t EndMs, int32_t Minutes)
{
    using namespace std::chrono;
    TZelvoModbus Device(nullptr, [] { return std::vector<std::string>{}; });
    TSimulatedRegisterImage Image;
    const int32_t Seconds = Minutes * 60;
    TTrendFeed Feed;
    Feed.FirstMs = EndMs - int64_t(Seconds) * 1000;
    Feed.GapFromMs = Feed.FirstMs + int64_t(Seconds) * 400;  // from 40 % of the time for 3 min
    Feed.GapToMs = Feed.GapFromMs + 180'000;
    Feed.ReadyMs = Feed.FirstMs + int64_t(Seconds) * 667;
    for (int32_t s = 0; s <= Seconds; ++s) {
        const int64_t Ms = Feed.FirstMs + int64_t(s) * 1000;
        const system_clock::time_point Host{milliseconds(Ms)};
        if (Ms >= Feed.GapFromMs && Ms < Feed.GapToMs) {
            Store.Add(TrendMarker(tskFailed, Host));
            continue;
        }
        Image.Update(SystemClockToDateTime(Host) - 1.0 / 86400, 3000.0 + s);
        Image.CountRead();
        for (int32_t r = 0; r < SensorRegisterCount; ++r)
            Device.oSensorData[r] = Image.Register(r);
        Device.DecodeSensorData();
        TTrendSample Sample = TrendReadingOf(ReadingOf(Device), Host);
        if (Ms >= Feed.ReadyMs)
            Sample.Status[5] = 0x0F;
        Store.Add(Sample);
    }
    return Feed;
}

}  // namespace zelvo::uitest
