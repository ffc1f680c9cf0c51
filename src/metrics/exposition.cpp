/*
 * Writes a metric set in the Prometheus text exposition format. Each family with samples gets a
 * HELP line, a TYPE line and one line per sample with its labels. Help text escapes backslash and
 * newline. Label values also escape double quotes, and a byte that does not start a well-formed
 * UTF-8 sequence becomes U+FFFD. Sample values use std::to_chars' shortest round-trip form, with
 * NaN and ±Inf spelled out. IsMetricName and IsLabelName check names against the format's
 * character rules.
 */
#include "metrics/exposition.h"

#include <charconv>
#include <cmath>

namespace zelvo::metrics {

namespace {

bool IsNameStart(char C, bool Colon)
{
    // Colon admits ':' for metric names only, not for label names.
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || (Colon && C == ':');
}

bool IsNameChar(char C, bool Colon)
{
    return IsNameStart(C, Colon) || (C >= '0' && C <= '9');
}

bool IsName(std::string_view Name, bool Colon)
{
    // The first character may not be a digit; the loop then checks every character, the first
    // again.
    if (Name.empty() || !IsNameStart(Name.front(), Colon))
        return false;
    for (const char C : Name)
        if (!IsNameChar(C, Colon))
            return false;
    return true;
}

// The length of the well-formed UTF-8 sequence at the start of Text (its
// first byte at least 0x80), or 0 when it is none.
size_t Utf8SequenceLength(std::string_view Text)
{
    const auto Byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char First = Byte(0);
    size_t Length = 0;
    // The second byte's range is narrowed per lead byte. After E0 it must be A0..BF and after F0
    // it must be 90..BF, which refuses overlong forms. After F4 it must be 80..8F, which keeps
    // code points at or below U+10FFFF.
    unsigned char Low = 0x80, High = 0xBF;  // the range of the second byte
    if (First >= 0xC2 && First <= 0xDF) {
        Length = 2;
    } else if (First >= 0xE0 && First <= 0xEF) {
        Length = 3;
        if (First == 0xE0)
            Low = 0xA0;
        if (First == 0xED)
            High = 0x9F;  // no surrogates
    } else if (First >= 0xF0 && First <= 0xF4) {
        Length = 4;
        if (First == 0xF0)
            Low = 0x90;
        if (First == 0xF4)
            High = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of Text gives 0 too, so a truncated last character turns into
    // one U+FFFD per byte.
    if (Text.size() < Length || Byte(1) < Low || Byte(1) > High)
        return 0;
    for (size_t i = 2; i < Length; ++i)
        if (Byte(i) < 0x80 || Byte(i) > 0xBF)
            return 0;
    return Length;
}

const char* TypeName(TMetricType Type)
{
    // Anything not a counter is written as a gauge.
    return Type == TMetricType::Counter ? "counter" : "gauge";
}

void AppendSample(std::string& Out, const std::string& Name, const TSample& Sample)
{
    Out += Name;
    if (!Sample.Labels.empty()) {
        Out += '{';
        bool First = true;
        for (const TLabel& Label : Sample.Labels) {
            if (!First)
                Out += ',';
            First = false;
            Out += Label.Name;
            Out += "=\"";
            AppendLabelValue(Out, Label.Value);
            Out += '"';
        }
        Out += '}';
    }
    Out += ' ';
    AppendSampleValue(Out, Sample.Value);
    Out += '\n';
}

}  // namespace

bool IsMetricName(std::string_view Name)
{
    return IsName(Name, true);
}

bool IsLabelName(std::string_view Name)
{
    // Label names starting with "__" are refused, as the format reserves them.
    return IsName(Name, false) && !Name.starts_with("__");
}

void AppendLabelValue(std::string& Out, std::string_view Value)
{
    size_t i = 0;
    while (i < Value.size()) {
        const char C = Value[i];
        if (static_cast<unsigned char>(C) >= 0x80) {
            // Prometheus refuses a whole scrape over one label value that is
            // not UTF-8: a stray byte (a port name, say) becomes U+FFFD.
            const size_t Length = Utf8SequenceLength(Value.substr(i));
            if (Length == 0) {
                Out += "\xEF\xBF\xBD";
                // Only the one bad byte is replaced and the scan resumes right after it: "\xFF"
                // followed by "a" gives U+FFFD, then "a".
                ++i;
            } else {
                Out.append(Value.substr(i, Length));
                i += Length;
            }
            continue;
        }
        switch (C) {
        case '\\': Out += "\\\\"; break;
        case '"': Out += "\\\""; break;
        case '\n': Out += "\\n"; break;
        default: Out += C;
        }
        ++i;
    }
}

void AppendHelpText(std::string& Out, std::string_view Help)
{
    for (const char C : Help) {
        switch (C) {
        case '\\': Out += "\\\\"; break;
        // Double quotes pass unescaped in help text; only label values escape them.
        case '\n': Out += "\\n"; break;
        default: Out += C;
        }
    }
}

void AppendSampleValue(std::string& Out, double Value)
{
    if (std::isnan(Value)) {
        Out += "NaN";
        return;
    }
    if (std::isinf(Value)) {
        Out += Value > 0 ? "+Inf" : "-Inf";
        return;
    }
    char Text[32];
    // A double's shortest form fits in 32 characters, so to_chars does not run out of room.
    const auto End = std::to_chars(Text, Text + sizeof Text, Value).ptr;
    Out.append(Text, End);
}

std::string ExpositionText(const TMetricSet& Set)
{
    std::string Out;
    Out.reserve(4096);
    for (const TMetricFamily& Family : Set.Families()) {
        // A family without samples is left out entirely, its HELP and TYPE lines too.
        if (Family.Samples.empty())
            continue;
        Out += "# HELP ";
        Out += Family.Name;
        Out += ' ';
        AppendHelpText(Out, Family.Help);
        Out += "\n# TYPE ";
        Out += Family.Name;
        Out += ' ';
        Out += TypeName(Family.Type);
        Out += '\n';
        for (const TSample& Sample : Family.Samples)
            AppendSample(Out, Family.Name, Sample);
    }
    return Out;
}

}  // namespace zelvo::metrics
