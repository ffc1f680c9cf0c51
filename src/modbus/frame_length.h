#pragma once
// How long a Modbus frame must be, known from its first bytes (function code,
// sub-function, byte count) without any timing. Lengths count the binary
// frame: address, function code, data and an error check of CheckSize bytes
// (2 for a CRC, 1 for an LRC). Nothing here looks at the error check itself.

#include <cstdint>
#include <optional>

namespace rezidiz {

// What the bytes so far say about the length of the frame they begin.
struct TLengthHint {
    enum TState : uint8_t {
        lhKnown,     // Value: the whole frame's length
        lhNeedMore,  // Value: bytes the frame must have before its length is known
        lhUnknown    // a function code whose length cannot be told (custom, unknown)
    };
    TState State = lhUnknown;
    int32_t Value = 0;

    static TLengthHint Known(int32_t Length) { return {lhKnown, Length}; }
    static TLengthHint NeedMore(int32_t Length) { return {lhNeedMore, Length}; }
    static TLengthHint Unknown() { return {}; }
    bool operator==(const TLengthHint&) const = default;
};

// What a reply's length may depend on besides its own bytes: the request it
// answers. A diagnostics echo (sub-function 0) is as long as its request.
struct TRequestShape {
    uint8_t Function = 0;
    uint16_t SubFunction = 0;  // function 8 only
    int32_t Length = 0;        // the request's binary length
};

// The length of a request that begins with Frame[0..Size).
TLengthHint RequestLength(const uint8_t* Frame, int32_t Size, int32_t CheckSize);

// The length of a reply that begins with Frame[0..Size). With Request, a
// reply whose function code is neither the request's nor its exception form
// is unknown; without one (a listener that missed the request) the reply's
// own code decides, and a diagnostics echo of sub-function 0 is unknown.
TLengthHint ReplyLength(const uint8_t* Frame, int32_t Size, int32_t CheckSize,
                        const std::optional<TRequestShape>& Request);

// The shape of a whole binary request frame, for judging its reply.
TRequestShape ShapeOfRequest(const uint8_t* Frame, int32_t Size);

}  // namespace rezidiz
