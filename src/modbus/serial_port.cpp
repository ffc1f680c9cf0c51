/*
 * Gives ports without frame-aware reading a default ReadFrame that reads under the timeouts, then
 * judges the whole burst as one frame.
 */
#include "modbus/serial_port.h"

namespace rezidiz {

int32_t TSerialPortDevice::ReadFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule)
{
    Rule.EndedAsFrame = false;
    const int32_t count = Read(Buffer, Capacity);
    if (Rule.FrameEnd && count > 0) {
        const TFrameVerdict verdict = Rule.FrameEnd->Judge(Buffer, count);
        // Only a complete verdict covering exactly the bytes read counts; a whole frame followed
        // by extra bytes leaves EndedAsFrame false.
        if (verdict.State == TFrameVerdict::fvComplete && verdict.Count == count) {
            Rule.EndedAsFrame = true;
            Rule.Kind = verdict.Kind;
        }
    }
    return count;
}

}  // namespace rezidiz
