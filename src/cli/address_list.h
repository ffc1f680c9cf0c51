#pragma once
// Device addresses as the command line lists them: "3", "3,5,7", "3-7" or a
// mix ("1,4-6"), each Min..Max, in the order given, without repeats.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zelvo::cli {

// Raises CLI::ValidationError naming What for anything else (an empty item, a
// range that runs backwards, a number out of range).
std::vector<uint8_t> ParseAddressList(std::string_view Text, uint32_t Min, uint32_t Max, const std::string& What);

// Adds --address taking such a list of 1-255 (default 3).
CLI::Option* AddAddressListOption(CLI::App& Command, std::vector<uint8_t>& Addresses, const std::string& Description);

}  // namespace zelvo::cli
