#pragma once
// The text of the link error an action raises, for checking exact messages.

#include "modbus/errors.h"

#include <string>

namespace rezidiz::test {

// The message of the ERezIdizError that Action raises, or "(nothing raised)".
template <typename F>
std::string RaisedText(F&& Action)
{
    try {
        Action();
    } catch (const ERezIdizError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

}  // namespace rezidiz::test
