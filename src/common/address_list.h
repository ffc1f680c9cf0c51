#pragma once
// Server addresses as people list them: "3", "3,5,7", "3-7" or a mix
// ("1,4-6"), each decimal or 0x-hex. The range is the caller's: a scan asks
// only the addresses a server may have (1-247), a read may name any (1-255).

#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvo {

// The addresses in the order given, without repeats. Raises
// std::invalid_argument saying what is wrong (an empty item, a range that
// runs backwards, a number outside Min..Max or no number at all).
std::vector<uint8_t> ParseAddressList(std::string_view Text, uint32_t Min, uint32_t Max);

}  // namespace zelvo
