/*
 * Checks a reply PDU against the request PDU it should answer. An exception for the request's
 * function must be exactly two bytes. Any other reply must carry the same function code and the
 * size or echo that code demands. Word reads a big-endian field.
 */
#include "gateway/reply_match.h"

#include <algorithm>

namespace zelvo {

namespace {

uint16_t Word(const std::vector<uint8_t>& Pdu, size_t At)
{
    return static_cast<uint16_t>(Pdu[At] << 8 | Pdu[At + 1]);
}

// The reply carries a byte count at [1] and exactly that many bytes after it.
bool CountedBytes(const std::vector<uint8_t>& Reply, size_t Expected)
{
    return Reply.size() == 2 + Expected && Reply[1] == Expected;
}

bool SamePrefix(const std::vector<uint8_t>& Request, const std::vector<uint8_t>& Reply, size_t Size)
{
    return Request.size() >= Size && Reply.size() >= Size && std::equal(Reply.begin(), Reply.begin() + Size, Request.begin());
}

}  // namespace

bool ReplyAnswers(const std::vector<uint8_t>& Request, const std::vector<uint8_t>& Reply)
{
    if (Request.empty() || Reply.empty())
        return false;
    const uint8_t Function = Request[0];
    if (Reply[0] == (Function | 0x80))
        return Reply.size() == 2;
    if (Reply[0] != Function)
        return false;
    switch (Function) {
    case 0x01:
    case 0x02:
        // Coils and inputs pack 8 to a byte, rounded up: 10 asked for need (10+7)/8 = 2 bytes.
        return Request.size() == 5 && CountedBytes(Reply, (size_t(Word(Request, 3)) + 7) / 8);
    case 0x03:
    case 0x04:
        // Registers take two bytes each: 3 registers give a byte count of 6 and a reply of 8
        // bytes.
        return Request.size() == 5 && CountedBytes(Reply, 2 * size_t(Word(Request, 3)));
    case 0x05:
    case 0x06:
    case 0x16:
        return Reply == Request;
    case 0x07:
        return Reply.size() == 2;
    case 0x08:
        // The sub-function comes back; its data is the device's to choose
        // (an echo for sub-function 0).
        return Reply.size() >= 3 && SamePrefix(Request, Reply, 3) && (Word(Request, 1) != 0 || Reply == Request);
    case 0x0F:
    case 0x10:
        // A multiple write echoes the function code, start address and quantity: the first 5 bytes
        // of the request.
        return Reply.size() == 5 && SamePrefix(Request, Reply, 5);
    case 0x17:
        // For 0x17 the read quantity sits at bytes 3 and 4, so only the length of the read part is
        // checked.
        return Request.size() >= 5 && CountedBytes(Reply, 2 * size_t(Word(Request, 3)));
    default:
        return true;
    }
}

}  // namespace zelvo
