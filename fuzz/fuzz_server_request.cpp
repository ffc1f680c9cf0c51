// The server's processing of any request that arrives with a valid error
// check, in both framings, with every item readable and writable. The reply
// must carry a valid error check, the request's address and either its
// function code or that code with bit 7 set and one exception code.

#include "fuzz_input.h"
#include "open_connection.h"

#include "modbus/server.h"
#include "modbus/transaction.h"

#include <cstdlib>

namespace {

using namespace rezidiz;

struct TServerLine {
    explicit TServerLine(TTransmissionMode Mode) : Line(Mode)
    {
        Server.SetAddress(1);
        Server.SetConnection(&Line.Connection);
        // Odd items refuse, so that refusals are fuzzed as well as values.
        Server.OnAcceptCommand = [](TModbusServer*, uint8_t Command, bool& Accept) { Accept = Command != 0x2B; };
        Server.OnCanReadCoil = [](TModbusServer*, uint16_t Addr, bool& Allow) { Allow = Addr != 0xFFFF; };
        Server.OnCanReadDiscreteInput = [](TModbusServer*, uint16_t Addr, bool& Allow) { Allow = Addr != 0xFFFF; };
        Server.OnCanReadHoldingRegister = [](TModbusServer*, uint16_t Addr, bool& Allow) { Allow = Addr != 0xFFFF; };
        Server.OnCanReadInputRegister = [](TModbusServer*, uint16_t Addr, bool& Allow) { Allow = Addr != 0xFFFF; };
        Server.OnCanWriteCoil = [](TModbusServer*, uint16_t Addr, bool, TItemWriteStatus& Status) {
            Status = Addr == 0xFFFF ? iwsIllegalAddress : iwsAllowWrite;
        };
        Server.OnCanWriteHoldingRegister = [](TModbusServer*, uint16_t Addr, uint16_t, TItemWriteStatus& Status) {
            Status = Addr == 0xFFFF ? iwsIllegalValue : iwsAllowWrite;
        };
        Server.OnGetCoilValue = [](TModbusServer*, uint16_t Addr, bool& Value) { Value = Addr % 2; };
        Server.OnGetDiscreteInputValue = [](TModbusServer*, uint16_t Addr, bool& Value) { Value = Addr % 3 == 0; };
        Server.OnGetHoldingRegisterValue = [](TModbusServer*, uint16_t Addr, uint16_t& Value) { Value = Addr ^ 0x5A5A; };
        Server.OnGetInputRegisterValue = [](TModbusServer*, uint16_t Addr, uint16_t& Value) { Value = Addr; };
        Server.OnSetCoilValue = [](TModbusServer*, uint16_t, bool) {};
        Server.OnSetHoldingRegisterValue = [](TModbusServer*, uint16_t, uint16_t) {};
    }

    fuzzing::TOpenConnection Line;
    TModbusServer Server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static TServerLine Rtu(tmRTU);
    static TServerLine Ascii(tmASCII);
    fuzzing::TFuzzInput Input(Data, Size);
    TServerLine& Line = Input.Byte() & 1 ? Ascii : Rtu;
    TModbusConnection& Connection = Line.Line.Connection;

    // Address 1 or a broadcast, then the PDU; at least a function code, at
    // most what a frame holds.
    TFrameData Request = Input.Rest();
    if (Request.size() < 2)
        return 0;
    Request[0] = Request[0] & 1;
    if (Request.size() > size_t(Connection.MaxFrameSize() - Connection.ErrorCheckSize()))
        Request.resize(size_t(Connection.MaxFrameSize() - Connection.ErrorCheckSize()));
    const TFrameData Framed = Line.Line.Framed(Request);

    TModbusTransaction Transaction(static_cast<uint32_t>(Connection.MaxFrameSize()));
    TModbusBuffer& Query = Transaction.QueryBuffer();
    Query.SetSize(0);
    Query.PutBlock(Framed.data(), static_cast<int32_t>(Framed.size()));
    Transaction.Info.Address = Request[0];
    Transaction.ReplyBuffer().SetSize(0);
    Line.Server.ProcessTransaction(Transaction);

    TModbusBuffer& Reply = Transaction.ReplyBuffer();
    // The loop sends nothing for a broadcast, whatever the server built.
    if (Request[0] == 0 || Reply.Size() == 0)
        return 0;
    if (!Connection.VerifyErrorCheck(Reply) || Connection.GetFrameAddress(Reply) != 1)
        std::abort();
    const uint8_t Command = Connection.GetCommand(Reply);
    if (Command == (Request[1] | 0x80)) {
        if (Reply.Size() != Connection.MinReplySize())
            std::abort();
    } else if (Command != Request[1]) {
        std::abort();
    }
    return 0;
}
