/*
 * Turns heard line traffic into device-model updates. A record from the line is decoded as a
 * Modbus frame, and the decoder picks out what its address replied to image reads. Those registers
 * are then written into the device model and decoded.
 */
#include "session/heard_image_feed.h"

#include "device/zelvo_modbus.h"
#include "modbus/frame.h"
#include "traffic/traffic_record.h"

namespace zelvo {

THeardImageFeed::THeardImageFeed(TZelvoModbus& Device, uint8_t Address) : FDevice(Device), FDecoder(Address) {}

std::optional<THeardRegisters> THeardImageFeed::Heard(const TTrafficRecord& Record)
{
    if (Record.Direction != tdLine)
        return std::nullopt;
    const auto Frame = rezidiz::TModbusFrame::Decode(Record.Mode, Record.Wire);
    if (!Frame.Good())
        return std::nullopt;
    auto Registers = FDecoder.Heard(Frame.Address(), Frame.Function(), Frame.Data());
    if (!Registers)
        return std::nullopt;
    ApplyHeardRegisters(*Registers, FDevice.oSensorData);
    FDevice.DecodeSensorData();
    return Registers;
}

bool CarriesDataSet(const THeardRegisters& Registers)
{
    const int32_t Last = Registers.Start + static_cast<int32_t>(Registers.Values.size()) - 1;
    const auto Carries = [&](int32_t Register) { return Registers.Start <= Register && Register <= Last; };
    // All three registers must lie within Start..Start+size-1; Start 0 with 100 values covers
    // 0..99.
    return Carries(reg::DosTime) && Carries(reg::DosDate) && Carries(reg::ReadCounter);
}

}  // namespace zelvo
