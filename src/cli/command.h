#pragma once
// What a command of the command-line tool is given and returns.
//
// Parsing the command line only chooses the command and checks its
// arguments; the chosen command then runs as a TCommandAction. An action
// returns the program's exit code: 0 success, 1 a request that did not get a
// normal reply. Anything it raises ends the program with exit code 2 and the
// message on stderr: usage errors found after parsing (TUsageError, or an
// argument the link refuses) and link errors alike.

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>

namespace zelvo::cli {

struct TCommandIO {
    std::ostream& Out;
    std::ostream& Err;
    // Exceptions that escaped a call delivered on the main thread (an event
    // handler, say); the program's exception hook has printed them already.
    uint32_t EscapedExceptions = 0;
};

using TCommandAction = std::function<int(TCommandIO& IO)>;

// Exit codes.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailedRequest = 1;
inline constexpr int ExitUsageOrLinkError = 2;

class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zelvo::cli
