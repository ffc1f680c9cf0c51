#pragma once
// Comma-separated values as RFC 4180 has them: a field holding a comma, a
// quote, CR or LF is quoted, its quotes doubled; each line ends with CR LF.
// Numbers are written the same in every locale: a point before the decimals,
// no thousands separators.

#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

std::string CsvField(std::string_view Text);
// The fields joined by commas, with the line end.
std::string CsvLine(const std::vector<std::string>& Fields);
// The shortest text that reads back as the same float: "20.9", "-0.05",
// "1e+20"; "NaN", "INF" and "-INF" for what is no number.
std::string CsvNumber(float Value);

}  // namespace zelvo
