#include "cli/address_list.h"

#include "cli/numbers.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace zelvo::cli {

std::vector<uint8_t> ParseAddressList(std::string_view Text, uint32_t Min, uint32_t Max, const std::string& What)
{
    std::vector<uint8_t> Result;
    const auto Add = [&Result](uint32_t Address) {
        if (std::find(Result.begin(), Result.end(), Address) == Result.end())
            Result.push_back(static_cast<uint8_t>(Address));
    };
    size_t Start = 0;
    while (Start <= Text.size()) {
        const size_t End = std::min(Text.find(',', Start), Text.size());
        const std::string_view Item = Text.substr(Start, End - Start);
        if (Item.empty())
            throw CLI::ValidationError(What, "an empty item in the address list");
        const size_t Dash = Item.find('-');
        if (Dash == std::string_view::npos) {
            Add(ParseNumber(Item, Min, Max, What));
        } else {
            const uint32_t First = ParseNumber(Item.substr(0, Dash), Min, Max, What);
            const uint32_t Last = ParseNumber(Item.substr(Dash + 1), Min, Max, What);
            if (Last < First)
                throw CLI::ValidationError(What, "the range " + std::string(Item) + " runs backwards");
            for (uint32_t a = First; a <= Last; ++a)
                Add(a);
        }
        Start = End + 1;
    }
    return Result;
}

CLI::Option* AddAddressListOption(CLI::App& Command, std::vector<uint8_t>& Addresses, const std::string& Description)
{
    return Command
        .add_option_function<std::string>(
            "--address",
            [&Addresses](const std::string& Text) { Addresses = ParseAddressList(Text, 1, 255, "--address"); },
            Description)
        ->type_name("N[,N|N-M...]")
        ->default_str("3");
}

}  // namespace zelvo::cli
