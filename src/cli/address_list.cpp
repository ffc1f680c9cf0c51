/*
 * Registers --address on a command, reading its text through ParseAddressList into addresses 1-255
 * and turning that parser's invalid_argument into a CLI11 validation error, so a bad list becomes
 * a usage error.
 */
#include "cli/address_list.h"

#include "common/address_list.h"

#include <CLI/CLI.hpp>

#include <stdexcept>

namespace zelvo::cli {

CLI::Option* AddAddressListOption(CLI::App& Command, std::vector<uint8_t>& Addresses, const std::string& Description)
{
    return Command
        .add_option_function<std::string>(
            "--address",
            [&Addresses](const std::string& Text) {
                try {
                    Addresses = ParseAddressList(Text, 1, 255);
                } catch (const std::invalid_argument& E) {
                    throw CLI::ValidationError("--address", E.what());
                }
            },
            Description)
        ->type_name("N[,N|N-M...]")
        ->default_str("3");
}

}  // namespace zelvo::cli
