#pragma once
// Where the next frame ends in the bytes a TCP stream has brought so far.
// TCP cuts a stream wherever it likes, so a frame is found by its length
// alone: the MBAP header's length field, or the frame-length rules of RTU
// and ASCII. Only a frame whose length cannot be told is left to silence.

#include "modbus/frame_end.h"
#include "modbus/tcp_framing.h"

#include <cstdint>

namespace rezidiz {

struct TFrameCut {
    enum TState : uint8_t {
        fcFrame,      // Count: the frame's length on the wire; Kind: what it is
        fcNeedMore,   // more bytes must come
        fcUndecided,  // only silence can end it
        fcOutOfStep   // an MBAP header that no frame can have: the stream is lost
    };
    TState State = fcUndecided;
    int32_t Count = 0;
    TFrameKind Kind = fkReply;
};

// Judge tells RTU and ASCII frames; null leaves them to silence. MBAP needs
// no judge.
TFrameCut CutFrame(TTcpFraming Framing, const uint8_t* Data, int32_t Size, const TFrameEnd* Judge);

}  // namespace rezidiz
