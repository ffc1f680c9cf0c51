#pragma once
// A small RFC 4180 reader for checking what the log writes: quoted fields
// with doubled quotes, commas and line ends inside quotes, CR LF or LF line
// ends. Independent of the writer's code on purpose.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

using TCsvRows = std::vector<std::vector<std::string>>;

// The records of Text. Throws std::runtime_error for a quote in the middle of
// an unquoted field, text after a closing quote, or an unclosed quote.
inline TCsvRows ReadCsv(std::string_view Text)
{
    TCsvRows Rows;
    std::vector<std::string> Row;
    std::string Field;
    bool Quoted = false, WasQuoted = false, FieldStarted = false;
    auto EndField = [&] {
        Row.push_back(Field);
        Field.clear();
        WasQuoted = FieldStarted = false;
    };
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (Quoted) {
            if (c == '"' && i + 1 < Text.size() && Text[i + 1] == '"') {
                Field += '"';
                ++i;
            } else if (c == '"') {
                Quoted = false;
                WasQuoted = true;
            } else {
                Field += c;
            }
            continue;
        }
        if (c == '"') {
            if (FieldStarted)
                throw std::runtime_error("quote inside an unquoted field");
            Quoted = FieldStarted = true;
        } else if (c == ',') {
            EndField();
        } else if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            continue;
        } else if (c == '\n') {
            EndField();
            Rows.push_back(std::move(Row));
            Row.clear();
        } else {
            if (WasQuoted)
                throw std::runtime_error("text after a closing quote");
            Field += c;
            FieldStarted = true;
        }
    }
    if (Quoted)
        throw std::runtime_error("unclosed quote");
    if (FieldStarted || !Row.empty()) {
        EndField();
        Rows.push_back(std::move(Row));
    }
    return Rows;
}

}  // namespace zelvo
