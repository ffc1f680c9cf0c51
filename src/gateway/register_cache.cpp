/*
 * Keeps holding register reads per unit. ReadSpan turns a function 3 request PDU into a start and
 * a count. Keep stores a matching normal reply's register bytes under that span, with its time.
 * Answer serves a later request whose span lies wholly inside one stored read that is not older
 * than FMaxAge.
 */
#include "gateway/register_cache.h"

#include <algorithm>

namespace zelvo {

namespace {

constexpr uint8_t ReadHoldingRegisters = 0x03;

struct TSpan {
    uint16_t Start = 0;
    uint16_t Count = 0;
};

std::optional<TSpan> ReadSpan(const std::vector<uint8_t>& Pdu)
{
    // Only a 5-byte PDU counts here: function 3, then the start word and the count word, both
    // big-endian.
    if (Pdu.size() != 5 || Pdu[0] != ReadHoldingRegisters)
        return std::nullopt;
    const TSpan Span{static_cast<uint16_t>(Pdu[1] << 8 | Pdu[2]), static_cast<uint16_t>(Pdu[3] << 8 | Pdu[4])};
    // A count of 0 or above 125 is not a valid read, so it is neither kept nor served.
    if (Span.Count == 0 || Span.Count > 125)
        return std::nullopt;
    return Span;
}

}  // namespace

std::optional<std::vector<uint8_t>> TRegisterCache::Answer(uint8_t Unit, const std::vector<uint8_t>& RequestPdu,
                                                           TClock::time_point Now) const
{
    const auto Span = ReadSpan(RequestPdu);
    const auto Unit_ = FUnits.find(Unit);
    if (!Span || Unit_ == FUnits.end())
        return std::nullopt;
    for (const TRead& Read : Unit_->second) {
        if (Now - Read.Time > FMaxAge)
            continue;
        // The sums are taken in 32 bits so that a span near 0xFFFF cannot wrap. A stored read at
        // 100 for 10 covers a request at 104 for 6 (ends at 110) but not one at 105 for 6 (ends at
        // 111).
        if (Span->Start < Read.Start || uint32_t(Span->Start) + Span->Count > uint32_t(Read.Start) + Read.Count)
            continue;
        // Count is at most 125, so the byte count, at most 250, fits its single byte.
        std::vector<uint8_t> Reply{ReadHoldingRegisters, static_cast<uint8_t>(Span->Count * 2)};
        // The offset is in bytes: a request at 104 served from a read at 100 starts 8 bytes into
        // Data.
        const auto From = Read.Data.begin() + 2 * (Span->Start - Read.Start);
        Reply.insert(Reply.end(), From, From + 2 * Span->Count);
        return Reply;
    }
    return std::nullopt;
}

void TRegisterCache::Keep(uint8_t Unit, const std::vector<uint8_t>& RequestPdu, const std::vector<uint8_t>& ReplyPdu,
                          TClock::time_point Read)
{
    const auto Span = ReadSpan(RequestPdu);
    // Exceptions, short replies and replies with the wrong byte count are not kept.
    if (!Span || ReplyPdu.size() != size_t(2 + 2 * Span->Count) || ReplyPdu[0] != ReadHoldingRegisters ||
        ReplyPdu[1] != 2 * Span->Count)
        return;
    std::vector<TRead>& Reads = FUnits[Unit];
    // The same range read again replaces the older read; otherwise the oldest
    // read makes room.
    auto Slot = std::find_if(Reads.begin(), Reads.end(),
                             [&](const TRead& Old) { return Old.Start == Span->Start && Old.Count == Span->Count; });
    // With no slot for the same range and the unit already full, the read with the oldest time is
    // overwritten.
    if (Slot == Reads.end() && Reads.size() >= MaxReadsPerUnit)
        Slot = std::min_element(Reads.begin(), Reads.end(),
                                [](const TRead& A, const TRead& B) { return A.Time < B.Time; });
    TRead Fresh{Span->Start, Span->Count, std::vector<uint8_t>(ReplyPdu.begin() + 2, ReplyPdu.end()), Read};
    if (Slot == Reads.end())
        Reads.push_back(std::move(Fresh));
    else
        *Slot = std::move(Fresh);
}

void TRegisterCache::Forget(uint8_t Unit)
{
    FUnits.erase(Unit);
}

}  // namespace zelvo
