#pragma once
// A serial Modbus connection: its line settings, frame codec and state.

#include <cstdint>

namespace rezidiz {

class TModbusConnection {
public:
    TModbusConnection();
    virtual ~TModbusConnection();

    TModbusConnection(const TModbusConnection&) = delete;
    TModbusConnection& operator=(const TModbusConnection&) = delete;

    bool Active() const { return FActive; }

protected:
    bool FActive = false;
};

}  // namespace rezidiz
