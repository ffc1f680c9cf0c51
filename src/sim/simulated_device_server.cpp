/*
 * Answers the simulated monitor's Modbus requests. Each transaction first refreshes the register
 * image from the time since construction, unless frozen, and then lets the base server answer
 * through the Do* hooks. It then counts the reply and may corrupt it with the configured fault.
 * Reads of the image go through ImageRegister, which advances the read counter while not frozen.
 * The freeze flag set at the start of ProcessTransaction is the same one ImageRegister checks, so
 * it must be computed before the base class reads any values. Scratch coils and registers live in
 * two arrays indexed from their start addresses.
 */
#include "sim/simulated_device_server.h"

#include "modbus/connection.h"
#include "modbus/function_codes.h"
#include "modbus/transaction.h"

#include <algorithm>

namespace zelvo {

TSimulatedDeviceServer::TSimulatedDeviceServer(rezidiz::TComponent* AOwner)
    : TModbusServer(AOwner), FStarted(std::chrono::steady_clock::now())
{
}

void TSimulatedDeviceServer::ProcessTransaction(rezidiz::TModbusTransaction& Transaction)
{
    const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - FStarted;
    // Recomputed on every transaction, and false whenever no freeze time is set. Example: with a
    // freeze time of 60 s, a request at 59.9 s still refreshes the image, and one at 60.0 s no
    // longer does.
    FFrozen = FFreezeAfter && Elapsed >= *FFreezeAfter;
    // A frozen device still has the data set it made last.
    if (!FFrozen || !FUpdated)
        FImage.Update(SystemClockToDateTime(std::chrono::system_clock::now()), Elapsed.count());
    // The first transaction refreshes the image even when already frozen. With a freeze time of 0,
    // the stored data set therefore carries the time of the first request, not the constructor's
    // zero stamp.
    FUpdated = true;
    TModbusServer::ProcessTransaction(Transaction);

    // Broadcasts and requests that produced no reply are neither counted nor faulted, so Every
    // counts real replies only.
    if (Transaction.Info.Address == 0 || Transaction.ReplyBuffer().Size() == 0)
        return;
    ++FReplyCount;
    // An Every of 0 is treated as 1. Example: with Every 3, replies 3, 6, 9 … get the fault.
    if (FFault.Kind != sfNone && FReplyCount % std::max<uint32_t>(FFault.Every, 1) == 0) {
        ++FFaultCount;
        InjectFault(Transaction);
    }
}

void TSimulatedDeviceServer::InjectFault(rezidiz::TModbusTransaction& Transaction)
{
    rezidiz::TModbusBuffer& Reply = Transaction.ReplyBuffer();
    uint8_t* Frame = Reply.StartPtr();
    switch (FFault.Kind) {
    case sfNone:
        break;
    case sfSilent:
        Reply.SetSize(0);
        break;
    case sfBadCrc:
        // XOR with 0xFF changes the last byte whatever its value.
        Frame[Reply.Size() - 1] ^= 0xFF;
        break;
    case sfWrongAddress:
        // Uses the next address up, wrapping from MaxAddress to MinAddress, so the reply never
        // carries the server's own address. Example: 3 gives 4.
        Frame[0] = FAddress == MaxAddress ? MinAddress : static_cast<uint8_t>(FAddress + 1);
        // The old error check is cut off and a new one is computed over the changed address. The
        // frame stays well-formed and only the sender is wrong.
        Reply.SetSize(Reply.Size() - FConnection->ErrorCheckSize());
        Reply.SetPosition(Reply.Size());
        FConnection->EmitErrorCheck(Reply);
        break;
    case sfException:
        // The exception reply answers the request's own function code.
        BuildExceptionReply(Reply, FConnection->GetCommand(Transaction.QueryBuffer()), FFault.ExceptionCode);
        break;
    case sfEcho:
        // The reply bytes are left as built; only the line is armed to send the request back
        // first.
        if (OnArmEcho)
            OnArmEcho();
        break;
    case sfTruncate: {
        // Half the frame; shorter still in the rare case that the cut happens
        // to end in a valid error check.
        int32_t Size = std::max(1, Reply.Size() / 2);
        Reply.SetSize(Size);
        // Example: a 9-byte reply is cut to 4 bytes, and shortened byte by byte while the
        // remainder still verifies, never below 1 byte.
        while (Size > 1 && FConnection->VerifyErrorCheck(Reply))
            Reply.SetSize(--Size);
        break;
    }
    }
}

bool TSimulatedDeviceServer::IsScratchRegister(uint16_t RegAddr)
{
    return RegAddr >= ScratchRegisterStart && RegAddr < ScratchRegisterStart + ScratchRegisterCount;
}

bool TSimulatedDeviceServer::IsScratchCoil(uint16_t BitAddr)
{
    return BitAddr >= ScratchCoilStart && BitAddr < ScratchCoilStart + ScratchCoilCount;
}

uint16_t TSimulatedDeviceServer::ImageRegister(uint16_t RegAddr)
{
    // Holding and input reads both pass through here, so reading the counter by either function
    // advances it. While frozen, the stored value is returned unchanged.
    return RegAddr == reg::ReadCounter && !FFrozen ? FImage.CountRead() : FImage.Register(RegAddr);
}

bool TSimulatedDeviceServer::DoAcceptCommand(uint8_t Command)
{
    switch (Command) {
    case rezidiz::fnReadCoils:
    case rezidiz::fnReadHoldingRegisters:
    case rezidiz::fnReadInputRegisters:
    case rezidiz::fnWriteSingleCoil:
    case rezidiz::fnWriteSingleRegister:
    case rezidiz::fnWriteMultipleCoils:
    case rezidiz::fnWriteMultipleRegisters:
        return true;
    default:
        return false;
    }
}

bool TSimulatedDeviceServer::DoCanReadCoil(uint16_t BitAddr)
{
    // Coils below RelayCount come from the image's relay bits and are read-only; the scratch coils
    // can be read and written.
    return BitAddr < RelayCount || IsScratchCoil(BitAddr);
}

bool TSimulatedDeviceServer::DoCanReadHoldingRegister(uint16_t RegAddr)
{
    return RegAddr < SensorRegisterCount || IsScratchRegister(RegAddr);
}

bool TSimulatedDeviceServer::DoCanReadInputRegister(uint16_t RegAddr)
{
    // Input registers have no scratch area, unlike holding registers.
    return RegAddr < SensorRegisterCount;
}

rezidiz::TItemWriteStatus TSimulatedDeviceServer::DoCanWriteCoil(uint16_t BitAddr, bool)
{
    // Only scratch coils are writable; every image address answers with illegal data address.
    return IsScratchCoil(BitAddr) ? rezidiz::iwsAllowWrite : rezidiz::iwsIllegalAddress;
}

rezidiz::TItemWriteStatus TSimulatedDeviceServer::DoCanWriteHoldingRegister(uint16_t RegAddr, uint16_t)
{
    return IsScratchRegister(RegAddr) ? rezidiz::iwsAllowWrite : rezidiz::iwsIllegalAddress;
}

bool TSimulatedDeviceServer::DoGetCoilValue(uint16_t BitAddr)
{
    return IsScratchCoil(BitAddr) ? FScratchCoils[BitAddr - ScratchCoilStart] : FImage.RelayBit(BitAddr);
}

uint16_t TSimulatedDeviceServer::DoGetHoldingRegisterValue(uint16_t RegAddr)
{
    return IsScratchRegister(RegAddr) ? FScratchRegisters[RegAddr - ScratchRegisterStart] : ImageRegister(RegAddr);
}

uint16_t TSimulatedDeviceServer::DoGetInputRegisterValue(uint16_t RegAddr)
{
    return ImageRegister(RegAddr);
}

void TSimulatedDeviceServer::DoSetCoilValue(uint16_t BitAddr, bool BitValue)
{
    // Indexes the array directly, so it relies on DoCanWriteCoil having admitted the address.
    FScratchCoils[BitAddr - ScratchCoilStart] = BitValue;
}

void TSimulatedDeviceServer::DoSetHoldingRegisterValue(uint16_t RegAddr, uint16_t RegValue)
{
    // Like DoSetCoilValue, this is only in range for addresses DoCanWriteHoldingRegister admitted.
    FScratchRegisters[RegAddr - ScratchRegisterStart] = RegValue;
}

}  // namespace zelvo
