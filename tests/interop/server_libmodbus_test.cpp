// Our server against an independent client: libmodbus reading and writing
// over a pseudo-terminal, values checked on both sides.

#include "server_fixture.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace interop {
namespace {

// A libmodbus RTU client on Path, talking to server Address.
class TLibmodbusClient {
public:
    // Opens an RTU context at 9600 baud, no parity, 8 data bits and 1 stop bit, and throws if
    // creating it, setting the server address or connecting fails. The null check comes first, so
    // no call is made on a missing context.
    TLibmodbusClient(const std::string& Path, int Address) : FContext(modbus_new_rtu(Path.c_str(), 9600, 'N', 8, 1))
    {
        if (!FContext || modbus_set_slave(FContext, Address) != 0 || modbus_connect(FContext) != 0)
            throw std::runtime_error("libmodbus cannot use " + Path);
        // One second to answer, so a request the server ignores fails with a timeout instead of
        // holding up the test.
        modbus_set_response_timeout(FContext, 1, 0);
    }
    ~TLibmodbusClient()
    {
        // The connection is closed before the context that holds it is freed.
        modbus_close(FContext);
        modbus_free(FContext);
    }
    // Gives the raw context for libmodbus calls; the client keeps ownership.
    modbus_t* operator*() const { return FContext; }

private:
    modbus_t* FContext;
};

// What a libmodbus call returned, and errno when it failed.
struct TCall {
    int Result = 0;
    int Error = 0;
};

// Clears errno before the request, so Error holds only what this call set. Error is reported only
// for a negative Result, which is libmodbus's failure value.
template <typename F>
TCall Call(F&& Request)
{
    errno = 0;
    const int Result = Request();
    return {Result, Result < 0 ? errno : 0};
}

class ServerAgainstLibmodbus : public TMappedServer {
protected:
    // Members are built after the base fixture, so Terminal and ServerAddress already exist when
    // the client connects.
    TLibmodbusClient Client{Terminal.SlavePath(), ServerAddress};
};

TEST_F(ServerAgainstLibmodbus, ReadsRegistersAndBits)
{
    // 125 holding registers is the most that one Modbus read may ask for.
    std::vector<uint16_t> holding(125), input(3);
    std::vector<uint8_t> coils(10), discrete(9);
    // The requests run inside Serve and their results come back out of it; the buffers are checked
    // only afterwards.
    const auto calls = Serve([&] {
        return std::vector<TCall>{
            Call([&] { return modbus_read_registers(*Client, 75, 125, holding.data()); }),
            Call([&] { return modbus_read_input_registers(*Client, 197, 3, input.data()); }),
            Call([&] { return modbus_read_bits(*Client, 0, 10, coils.data()); }),
            Call([&] { return modbus_read_input_bits(*Client, 3, 9, discrete.data()); }),
        };
    });
    // On success each Result is the count of items read or written.
    EXPECT_EQ(calls[0].Result, 125);
    EXPECT_EQ(calls[1].Result, 3);
    EXPECT_EQ(calls[2].Result, 10);
    EXPECT_EQ(calls[3].Result, 9);
    // Holding register n holds 0x1000 + n, so address 75 gives 0x104B.
    for (uint16_t i = 0; i < 125; ++i)
        EXPECT_EQ(holding[i], 0x1000 + 75 + i) << i;
    // Input registers follow 0x2000 + n, so 197 gives 0x20C5; the read ends at 199, the last
    // register.
    EXPECT_EQ(input, (std::vector<uint16_t>{0x20C5, 0x20C6, 0x20C7}));
    // Coils read from 0 are set at every third address (0, 3, 6, 9); discrete inputs read from 3
    // are set at the odd addresses 3 to 11.
    EXPECT_EQ(coils, (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(discrete, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST_F(ServerAgainstLibmodbus, WritesRegistersAndCoils)
{
    const std::vector<uint16_t> values{0xAAAA, 0x5555, 0x0001};
    const std::vector<uint8_t> bits{1, 1, 0, 1, 0, 0, 0, 1, 1};
    const auto calls = Serve([&] {
        return std::vector<TCall>{
            Call([&] { return modbus_write_register(*Client, 3, 0xBEEF); }),
            Call([&] { return modbus_write_registers(*Client, 10, 3, values.data()); }),
            Call([&] { return modbus_write_bit(*Client, 1, 1); }),
            Call([&] { return modbus_write_bits(*Client, 20, 9, bits.data()); }),
        };
    });
    EXPECT_EQ(calls[0].Result, 1);
    EXPECT_EQ(calls[1].Result, 3);
    EXPECT_EQ(calls[2].Result, 1);
    EXPECT_EQ(calls[3].Result, 9);
    // The writes are checked on the server side, in the fixture's own tables.
    EXPECT_EQ(Holding[3], 0xBEEF);
    EXPECT_EQ(Holding[10], 0xAAAA);
    EXPECT_EQ(Holding[11], 0x5555);
    EXPECT_EQ(Holding[12], 0x0001);
    EXPECT_TRUE(Coils[1]);
    // Nine bits span two bytes of the request, so the ninth coil checks the second byte.
    for (uint16_t i = 0; i < 9; ++i)
        EXPECT_EQ(Coils[20 + i], bits[i] != 0) << i;
}

TEST_F(ServerAgainstLibmodbus, RefusalsArriveAsModbusExceptions)
{
    uint16_t value = 0;
    const auto calls = Serve([&] {
        return std::vector<TCall>{
            Call([&] { return modbus_read_registers(*Client, 199, 2, &value); }),
            Call([&] { return modbus_write_register(*Client, 200, 1); }),
            Call([&] { return modbus_mask_write_register(*Client, 1, 0xFF00, 0x0012); }),
            Call([&] { return modbus_report_slave_id(*Client, 1, reinterpret_cast<uint8_t*>(&value)); }),
        };
    });
    // Reading 199 and 200, and writing 200, go past the last register and come back as illegal
    // data address. Mask write and report server ID come back as illegal function.
    EXPECT_EQ(calls[0].Error, EMBXILADD);
    EXPECT_EQ(calls[1].Error, EMBXILADD);
    EXPECT_EQ(calls[2].Error, EMBXILFUN);
    EXPECT_EQ(calls[3].Error, EMBXILFUN);
}

TEST_F(ServerAgainstLibmodbus, ABroadcastWriteIsCarriedOutAndTheLineStaysUsable)
{
    const auto calls = Serve([&] {
        // This libmodbus waits for a reply even to a broadcast: it gets none
        // and gives up after its response timeout, which is what shows that
        // nothing was sent.
        modbus_set_slave(*Client, MODBUS_BROADCAST_ADDRESS);
        // A shorter timeout keeps the wait for the reply that never comes to 0.3 s.
        modbus_set_response_timeout(*Client, 0, 300000);
        const TCall broadcast = Call([&] { return modbus_write_register(*Client, 50, 0x4242); });
        // Back to the server's own address before reading back what the broadcast wrote.
        modbus_set_slave(*Client, ServerAddress);
        uint16_t value = 0;
        const TCall read = Call([&] { return modbus_read_registers(*Client, 50, 1, &value); });
        // value is local to the lambda, so it leaves Serve as the Result of a third TCall.
        return std::vector<TCall>{broadcast, read, {value, 0}};
    });
    // The timeout shows that no reply came. The readback over the line and the server's table show
    // that the write was carried out.
    EXPECT_EQ(calls[0].Error, ETIMEDOUT);
    EXPECT_EQ(calls[1].Result, 1);
    EXPECT_EQ(calls[2].Result, 0x4242);
    EXPECT_EQ(Holding[50], 0x4242);
}

}  // namespace
}  // namespace interop
