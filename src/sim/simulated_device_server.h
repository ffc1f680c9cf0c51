#pragma once
// TSimulatedDeviceServer: the Modbus server of the simulated gas monitor. It
// serves the device's register image as holding and input registers 0..99
// (each read of register 8 counts up the read counter) and the relay bits as
// coils 0..8; those are read-only. Holding registers 100..109 and coils
// 100..115 are a scratch area that clients may write and read back. Other
// addresses are refused with "illegal data address", other function codes
// with "illegal function". A fault, when set, is put into every n-th reply.

#include "modbus/server.h"
#include "sim/simulated_fault.h"
#include "sim/simulated_register_image.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace zelvo {

class TSimulatedDeviceServer : public rezidiz::TModbusServer {
public:
    static constexpr uint16_t ScratchRegisterStart = 100;
    static constexpr uint16_t ScratchRegisterCount = 10;
    static constexpr uint16_t ScratchCoilStart = 100;
    static constexpr uint16_t ScratchCoilCount = 16;

    explicit TSimulatedDeviceServer(rezidiz::TComponent* AOwner = nullptr);

    void SetFault(const TSimulatedFault& Fault) { FFault = Fault; }
    // From After (counted from construction) on, the image no longer changes
    // and reads no longer count, while requests are still answered: a hung
    // measuring unit behind a working interface. Nothing: never.
    void SetFreezeAfter(std::optional<std::chrono::duration<double>> After) { FFreezeAfter = After; }
    const TSimulatedFault& Fault() const { return FFault; }
    // Called for a reply that gets the echo fault; the line must echo the
    // request before it. Main thread, while the worker waits.
    std::function<void()> OnArmEcho;

    // Refreshes the image, answers the request, then puts the fault in.
    void ProcessTransaction(rezidiz::TModbusTransaction& Transaction) override;

    const TSimulatedRegisterImage& Image() const { return FImage; }
    uint16_t ScratchRegister(uint16_t Index) const { return FScratchRegisters.at(Index); }
    bool ScratchCoil(uint16_t Index) const { return FScratchCoils.at(Index); }
    // Replies built so far (broadcasts get none), and how many got the fault.
    uint32_t ReplyCount() const { return FReplyCount; }
    uint32_t FaultCount() const { return FFaultCount; }

protected:
    bool DoAcceptCommand(uint8_t Command) override;
    bool DoCanReadCoil(uint16_t BitAddr) override;
    bool DoCanReadHoldingRegister(uint16_t RegAddr) override;
    bool DoCanReadInputRegister(uint16_t RegAddr) override;
    rezidiz::TItemWriteStatus DoCanWriteCoil(uint16_t BitAddr, bool BitValue) override;
    rezidiz::TItemWriteStatus DoCanWriteHoldingRegister(uint16_t RegAddr, uint16_t RegValue) override;
    bool DoGetCoilValue(uint16_t BitAddr) override;
    uint16_t DoGetHoldingRegisterValue(uint16_t RegAddr) override;
    uint16_t DoGetInputRegisterValue(uint16_t RegAddr) override;
    void DoSetCoilValue(uint16_t BitAddr, bool BitValue) override;
    void DoSetHoldingRegisterValue(uint16_t RegAddr, uint16_t RegValue) override;

private:
    static bool IsScratchRegister(uint16_t RegAddr);
    static bool IsScratchCoil(uint16_t BitAddr);
    uint16_t ImageRegister(uint16_t RegAddr);
    void InjectFault(rezidiz::TModbusTransaction& Transaction);

    TSimulatedRegisterImage FImage;
    std::chrono::steady_clock::time_point FStarted;
    std::array<uint16_t, ScratchRegisterCount> FScratchRegisters{};
    std::array<bool, ScratchCoilCount> FScratchCoils{};
    TSimulatedFault FFault;
    std::optional<std::chrono::duration<double>> FFreezeAfter;
    bool FFrozen = false;
    bool FUpdated = false;
    uint32_t FReplyCount = 0;
    uint32_t FFaultCount = 0;
};

}  // namespace zelvo
