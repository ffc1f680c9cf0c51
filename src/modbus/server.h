#pragma once
// A Modbus server (slave) on a connection: it answers requests to its address.

#include <cstdint>

namespace rezidiz {

class TModbusServer {
public:
    static constexpr uint8_t MinAddress = 1;
    static constexpr uint8_t MaxAddress = 247;

    TModbusServer();
    virtual ~TModbusServer();

    TModbusServer(const TModbusServer&) = delete;
    TModbusServer& operator=(const TModbusServer&) = delete;

    // The address this server answers to and writes into its replies (1..247).
    uint8_t Address() const { return FAddress; }
    void SetAddress(uint8_t Value);

protected:
    uint8_t FAddress = 1;
};

}  // namespace rezidiz
