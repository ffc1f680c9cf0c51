#pragma once
// Our server, plain TModbusServer with a small map behind its events, served
// on a pseudo-terminal for independent clients (libmodbus, mbpoll) to open.
// The clients block while they wait for a reply, so they run on a thread of
// their own while the test's main thread serves the line.

#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/main_thread_dispatcher.h"
#include "modbus/server.h"
#include "sim/pseudo_terminal.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace interop {

using namespace std::chrono_literals;

// Holding registers, input registers, coils and discrete inputs 0..199 may be
// read; holding registers and coils 0..199 written. Everything else is an
// illegal data address.
class TMappedServer : public ::testing::Test {
protected:
    static constexpr uint8_t ServerAddress = 7;
    static constexpr uint16_t MapSize = 200;

    void SetUp() override
    {
        using namespace rezidiz;
        for (uint16_t i = 0; i < MapSize; ++i) {
            Holding[i] = static_cast<uint16_t>(0x1000 + i);
            Input[i] = static_cast<uint16_t>(0x2000 + i);
            Coils[i] = i % 3 == 0;
            DiscreteInputs[i] = i % 2 == 1;
        }
        const auto InMap = [](uint16_t Addr) { return Addr < MapSize; };
        Server.OnAcceptCommand = [](TModbusServer*, uint8_t, bool& Accept) { Accept = true; };
        Server.OnCanReadCoil = [InMap](TModbusServer*, uint16_t A, bool& Allow) { Allow = InMap(A); };
        Server.OnCanReadDiscreteInput = [InMap](TModbusServer*, uint16_t A, bool& Allow) { Allow = InMap(A); };
        Server.OnCanReadHoldingRegister = [InMap](TModbusServer*, uint16_t A, bool& Allow) { Allow = InMap(A); };
        Server.OnCanReadInputRegister = [InMap](TModbusServer*, uint16_t A, bool& Allow) { Allow = InMap(A); };
        Server.OnCanWriteCoil = [InMap](TModbusServer*, uint16_t A, bool, TItemWriteStatus& S) {
            S = InMap(A) ? iwsAllowWrite : iwsIllegalAddress;
        };
        Server.OnCanWriteHoldingRegister = [InMap](TModbusServer*, uint16_t A, uint16_t, TItemWriteStatus& S) {
            S = InMap(A) ? iwsAllowWrite : iwsIllegalAddress;
        };
        Server.OnGetCoilValue = [this](TModbusServer*, uint16_t A, bool& V) { V = Coils[A]; };
        Server.OnGetDiscreteInputValue = [this](TModbusServer*, uint16_t A, bool& V) { V = DiscreteInputs[A]; };
        Server.OnGetHoldingRegisterValue = [this](TModbusServer*, uint16_t A, uint16_t& V) { V = Holding[A]; };
        Server.OnGetInputRegisterValue = [this](TModbusServer*, uint16_t A, uint16_t& V) { V = Input[A]; };
        Server.OnSetCoilValue = [this](TModbusServer*, uint16_t A, bool V) { Coils[A] = V; };
        Server.OnSetHoldingRegisterValue = [this](TModbusServer*, uint16_t A, uint16_t V) { Holding[A] = V; };

        Server.SetAddress(ServerAddress);
        Server.SetConnection(&Connection);
        Connection.SetConnectionMode(cmServer);
        // Requests end by their length, as the tool's simulator reads them.
        Connection.SetEarlyFrameEnd(true);
        Connection.SetHookExistingPort(true);
        Connection.OnGetHookedPortHandle = [this](TModbusConnection*, int& Handle) {
            Handle = Terminal.MasterHandle();
        };
        Connection.Open();
    }

    // Runs Work (a client that blocks) on a thread of its own and serves the
    // line meanwhile; returns what Work returns.
    template <typename F>
    auto Serve(F&& Work) -> decltype(Work())
    {
        std::packaged_task<decltype(Work())()> Task(std::forward<F>(Work));
        auto Result = Task.get_future();
        // The result is ready before the main thread is woken to look at it.
        std::thread Client([&Task] {
            Task();
            rezidiz::TMainThreadDispatcher::Instance().Wake();
        });
        const bool Finished = rezidiz::RunUntil(
            [&] { return Result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20s);
        EXPECT_TRUE(Finished) << "the client did not finish";
        Client.join();
        return Result.get();
    }

    std::array<uint16_t, MapSize> Holding{};
    std::array<uint16_t, MapSize> Input{};
    std::array<bool, MapSize> Coils{};
    std::array<bool, MapSize> DiscreteInputs{};
    zelvo::TPseudoTerminal Terminal;
    rezidiz::TModbusConnection Connection;
    rezidiz::TModbusServer Server;
};

}  // namespace interop
