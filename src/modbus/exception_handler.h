#pragma once
// The process-wide exception handler: where an exception goes that escapes a
// call delivered on the main thread (an event handler, say). The viewer shows
// an error box; the command-line tool prints the message. Delivery goes on
// afterwards.

#include <exception>
#include <functional>
#include <string>

namespace rezidiz {

using TExceptionHandler = std::function<void(std::exception_ptr E)>;

// Installs Handler (an empty one uninstalls) and returns the one it replaces.
TExceptionHandler SetExceptionHandler(TExceptionHandler Handler);

// Hands E to the installed handler, or prints its message to stderr when none
// is installed. Never throws: an exception from the handler itself is printed
// to stderr too. A null E is ignored.
void HandleException(std::exception_ptr E) noexcept;

// The message of E: what() of a std::exception, "Unknown exception" for
// anything else, empty for a null E.
std::string ExceptionMessage(std::exception_ptr E);

}  // namespace rezidiz
