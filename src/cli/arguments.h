#pragma once
// Options and positional arguments of the commands whose values are checked
// and converted while the command line is parsed, so that a bad value is a
// usage error before any port is touched.

#include "cli/numbers.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::cli {

template <typename T>
using TNamedValues = std::vector<std::pair<std::string, T>>;

// A number Min..Max, decimal or 0x-hex. Name is an option ("--baud") or a
// positional argument ("START").
template <typename T>
CLI::Option* AddNumber(CLI::App& Command, const std::string& Name, T& Target, uint32_t Min, uint32_t Max,
                       const std::string& Description)
{
    return Command.add_option_function<std::string>(
        Name,
        [&Target, Name, Min, Max](const std::string& Text) {
            Target = static_cast<T>(ParseNumber(Text, Min, Max, Name));
        },
        Description)
        ->type_name("N");
}

// A span of time Min..Max ms: "500", "500ms", "2s", "1m".
template <typename T>
CLI::Option* AddMilliseconds(CLI::App& Command, const std::string& Name, T& Target, uint32_t Min, uint32_t Max,
                             const std::string& Description)
{
    return Command.add_option_function<std::string>(
        Name,
        [&Target, Name, Min, Max](const std::string& Text) {
            Target = static_cast<T>(ParseMilliseconds(Text, Min, Max, Name));
        },
        Description)
        ->type_name("TIME");
}

// A validator from a check that throws what is wrong with a text; the
// command line reports it under the option's name as a usage error.
template <typename TCheck>
CLI::Validator Checked(TCheck Check)
{
    return CLI::Validator(
        [Check](std::string& Text) -> std::string {
            try {
                Check(Text);
                return {};
            } catch (const std::exception& Error) {
                return Error.what();
            }
        },
        "");
}

// One or more numbers Min..Max.
template <typename T>
CLI::Option* AddNumbers(CLI::App& Command, const std::string& Name, std::vector<T>& Target, uint32_t Min,
                        uint32_t Max, const std::string& Description)
{
    return Command.add_option_function<std::vector<std::string>>(
        Name,
        [&Target, Name, Min, Max](const std::vector<std::string>& Texts) {
            Target.clear();
            for (const std::string& Text : Texts)
                Target.push_back(static_cast<T>(ParseNumber(Text, Min, Max, Name)));
        },
        Description)
        ->type_name("N");
}

// One of the names in Names.
template <typename T>
CLI::Option* AddChoice(CLI::App& Command, const std::string& Name, T& Target, const TNamedValues<T>& Names,
                       const std::string& Description)
{
    std::vector<std::string> Keys;
    for (const auto& Entry : Names)
        Keys.push_back(Entry.first);
    return Command
        .add_option_function<std::string>(
            Name,
            [&Target, Names](const std::string& Text) {
                for (const auto& Entry : Names)
                    if (Entry.first == Text)
                        Target = Entry.second;
            },
            Description)
        ->check(CLI::IsMember(Keys));
}

}  // namespace zelvo::cli
