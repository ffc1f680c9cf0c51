/*
 * Finds how much of a TCP stream's buffered bytes make up the next frame. MBAP framing reads the
 * length from the header, while RTU and ASCII framing leave it to the given frame-end judge and
 * map its verdict onto a cut.
 */
#include "modbus/tcp_frame_cut_p.h"

#include "modbus/mbap.h"

namespace rezidiz {

TFrameCut CutFrame(TTcpFraming Framing, const uint8_t* Data, int32_t Size, const TFrameEnd* Judge)
{
    if (Framing == tfMBAP) {
        if (Size < MbapHeaderSize)
            return {TFrameCut::fcNeedMore};
        const TMbapHeader header = ReadMbapHeader(Data);
        // An impossible length leaves no known frame start, so the caller is told the stream is
        // out of step instead of waiting for more.
        if (!PlausibleMbapLength(header.Length))
            return {TFrameCut::fcOutOfStep};
        const int32_t length = MbapFrameSize(header);
        if (Size < length)
            return {TFrameCut::fcNeedMore};
        return {TFrameCut::fcFrame, length, fkReply};
    }
    if (!Judge)
        return {TFrameCut::fcUndecided};
    const TFrameVerdict verdict = Judge->Judge(Data, Size);
    switch (verdict.State) {
    case TFrameVerdict::fvComplete: return {TFrameCut::fcFrame, verdict.Count, verdict.Kind};
    case TFrameVerdict::fvNeedMore: return {TFrameCut::fcNeedMore};
    case TFrameVerdict::fvUndecided: break;
    }
    return {TFrameCut::fcUndecided};
}

}  // namespace rezidiz
