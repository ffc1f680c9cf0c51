#include "recording/trend_sample.h"

#include "device/zelvo_modbus.h"

namespace zelvo {

int64_t HostTimeMsOf(std::chrono::system_clock::time_point Point)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Point.time_since_epoch()).count();
}

TTrendSample TrendReadingOf(const TZelvoModbus& Device, std::chrono::system_clock::time_point HostTime)
{
    TTrendSample Sample;
    Sample.HostTimeMs = HostTimeMsOf(HostTime);
    Sample.DeviceTime = Device.dtLastDataRead;
    Sample.Kind = tskReading;
    Sample.Values = Device.oValue;
    Sample.Status = Device.oSensorMessFlag;
    Sample.Gas = Device.oGas;
    Sample.Unit = Device.oMasseinheit;
    return Sample;
}

TTrendSample TrendMarker(TTrendSampleKind Kind, std::chrono::system_clock::time_point HostTime)
{
    TTrendSample Sample;
    Sample.HostTimeMs = HostTimeMsOf(HostTime);
    Sample.Kind = Kind;
    return Sample;
}

}  // namespace zelvo
