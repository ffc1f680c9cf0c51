/*
 * Keeps one process-wide handler behind a mutex and routes exceptions to it, falling back to
 * stderr when none is installed or the handler itself throws.
 */
#include "modbus/exception_handler.h"

#include <cstdio>
#include <mutex>

namespace rezidiz {
namespace {

std::mutex HandlerLock;
TExceptionHandler& InstalledHandler()
{
    // A function-local static, built on first use, so it exists whenever SetExceptionHandler or
    // HandleException first runs.
    static TExceptionHandler Handler;
    return Handler;
}

void PrintToStderr(const std::string& Message) noexcept
{
    std::fprintf(stderr, "%s\n", Message.c_str());
    std::fflush(stderr);
}

}  // namespace

TExceptionHandler SetExceptionHandler(TExceptionHandler Handler)
{
    std::lock_guard Guard(HandlerLock);
    // The swap leaves the previous handler in Handler, which is what gets returned.
    std::swap(InstalledHandler(), Handler);
    return Handler;
}

void HandleException(std::exception_ptr E) noexcept
{
    if (!E)
        return;
    try {
        // A copy, so the handler may install another one while it runs.
        TExceptionHandler Handler;
        {
            std::lock_guard Guard(HandlerLock);
            Handler = InstalledHandler();
        }
        if (Handler)
            Handler(E);
        else
            PrintToStderr(ExceptionMessage(E));
    } catch (...) {
        // Prints the original message first, then that of the handler's own exception.
        try {
            PrintToStderr(ExceptionMessage(E));
            PrintToStderr(ExceptionMessage(std::current_exception()));
        } catch (...) {
            // Nothing is left to report with.
        }
    }
}

std::string ExceptionMessage(std::exception_ptr E)
{
    if (!E)
        return {};
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& Error) {
        return Error.what();
    } catch (...) {
        return "Unknown exception";
    }
}

}  // namespace rezidiz
