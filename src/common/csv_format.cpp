/*
 * Builds CSV text: CsvField quotes a field only when it holds a comma, quote, CR or LF, CsvLine
 * joins fields with commas and a CR LF end, and CsvNumber writes a float with std::to_chars, which
 * does not depend on the locale.
 */
#include "common/csv_format.h"

#include <charconv>
#include <cmath>

namespace zelvo {

std::string CsvField(std::string_view Text)
{
    if (Text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(Text);
    std::string Quoted = "\"";
    for (const char c : Text) {
        // Each quote is doubled inside the quotes, so a"b becomes "a""b".
        if (c == '"')
            Quoted += '"';
        Quoted += c;
    }
    Quoted += '"';
    return Quoted;
}

std::string CsvLine(const std::vector<std::string>& Fields)
{
    std::string Line;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (i > 0)
            Line += ',';
        Line += CsvField(Fields[i]);
    }
    Line += "\r\n";
    return Line;
}

std::string CsvNumber(float Value)
{
    if (std::isnan(Value))
        return "NaN";
    if (std::isinf(Value))
        return Value < 0 ? "-INF" : "INF";
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text, Value);
    return std::string(Text, Result.ptr);
}

}  // namespace zelvo
