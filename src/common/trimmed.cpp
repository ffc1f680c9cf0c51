/*
 * Removes only the space character from both ends; tabs and other whitespace stay.
 */
#include "common/trimmed.h"

namespace zelvo {

std::string Trimmed(std::string_view Text)
{
    const size_t First = Text.find_first_not_of(' ');
    if (First == std::string_view::npos)
        return {};
    return std::string(Text.substr(First, Text.find_last_not_of(' ') - First + 1));
}

}  // namespace zelvo
