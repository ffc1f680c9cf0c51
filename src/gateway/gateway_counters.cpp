/*
 * Keeps per-client and line totals behind one mutex, so the network thread and the line side can
 * both count while Figures() and Peer() read a consistent copy. A client's record is created by
 * Connected(). The per-client counters ignore an id with no record, which happens once a departed
 * client has been pruned.
 */
#include "gateway/gateway_counters.h"

namespace zelvo {

// Callers must already hold FLock.
TClientCounts* TGatewayCounters::Find(TClientId Client)
{
    const auto It = FClients.find(Client);
    return It == FClients.end() ? nullptr : &It->second;
}

void TGatewayCounters::Connected(TClientId Client, std::string Peer)
{
    const std::lock_guard Lock(FLock);
    // operator[] creates the record with Connected true and every count at zero.
    FClients[Client].Peer = std::move(Peer);
}

void TGatewayCounters::Disconnected(TClientId Client)
{
    const std::lock_guard Lock(FLock);
    if (TClientCounts* Counts = Find(Client))
        Counts->Connected = false;
    // Counts every departed client, then erases from the front, where map order puts the lowest
    // and so oldest ids, until at most KeptGone remain; with 65 gone, the first departed one is
    // dropped.
    size_t Gone = 0;
    for (const auto& [Id, Counts] : FClients)
        Gone += Counts.Connected ? 0 : 1;
    // The oldest clients gone make room: a long run of short connections
    // must not grow the table without end.
    for (auto It = FClients.begin(); Gone > KeptGone && It != FClients.end();) {
        if (!It->second.Connected) {
            It = FClients.erase(It);
            --Gone;
        } else {
            ++It;
        }
    }
}

void TGatewayCounters::Refused()
{
    const std::lock_guard Lock(FLock);
    ++FRefused;
}

void TGatewayCounters::Dropped()
{
    const std::lock_guard Lock(FLock);
    ++FDropped;
}

void TGatewayCounters::Received(TClientId Client, size_t Bytes)
{
    const std::lock_guard Lock(FLock);
    if (TClientCounts* Counts = Find(Client))
        Counts->BytesIn += Bytes;
}

void TGatewayCounters::Request(TClientId Client)
{
    const std::lock_guard Lock(FLock);
    if (TClientCounts* Counts = Find(Client))
        ++Counts->Requests;
}

void TGatewayCounters::Sent(TClientId Client, size_t Bytes)
{
    const std::lock_guard Lock(FLock);
    if (TClientCounts* Counts = Find(Client))
        Counts->BytesOut += Bytes;
}

void TGatewayCounters::Answered(TClientId Client, const std::vector<uint8_t>& Pdu, bool FromCache)
{
    const std::lock_guard Lock(FLock);
    TClientCounts* Counts = Find(Client);
    // An empty PDU records nothing, not even a cache hit.
    if (!Counts || Pdu.empty())
        return;
    if (FromCache)
        ++Counts->CacheHits;
    // The high bit of the function byte marks an exception reply; its code is byte 1, or 0 when
    // the PDU stops short.
    if ((Pdu[0] & 0x80) == 0) {
        ++Counts->Replies;
        return;
    }
    const uint8_t Code = Pdu.size() > 1 ? Pdu[1] : 0;
    ++Counts->Exceptions;
    ++Counts->ExceptionsByCode[Code];
    // A timeout here is any 0x0B answer the client got, whether the line or a passed deadline
    // produced it.
    if (Code == TargetNoResponseCode)
        ++Counts->Timeouts;
}

void TGatewayCounters::Broadcast(TClientId Client)
{
    const std::lock_guard Lock(FLock);
    if (TClientCounts* Counts = Find(Client))
        ++Counts->Broadcasts;
}

void TGatewayCounters::LineTransaction(const rezidiz::TTransactionInfo& Info, uint8_t Command, TClock::duration Busy)
{
    const std::lock_guard Lock(FLock);
    FLine.Count(Info, Command);
    FBusy += Busy;
}

TGatewayFigures TGatewayCounters::Figures() const
{
    const std::lock_guard Lock(FLock);
    TGatewayFigures Figures;
    for (const auto& [Id, Counts] : FClients)
        Figures.Clients.push_back(Counts);
    // The line counts are copied under the same lock, so all figures come from one moment.
    Figures.Line = FLine.Counts();
    Figures.LineBusy = std::chrono::duration_cast<std::chrono::microseconds>(FBusy);
    Figures.Elapsed = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - FStarted);
    Figures.Refused = FRefused;
    Figures.Dropped = FDropped;
    return Figures;
}

std::string TGatewayCounters::Peer(TClientId Client) const
{
    const std::lock_guard Lock(FLock);
    const auto It = FClients.find(Client);
    return It == FClients.end() ? std::string() : It->second.Peer;
}

}  // namespace zelvo
