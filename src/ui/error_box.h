#pragma once
// The standard error display of the viewer: a critical message box with the
// error's message over the active window. TErrorBox routes the process-wide
// exception handler to it, so errors from grid actions, cell edits and
// delivered link events all end there and the window stays usable.

#include "modbus/exception_handler.h"

#include <QString>

namespace zelvo {

// Modal; returns when the user has closed the box.
void ShowErrorBox(const QString& Message);

class TErrorBox {
public:
    TErrorBox();   // installs the handler
    ~TErrorBox();  // puts the previous one back

    TErrorBox(const TErrorBox&) = delete;
    TErrorBox& operator=(const TErrorBox&) = delete;

private:
    rezidiz::TExceptionHandler FPrevious;
};

}  // namespace zelvo
