/*
 * Parses a comma-separated list of addresses and dash ranges into byte addresses, keeping
 * first-seen order and dropping repeats. ParseAddress checks each number against Min and Max
 * before it is added, and any bad item raises std::invalid_argument with a message naming it. For
 * example "3,5-7,5" gives 3, 5, 6, 7.
 */
#include "common/address_list.h"

#include "common/number_text.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zelvo {

namespace {

uint32_t ParseAddress(std::string_view Text, uint32_t Min, uint32_t Max)
{
    const std::optional<uint64_t> Value = ParseCardinal(Text);
    if (!Value)
        throw std::invalid_argument("'" + std::string(Text) + "' is not a number");
    if (*Value < Min || *Value > Max)
        throw std::invalid_argument("'" + std::string(Text) + "' must be between " + std::to_string(Min) + " and " +
                                    std::to_string(Max));
    return static_cast<uint32_t>(*Value);
}

}  // namespace

std::vector<uint8_t> ParseAddressList(std::string_view Text, uint32_t Min, uint32_t Max)
{
    std::vector<uint8_t> Result;
    const auto Add = [&Result](uint32_t Address) {
        if (std::find(Result.begin(), Result.end(), Address) == Result.end())
            Result.push_back(static_cast<uint8_t>(Address));
    };
    size_t Start = 0;
    // The <= lets the text after the last comma be read as an item, so empty text, a trailing
    // comma or two commas in a row each yield an empty item and are refused.
    while (Start <= Text.size()) {
        const size_t End = std::min(Text.find(',', Start), Text.size());
        const std::string_view Item = Text.substr(Start, End - Start);
        if (Item.empty())
            throw std::invalid_argument("an empty item in the address list");
        // Only the first dash splits the item; the text on each side must be a number on its own.
        const size_t Dash = Item.find('-');
        if (Dash == std::string_view::npos) {
            Add(ParseAddress(Item, Min, Max));
        } else {
            const uint32_t First = ParseAddress(Item.substr(0, Dash), Min, Max);
            const uint32_t Last = ParseAddress(Item.substr(Dash + 1), Min, Max);
            if (Last < First)
                throw std::invalid_argument("the range " + std::string(Item) + " runs backwards");
            for (uint32_t a = First; a <= Last; ++a)
                Add(a);
        }
        // Past the last item End equals the text size, so Start becomes size + 1 and the loop
        // ends.
        Start = End + 1;
    }
    return Result;
}

}  // namespace zelvo
