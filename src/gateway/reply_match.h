#pragma once
// Whether a reply can answer a request, judged from the two PDUs alone. A
// serial line carries no transaction id: a reply that came too late for its
// own request can arrive during the next one, and the line's framing alone
// takes it. Whatever the request's code says a reply must be (its function
// code or its exception, the byte count of the values asked for, the echo of
// a write) is checked here, so that such a reply never reaches a client that
// did not ask for it. Codes whose replies cannot be told pass on their
// function code alone.

#include <cstdint>
#include <vector>

namespace zelvo {

bool ReplyAnswers(const std::vector<uint8_t>& Request, const std::vector<uint8_t>& Reply);

}  // namespace zelvo
