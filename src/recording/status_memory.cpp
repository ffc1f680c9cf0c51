#include "recording/status_memory.h"

#include "device/zelvo_texts.h"

#include <algorithm>

namespace zelvo {

void TStatusMemory::Status(const std::string& Text)
{
    FLastStatus = Text;
    // Every outcome text but the last ("Transaction succeeded") tells of a
    // failure; an exception reply's text goes on with the exception's.
    const auto Failures = std::next(ServerReplyTexts.begin(), rezidiz::srNormalReply);
    if (std::any_of(ServerReplyTexts.begin(), Failures, [&](std::string_view Failure) { return Text.starts_with(Failure); }))
        FLastError = Text;
}

void TStatusMemory::Error(const std::string& Text)
{
    FLastError = Text;
}

}  // namespace zelvo
