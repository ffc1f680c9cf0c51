#pragma once
// The viewer's counterpart of an application that catches what its event
// handlers raise: an error leaving a grid action or a cell edit must not
// unwind through Qt, so each such entry point runs its action through
// CallHandled, which hands any exception to the process-wide handler (the
// error box) and lets the program go on.

#include "modbus/exception_handler.h"

#include <exception>
#include <utility>

namespace zelvo {

// Runs Action; false when it raised (the exception has then been reported).
template <typename TAction>
bool CallHandled(TAction&& Action) noexcept
{
    try {
        std::forward<TAction>(Action)();
        return true;
    } catch (...) {
        rezidiz::HandleException(std::current_exception());
        return false;
    }
}

}  // namespace zelvo
