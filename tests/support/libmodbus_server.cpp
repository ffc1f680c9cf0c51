/*
 * Runs a libmodbus RTU server on a serial device from a background thread. The constructor opens
 * the line, allocates a register map and starts Run. Run polls the line and an eventfd, lets
 * libmodbus receive and answer each frame, and counts the requests it has handled. The test thread
 * reads and writes the map through the accessors while Run answers, so both sides take FLock.
 * WaitHandled sleeps on a condition variable that Run signals after each reply. The destructor
 * signals the eventfd and joins the thread before it frees the context and map, because Run uses
 * both until it returns.
 */
#include "support/libmodbus_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TLibmodbusServer::TLibmodbusServer(const std::string& Path, int Address)
    : FStop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Checked before any libmodbus resource exists, so throwing here leaves nothing to free.
    if (!FStop.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    FContext = modbus_new_rtu(Path.c_str(), 9600, 'N', 8, 1);
    if (!FContext)
        throw std::runtime_error("libmodbus: no RTU context for " + Path);
    modbus_set_slave(FContext, Address);
    // libmodbus waits this long before some exception replies, to let the
    // line settle; keep it short so that tests stay fast.
    modbus_set_response_timeout(FContext, 0, 1000);
    // 0x10000 entries of each kind make every 16-bit address valid, so the accessors below index
    // the tables without a range check.
    FMap = modbus_mapping_new(0x10000, 0x10000, 0x10000, 0x10000);
    if (!FMap || modbus_connect(FContext) != 0) {
        // The libmodbus error text is taken first, before the cleanup calls can change errno.
        const std::string Reason = modbus_strerror(errno);
        if (FMap)
            modbus_mapping_free(FMap);
        modbus_free(FContext);
        throw std::runtime_error("libmodbus: cannot serve on " + Path + ": " + Reason);
    }
    // Started last, once the context and map are ready; a throw above leaves no thread to join.
    FThread = std::thread([this] { Run(); });
}

TLibmodbusServer::~TLibmodbusServer()
{
    const uint64_t One = 1;
    // Any non-zero count makes the eventfd readable, which wakes Run's poll.
    [[maybe_unused]] const ssize_t n = ::write(FStop.Get(), &One, sizeof One);
    FThread.join();
    modbus_close(FContext);
    modbus_free(FContext);
    modbus_mapping_free(FMap);
}

void TLibmodbusServer::Run()
{
    uint8_t Query[MODBUS_RTU_MAX_ADU_LENGTH];
    const int Line = modbus_get_socket(FContext);
    for (;;) {
        pollfd Fds[2] = {{Line, POLLIN, 0}, {FStop.Get(), POLLIN, 0}};
        if (::poll(Fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A stop request takes precedence over waiting input. A hung-up or failed line ends the
        // loop instead of making poll return at once forever.
        if (Fds[1].revents != 0 || (Fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            return;
        // The first byte is there; libmodbus reads the rest of the frame.
        const int Size = modbus_receive(FContext, Query);
        if (Size <= 0)
            continue;  // another server's frame, or a damaged one
        // The lock covers the reply because modbus_reply both reads and writes the map; for
        // example, a write request changes tab_registers.
        std::lock_guard Guard(FLock);
        modbus_reply(FContext, Query, Size, FMap);
        ++FHandled;
        FHandledChanged.notify_all();
    }
}

uint16_t TLibmodbusServer::HoldingRegister(uint16_t Address) const
{
    std::lock_guard Guard(FLock);
    return FMap->tab_registers[Address];
}

void TLibmodbusServer::SetHoldingRegister(uint16_t Address, uint16_t Value)
{
    std::lock_guard Guard(FLock);
    FMap->tab_registers[Address] = Value;
}

uint16_t TLibmodbusServer::InputRegister(uint16_t Address) const
{
    std::lock_guard Guard(FLock);
    return FMap->tab_input_registers[Address];
}

void TLibmodbusServer::SetInputRegister(uint16_t Address, uint16_t Value)
{
    std::lock_guard Guard(FLock);
    FMap->tab_input_registers[Address] = Value;
}

bool TLibmodbusServer::Coil(uint16_t Address) const
{
    std::lock_guard Guard(FLock);
    return FMap->tab_bits[Address] != 0;
}

void TLibmodbusServer::SetCoil(uint16_t Address, bool Value)
{
    std::lock_guard Guard(FLock);
    FMap->tab_bits[Address] = Value ? 1 : 0;
}

bool TLibmodbusServer::DiscreteInput(uint16_t Address) const
{
    std::lock_guard Guard(FLock);
    return FMap->tab_input_bits[Address] != 0;
}

void TLibmodbusServer::SetDiscreteInput(uint16_t Address, bool Value)
{
    std::lock_guard Guard(FLock);
    FMap->tab_input_bits[Address] = Value ? 1 : 0;
}

uint32_t TLibmodbusServer::Handled() const
{
    std::lock_guard Guard(FLock);
    return FHandled;
}

bool TLibmodbusServer::WaitHandled(uint32_t Count, std::chrono::milliseconds Within) const
{
    std::unique_lock Guard(FLock);
    // The predicate guards against spurious wakeups and returns true at once when FHandled has
    // already reached Count. False means Within passed first.
    return FHandledChanged.wait_for(Guard, Within, [&] { return FHandled >= Count; });
}

}  // namespace testsupport
