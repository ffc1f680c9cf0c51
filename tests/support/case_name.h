#pragma once
// Names of table-driven test cases: GoogleTest takes only letters, digits and
// underscores, and a case's own name reads best in a failure report.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport {

inline std::string CaseName(std::string Name)
{
    for (char& Ch : Name)
        if (!std::isalnum(static_cast<unsigned char>(Ch)))
            Ch = '_';
    return Name;
}

// For INSTANTIATE_TEST_SUITE_P over a table whose rows have a Name.
struct TByCaseName {
    template <class TRow>
    std::string operator()(const ::testing::TestParamInfo<TRow>& Info) const
    {
        return CaseName(std::string(Info.param.Name));
    }
};

}  // namespace testsupport
