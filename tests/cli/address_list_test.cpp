/*
 * Checks that ParseAddressList accepts single addresses, lists, ranges and mixes within 1 to 247,
 * and that malformed, reversed or out-of-range input throws CLI::ValidationError.
 */
#include "cli/address_list.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

namespace zelvo::cli {
namespace {

TEST(AddressList, ListsRangesAndMixes)
{
    using V = std::vector<uint8_t>;
    EXPECT_EQ(ParseAddressList("3", 1, 247, "--address"), V{3});
    EXPECT_EQ(ParseAddressList("3,5,7", 1, 247, "--address"), (V{3, 5, 7}));
    EXPECT_EQ(ParseAddressList("3-7", 1, 247, "--address"), (V{3, 4, 5, 6, 7}));
    // The order given is kept, the repeated 2 appears only once, and the hex 0x0A reads as 10.
    EXPECT_EQ(ParseAddressList("9,1-3,2,0x0A", 1, 247, "--address"), (V{9, 1, 2, 3, 10}));
}

TEST(AddressList, RefusesBadLists)
{
    for (const char* Text : {"", "3,", ",3", "7-3", "0", "248", "3-", "a", "1-300"})
        EXPECT_THROW(ParseAddressList(Text, 1, 247, "--address"), CLI::ValidationError) << Text;
}

}  // namespace
}  // namespace zelvo::cli
