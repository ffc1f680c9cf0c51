#pragma once
// A Modbus client (master) on a connection: it addresses one server.

#include <cstdint>

namespace rezidiz {

class TModbusClient {
public:
    TModbusClient();
    virtual ~TModbusClient();

    TModbusClient(const TModbusClient&) = delete;
    TModbusClient& operator=(const TModbusClient&) = delete;

    // The address written into every request; 0 is a broadcast.
    uint8_t ServerAddress() const { return FServerAddress; }
    void SetServerAddress(uint8_t Value);

protected:
    uint8_t FServerAddress = 1;
};

}  // namespace rezidiz
