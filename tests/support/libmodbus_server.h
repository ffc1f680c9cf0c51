#pragma once
// TLibmodbusServer: an independent Modbus RTU server for interoperability
// tests. libmodbus serves requests on a device path (one end of a TPtyRelay)
// from its own thread, with a full map of 65536 coils, discrete inputs,
// holding and input registers that the test sets up and inspects. libmodbus
// answers function codes 1-6, 15-17, 22 and 23; any other code gets exception
// 1 (illegal function). Broadcasts (address 0) are carried out unanswered.

#include <modbus/modbus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "modbus/unique_fd.h"

namespace testsupport {

class TLibmodbusServer {
public:
    // Serves as server Address on Path at 9600 baud, 8N1 (a pseudo-terminal
    // ignores the rate). Raises std::runtime_error when libmodbus cannot open
    // Path.
    TLibmodbusServer(const std::string& Path, int Address);
    ~TLibmodbusServer();

    TLibmodbusServer(const TLibmodbusServer&) = delete;
    TLibmodbusServer& operator=(const TLibmodbusServer&) = delete;

    uint16_t HoldingRegister(uint16_t Address) const;
    void SetHoldingRegister(uint16_t Address, uint16_t Value);
    uint16_t InputRegister(uint16_t Address) const;
    void SetInputRegister(uint16_t Address, uint16_t Value);
    bool Coil(uint16_t Address) const;
    void SetCoil(uint16_t Address, bool Value);
    bool DiscreteInput(uint16_t Address) const;
    void SetDiscreteInput(uint16_t Address, bool Value);

    // Requests for this server or broadcast that it has handled (answered or
    // not) so far, and a wait for the count to reach Count.
    uint32_t Handled() const;
    bool WaitHandled(uint32_t Count, std::chrono::milliseconds Within) const;

private:
    void Run();

    modbus_t* FContext = nullptr;
    modbus_mapping_t* FMap = nullptr;
    rezidiz::TUniqueFd FStop;  // eventfd that ends the thread
    mutable std::mutex FLock;  // guards FMap and FHandled
    mutable std::condition_variable FHandledChanged;
    uint32_t FHandled = 0;
    std::thread FThread;
};

}  // namespace testsupport
