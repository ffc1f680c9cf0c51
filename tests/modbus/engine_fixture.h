#pragma once
// Fixtures of the connection and engine tests: a connection on a
// pseudo-terminal pair with the test playing the far end on the master, or
// on a scripted port; a client that records what is delivered to it; and
// helpers to build frames and read them off the line.

#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/event_loop.h"
#include "modbus/transaction.h"

#include "modbus/frame_hex.h"
#include "support/pty_pair.h"
#include "support/scripted_port.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rezidiz::test {

using namespace std::chrono_literals;

// Lets the connection own a port while the test keeps the scripted one.
class TPortProxy : public TSerialPortDevice {
public:
    explicit TPortProxy(testsupport::TScriptedPort& APort) : FPort(APort) {}
    std::error_code Configure(const TSerialLineSettings& Settings) override { return FPort.Configure(Settings); }
    std::error_code SetTimeouts(const TSerialTimeouts& Timeouts) override { return FPort.SetTimeouts(Timeouts); }
    int32_t Read(uint8_t* Buffer, int32_t Capacity) override { return FPort.Read(Buffer, Capacity); }
    int32_t Write(const uint8_t* Data, int32_t Size) override { return FPort.Write(Data, Size); }
    void Purge(bool Input, bool Output) override { FPort.Purge(Input, Output); }
    void Drain() override { FPort.Drain(); }
    void SetDTR(bool Value) override { FPort.SetDTR(Value); }
    void SetRTS(bool Value) override { FPort.SetRTS(Value); }
    void Cancel() override { FPort.Cancel(); }

private:
    testsupport::TScriptedPort& FPort;
};

// A client that keeps what the connection delivers to it instead of
// interpreting it.
class TRecordingClient : public TModbusClient {
public:
    using TModbusClient::TModbusClient;

    void DoneTransaction(TModbusTransaction& Transaction) override
    {
        Infos.push_back(Transaction.Info);
        Replies.push_back(ToHex(Transaction.ReplyBuffer()));
    }

    std::vector<TTransactionInfo> Infos;
    std::vector<std::string> Replies;  // the reply frame as decoded
};

// Address and PDU in hexadecimal, with the RTU CRC appended.
inline TFrameData RtuFrame(std::string_view Text)
{
    const TFrameData bytes = Hex(Text);
    TModbusBuffer buffer(256);
    Fill(buffer, bytes);
    buffer.PutWordLoHi(buffer.CRC16());
    return TFrameData(buffer.StartPtr(), buffer.StartPtr() + buffer.Size());
}

inline TFrameData Joined(const TFrameData& A, const TFrameData& B)
{
    TFrameData all = A;
    all.insert(all.end(), B.begin(), B.end());
    return all;
}

// A transaction with a request to Address: the PDU in hexadecimal, framed
// by the connection.
inline std::unique_ptr<TModbusTransaction> NewRequest(const TModbusConnection& Connection, uint8_t Address,
                                                      std::string_view Pdu, bool Custom = false,
                                                      bool Promiscuous = false)
{
    auto T = std::make_unique<TModbusTransaction>(static_cast<uint32_t>(Connection.MaxFrameSize()));
    T->Info.Address = Address;
    T->Custom = Custom;
    T->Promiscuous = Promiscuous;
    TModbusBuffer& query = T->QueryBuffer();
    query.PutByte(Address);
    const TFrameData pdu = Hex(Pdu);
    query.PutBlock(pdu.data(), static_cast<int32_t>(pdu.size()));
    Connection.EmitErrorCheck(query);
    return T;
}

// The next burst on Fd: waits up to Within for its first byte, then reads
// until the line has been quiet for Gap.
inline TFrameData ReadBurst(int Fd, std::chrono::milliseconds Within, std::chrono::milliseconds Gap = 15ms)
{
    TFrameData bytes;
    pollfd fd{Fd, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(Within.count())) != 1 || !(fd.revents & POLLIN))
        return bytes;
    uint8_t chunk[512];
    for (;;) {
        const ssize_t n = ::read(Fd, chunk, sizeof chunk);
        if (n > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fd.revents = 0;
        if (::poll(&fd, 1, static_cast<int>(Gap.count())) != 1 || !(fd.revents & POLLIN))
            return bytes;
    }
}

