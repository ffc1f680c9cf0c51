#pragma once
// TFrameEnd: tells, from the bytes a read has taken so far, whether they are
// one whole frame, so that the read can end at once instead of waiting for
// the silence after it. A binary (RTU) frame is whole when it has the length
// its function code and byte count imply and its CRC is right; an ASCII frame
// when it runs from ':' to CR LF and its LRC is right. Whatever cannot be
// judged that way (unknown codes, damaged bytes, a bad error check) is left
// to the silence rule. It never looks at a clock.

#include "modbus/connection_types.h"
#include "modbus/frame_length.h"

#include <cstdint>
#include <optional>

namespace rezidiz {

enum TFrameKind : uint8_t { fkRequest, fkReply };

struct TFrameVerdict {
    enum TState : uint8_t {
        fvComplete,   // Count: where the frame ends on the wire; Kind: what it is
        fvNeedMore,   // Count: bytes still to come before the next verdict
        fvUndecided   // only silence can end this read
    };
    TState State = fvUndecided;
    int32_t Count = 0;
    TFrameKind Kind = fkRequest;
    // fvNeedMore in ASCII: an open frame that its own CR LF will close.
    bool Delimited = false;
};

class TFrameEnd {
public:
    // A client waiting for the reply to Request (a binary frame); with
    // EchoToo, a copy of the request itself is whole as well (a two-wire
    // line hands it back first).
    static TFrameEnd ForReply(TTransmissionMode Mode, const TRequestShape& Request, bool EchoToo);
    // A server waiting for requests.
    static TFrameEnd ForRequests(TTransmissionMode Mode);
    // A listener: requests and replies alternate as heard, either first; a
    // whole frame after damage ends the damage too (Count: where it ends).
    static TFrameEnd ForTraffic(TTransmissionMode Mode);

    TFrameVerdict Judge(const uint8_t* Data, int32_t Size) const;

    // A listener heard a whole frame of Kind (wire bytes): the other kind is
    // expected next, and a reply is judged against the request just heard.
    void Heard(const uint8_t* Data, int32_t Size, TFrameKind Kind);

private:
    TFrameEnd(TTransmissionMode Mode, bool Requests, bool Replies, TFrameKind First);

    TFrameVerdict JudgeBinary(const uint8_t* Data, int32_t Size) const;
    TFrameVerdict JudgeAscii(const uint8_t* Data, int32_t Size) const;
    TLengthHint Length(TFrameKind Kind, const uint8_t* Frame, int32_t Size) const;
    int32_t CheckSize() const;

    TTransmissionMode FMode;
    bool FRequests;
    bool FReplies;
    TFrameKind FExpected;
    std::optional<TRequestShape> FRequest;
    // A client knows the request: a reply to anything else has no length.
    bool FStrictReplies = false;
};

}  // namespace rezidiz
