// What the connection does for its worker: the queue operations, the steps on
// the line, handing requests to the servers, and delivering on the main
// thread what the worker has posted.

#include "modbus/captured_frame.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/exception_handler.h"
#include "modbus/server.h"
#include "modbus/transaction.h"
#include "modbus/transaction_thread_p.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace rezidiz {

void TModbusConnection::EnqueueTransaction(std::unique_ptr<TModbusTransaction> Transaction,
                                           TModbusClient* AOriginator)
{
    CheckActive();
    if (!FThread)
        RaiseError(msg::MustBeActive);
    if (!Transaction)
        return;
    Transaction->Originator = AOriginator;
    FThread->Enqueue(std::move(Transaction));
}

uint32_t TModbusConnection::CountPendingTransactions(const TModbusClient* Client) const
{
    if (!FActive || LoadingOrDesigning() || !FThread)
        return 0;
    return FThread->CountPendingTransactions(Client);
}

void TModbusConnection::DiscardPendingTransactions(TModbusClient* Client)
{
    if (!FActive || LoadingOrDesigning() || FConnectionMode != cmClient || !FThread)
        return;
    FThread->DiscardPendingTransactions(Client);
}

int32_t TModbusConnection::SendFrame(const uint8_t* Data, int32_t Size)
{
    DoBeforeFrameSendAsync();
    const bool ToggleRTS = FFlowControl == fcRtsToggle;
    if (ToggleRTS)
        FDevice->SetRTS(true);
    const int32_t Written = FDevice->Write(Data, Size);
    if (Written < Size)
        RaiseError(msg::SendFailed, Size, Written);
    if (ToggleRTS) {
        // RTS drops only once the last bit has left the port, plus the hold.
        FDevice->Drain();
        const uint32_t Hold = RTSHoldDelay();
        if (Hold > 0)
            FThread->Sleep(Hold);
        else
            std::this_thread::yield();
        FDevice->SetRTS(false);
    }
    DoAfterFrameSendAsync();
    return Written;
}

int32_t TModbusConnection::ReceiveFrame(uint8_t* Buffer, int32_t Capacity, TReadRule& Rule)
{
    Rule.InterCharacterTimeout = std::chrono::milliseconds(InterCharacterTimeout());
    int32_t DataSize = FDevice->ReadFrame(Buffer, Capacity, Rule);
    DoPreprocessIncomingFrame(Buffer, Capacity, DataSize);
    // Whatever the handler left, the frame stays within the buffer.
    return std::clamp(DataSize, 0, Capacity);
}

uint64_t TModbusConnection::PurgeBuffers(bool Input, bool Output)
{
    const uint64_t Before = FDevice->DiscardedInput();
    FDevice->Purge(Input, Output);
    return FDevice->DiscardedInput() - Before;
}

void TModbusConnection::ProcessRemoteTransaction(TModbusTransaction& Transaction)
{
    const uint8_t Address = Transaction.Info.Address;
    if (Address != 0) {
        for (TModbusServer* Server : FServerList) {
            if (Server->Address() == Address) {
                Server->ProcessTransaction(Transaction);
                return;
            }
        }
        return;
    }
    // A server may leave the list while it answers; those still listed go on.
    const std::vector<TModbusServer*> Servers = FServerList;
    for (TModbusServer* Server : Servers) {
        if (std::find(FServerList.begin(), FServerList.end(), Server) != FServerList.end())
            Server->ProcessTransaction(Transaction);
    }
}

void TModbusConnection::DeliverTransaction(TModbusTransaction& Transaction, uint64_t Session)
{
    TModbusClient* Client = Transaction.Originator;
    // A client that has left, or changed its address meanwhile, gets nothing.
    if (!Client || !IsClientRegistered(Client) || Client->ServerAddress() != Transaction.Info.Address)
        return;
    // Nor does a transaction of an earlier opening, as after closing and
    // opening again in one go: it was framed for the settings of then, which
    // may be another transmission mode, and its client has dropped it.
    if (!FActive || Session != FSession || ComponentState().Has(csDestroying) ||
        Client->ComponentState().Has(csDestroying))
        return;
    Client->DoneTransaction(Transaction);
}

void TModbusConnection::DeliverFrameData(const TFrameData& Data, bool Sent)
{
    if (Sent)
        DoFrameSend(Data);
    else
        DoFrameReceive(Data);
}

void TModbusConnection::DeliverFrameRecord(const TFrameRecord& Record)
{
    DoFrameRecord(Record);
}

void TModbusConnection::DeliverCapturedFrame(const TInspectCapturedFrameEventArgs& Args)
{
    DoInspectCapturedFrame(Args.ServerAddress, Args.CommandCode, Args.CommandData);
}

void TModbusConnection::DeliverThreadException(std::exception_ptr E, uint64_t Session)
{
    // A report that arrives after its opening was closed belongs to no open
    // port any more; it must not close a later one.
    if (!FActive || Session != FSession)
        return;
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& Error) {
        try {
            DoFatalThreadException(Error);
        } catch (...) {
            HandleException(std::current_exception());
        }
    } catch (...) {
        // Not an exception object: nothing to tell, but the worker has ended.
    }
    Close();
}

}  // namespace rezidiz