// Delivers what arrives and polls Done, for conditions that the worker
// changes without posting anything that would wake the event loop.
inline bool PollUntil(const std::function<bool()>& Done, std::chrono::milliseconds Within = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + Within;
    for (;;) {
        ProcessMessages();
        if (Done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

// What the connection's main-thread events show.
struct TConnectionLog {
    std::vector<std::string> Sent;      // OnFrameSend, in hexadecimal
    std::vector<std::string> Received;  // OnFrameReceive
    std::vector<std::string> Fatal;     // OnFatalThreadException
    int Discards = 0;                   // OnInvalidFrameDiscard
    int Closed = 0;                     // OnAfterClose

    void Attach(TModbusConnection& Connection)
    {
        Connection.OnFrameSend = [this](TModbusConnection*, const TFrameData& Data) { Sent.push_back(ToHex(Data)); };
        Connection.OnFrameReceive = [this](TModbusConnection*, const TFrameData& Data) {
            Received.push_back(ToHex(Data));
        };
        Connection.OnFatalThreadException = [this](TModbusConnection*, const std::exception& E) {
            Fatal.push_back(E.what());
        };
        Connection.OnInvalidFrameDiscard = [this](TModbusConnection*) { ++Discards; };
        Connection.OnAfterClose = [this](TModbusConnection*) { ++Closed; };
    }
};

// A connection on a pseudo-terminal in RTU without parity, a recording
// client for address 1 on it; the test is the device on the master side.
struct TPtyLine {
    explicit TPtyLine(TConnectionMode Mode = cmClient)
    {
        Connection.SetPort(Pty.SlavePath());
        Connection.SetParity(psNone);
        Connection.SetConnectionMode(Mode);
        // Short enough to keep lost exchanges quick, with margin for the pty.
        Connection.SetMinimumSilentInterval(20);
        Connection.SetReceiveTimeout(300);
        Connection.SetTurnaroundDelay(10);
        Client.SetConnection(&Connection);
        Log.Attach(Connection);
    }

    ~TPtyLine()
    {
        Connection.Close();
        ProcessMessages();
    }

    void Enqueue(uint8_t Address, std::string_view Pdu, bool Custom = false, bool Promiscuous = false)
    {
        Connection.EnqueueTransaction(NewRequest(Connection, Address, Pdu, Custom, Promiscuous), &Client);
    }

    // The next frame the connection writes, in hexadecimal; empty when none
    // comes within Within.
    std::string NextFrame(std::chrono::milliseconds Within = 2000ms) const
    {
        return ToHex(ReadBurst(Pty.Master(), Within));
    }

    bool WaitForDeliveries(size_t Count, std::chrono::milliseconds Within = 5000ms)
    {
        return RunUntil([&] { return Client.Infos.size() >= Count; }, Within);
    }

    testsupport::TPtyPair Pty;
    TModbusConnection Connection;
    TRecordingClient Client;
    TConnectionLog Log;
};

// A connection on a scripted port, with a recording client for address 1.
struct TScriptedLine {
    TScriptedLine()
    {
        Connection.SetPortFactory([this](TModbusConnection&) {
            ++Opened;
            return std::make_unique<TPortProxy>(Port);
        });
        Connection.SetReceiveTimeout(100);
        Connection.SetTurnaroundDelay(0);
        Client.SetConnection(&Connection);
        Log.Attach(Connection);
    }

    ~TScriptedLine()
    {
        Connection.Close();
        ProcessMessages();
    }

    void Enqueue(uint8_t Address, std::string_view Pdu)
    {
        Connection.EnqueueTransaction(NewRequest(Connection, Address, Pdu), &Client);
    }

    bool WaitForDeliveries(size_t Count, std::chrono::milliseconds Within = 5000ms)
    {
        return RunUntil([&] { return Client.Infos.size() >= Count; }, Within);
    }

    testsupport::TScriptedPort Port;
    int Opened = 0;
    TModbusConnection Connection;
    TRecordingClient Client;
    TConnectionLog Log;
};

}  // namespace rezidiz::test
