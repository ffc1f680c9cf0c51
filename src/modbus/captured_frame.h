#pragma once
// TInspectCapturedFrameEventArgs: one frame heard on the line in monitor
// mode, on its way from the worker to OnInspectCapturedFrame on the main
// thread.

#include "modbus/types.h"

#include <cstdint>

namespace rezidiz {

class TInspectCapturedFrameEventArgs {
public:
    uint8_t CommandCode = 0;
    TFrameData CommandData;  // the bytes between the function code and the error check
    uint8_t ServerAddress = 0;
};

}  // namespace rezidiz
