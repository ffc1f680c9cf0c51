#include "support/pty_tap.h"

#include <system_error>

namespace testsupport {

namespace {

constexpr size_t TapEnd = 2;

}  // namespace

void TPtyTap::OnChunk(size_t From, const rezidiz::TFrameData& Bytes)
{
    if (From == TapEnd) {
        FTapSent += Bytes.size();
        return;
    }
    TByteRelay::OnChunk(From, Bytes);
    try {
        Send(TapEnd, Bytes);
    } catch (const std::system_error&) {
        // Nobody listens: the line goes on without its listener.
    }
}

}  // namespace testsupport
