/*
 * Checks that Trimmed strips blanks at both ends, keeps inner ones and turns empty or all-blank
 * text into empty.
 */
#include "common/trimmed.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(Trimmed, DropsTheBlanksAroundOnly)
{
    struct TCase {
        std::string_view Text, Result;
    };
    for (const TCase& Case : {TCase{"O2  ", "O2"}, TCase{"  Vol %", "Vol %"}, TCase{" a b ", "a b"},
                              TCase{"    ", ""}, TCase{"", ""}})
        EXPECT_EQ(Trimmed(Case.Text), Case.Result) << Case.Text;
}

}  // namespace
}  // namespace zelvo
