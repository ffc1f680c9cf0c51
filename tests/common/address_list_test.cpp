/*
 * Checks the parsing of address lists into bytes between given bounds, and the number parser
 * beneath it. Numbers may be decimal or 0x-prefixed hex, bad text gives no value, and both bounds
 * count as allowed addresses.
 */
#include "common/address_list.h"
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelvo {
namespace {

using V = std::vector<uint8_t>;

TEST(AddressList, ListsRangesAndMixes)
{
    EXPECT_EQ(ParseAddressList("3", 1, 247), V{3});
    EXPECT_EQ(ParseAddressList("3,5,7", 1, 247), (V{3, 5, 7}));
    EXPECT_EQ(ParseAddressList("3-7", 1, 247), (V{3, 4, 5, 6, 7}));
    // The order follows the text, and a repeated address keeps only its first place: the range
    // gives 1, 2, 3, so the later 2 adds nothing, and 0x0A adds 10.
    EXPECT_EQ(ParseAddressList("9,1-3,2,0x0A", 1, 247), (V{9, 1, 2, 3, 10}));
    EXPECT_EQ(ParseAddressList("1-247", 1, 247).size(), 247u);
    EXPECT_EQ(ParseAddressList("250-255", 1, 255), (V{250, 251, 252, 253, 254, 255}));
}

TEST(AddressList, RefusesBadListsAndAddressesOutsideTheRange)
{
    for (const char* Text : {"", "3,", ",3", "1,,2", "7-3", "0", "248", "3-", "-4", "a", "1-300", "99999999999"})
        EXPECT_THROW(ParseAddressList(Text, 1, 247), std::invalid_argument) << Text;
    EXPECT_THROW(ParseAddressList("256", 1, 255), std::invalid_argument);
}

TEST(NumberText, DecimalAndHexWithinThirtyTwoBits)
{
    EXPECT_EQ(ParseCardinal("010"), 10u);
    EXPECT_EQ(ParseCardinal("0x2a"), 42u);
    EXPECT_EQ(ParseCardinal("4294967295"), 4294967295u);
    // Anything above 32 bits, however large, reads as exactly 2^32, one past the largest 32-bit
    // value, so it still lands outside every 32-bit range.
    EXPECT_EQ(ParseCardinal("4294967296"), uint64_t(1) << 32);
    EXPECT_EQ(ParseCardinal("0x123456789ABCDEF"), uint64_t(1) << 32);
    for (const char* Bad : {"", "0x", "12a", "-1", " 1"})
        EXPECT_FALSE(ParseCardinal(Bad)) << Bad;
}

}  // namespace
}  // namespace zelvo
