// The command-line tool's number and hex-byte parsing on any text. A number
// that parses lies within its bounds; hex bytes that parse come back the same
// through their printed form.

#include "fuzz_input.h"

#include "cli/numbers.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzzing::TFuzzInput Input(Data, Size);
    const uint32_t Min = Input.Byte();
    const uint32_t Max = Min + Input.Word() * 65537u;
    const rezidiz::TFrameData Rest = Input.Rest();
    const std::string_view Text(reinterpret_cast<const char*>(Rest.data()), Rest.size());
    try {
        const uint32_t Value = zelvo::cli::ParseNumber(Text, Min, Max, "N");
        if (Value < Min || Value > Max)
            std::abort();
    } catch (const CLI::ValidationError&) {
    }
    try {
        const rezidiz::TFrameData Bytes = zelvo::cli::ParseHexBytes(Text, "HEX");
        if (zelvo::cli::ParseHexBytes(zelvo::cli::HexString(Bytes), "HEX") != Bytes)
            std::abort();
    } catch (const CLI::ValidationError&) {
    }
    return 0;
}
