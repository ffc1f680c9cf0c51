#pragma once
// Text without the blanks around it: the device's name tables pad their
// entries with spaces, and a blank entry means "none".

#include <string>
#include <string_view>

namespace zelvo {

// Text without leading and trailing spaces; empty when it holds nothing else.
std::string Trimmed(std::string_view Text);

}  // namespace zelvo
