#pragma once
// The --address option of the commands that read devices: a list of server
// addresses as common/address_list.h reads them.

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zelvo::cli {

// Adds --address taking such a list of 1-255 (default 3); a bad list is a
// usage error.
CLI::Option* AddAddressListOption(CLI::App& Command, std::vector<uint8_t>& Addresses, const std::string& Description);

}  // namespace zelvo::cli
