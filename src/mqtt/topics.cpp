/*
 * Builds and checks the bridge's MQTT topic names: sanitised levels, the line id, the validated
 * prefix, each device's topics, and the filters that find retained device topics. DeviceTopics,
 * RetainedDeviceFilters and RetainedDeviceAddress share the layout prefix/line/address/kind. A
 * topic written by the first is matched by the second and parsed back by the third, with
 * RetainedKinds listing the kinds the last two accept.
 */
#include "mqtt/topics.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace zelvo::mqtt {

std::string TopicLevel(const std::string& Name)
{
    std::string Result;
    for (const char c : Name) {
        const bool Safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        // Every byte other than a letter, digit, '-', '_' or '.' becomes one '_', so a two-byte
        // UTF-8 letter gives "__", and '/', '+' or '#' can never split a level or act as a
        // wildcard.
        Result += Safe ? c : '_';
    }
    // An empty name would make an empty level, so it gives "_" instead.
    return Result.empty() ? "_" : Result;
}

std::string LineId(const std::string& PortPath, const std::string& ByIdPath)
{
    // Only the last path part of the by-id link is used; with no slash, rfind gives npos, and npos
    // + 1 wraps to 0, so the whole text is taken.
    if (!ByIdPath.empty())
        return TopicLevel(ByIdPath.substr(ByIdPath.rfind('/') + 1));
    std::string Name = PortPath;
    // For example, /dev/ttyUSB0 gives ttyUSB0, while any other path loses only its leading
    // slashes, so /tmp/x gives tmp_x.
    if (Name.rfind("/dev/", 0) == 0)
        Name = Name.substr(5);
    while (!Name.empty() && Name.front() == '/')
        Name.erase(0, 1);
    return TopicLevel(Name);
}

namespace {

// Whether Text is well-formed UTF-8 (no overlong forms, no surrogates).
bool ValidUtf8(const std::string& Text)
{
    size_t i = 0;
    while (i < Text.size()) {
        const auto Byte = static_cast<unsigned char>(Text[i]);
        size_t Length = 0;
        uint32_t Code = 0;
        if (Byte < 0x80) {
            ++i;
            continue;
        } else if ((Byte & 0xE0) == 0xC0) {
            Length = 2;
            Code = Byte & 0x1F;
        } else if ((Byte & 0xF0) == 0xE0) {
            Length = 3;
            Code = Byte & 0x0F;
        } else if ((Byte & 0xF8) == 0xF0) {
            Length = 4;
            Code = Byte & 0x07;
        } else {
            // A continuation byte, or 0xF8 and above, cannot start a sequence.
            return false;
        }
        if (i + Length > Text.size())
            return false;
        for (size_t k = 1; k < Length; ++k) {
            const auto Next = static_cast<unsigned char>(Text[i + k]);
            if ((Next & 0xC0) != 0x80)
                return false;
            Code = (Code << 6) | (Next & 0x3F);
        }
        const uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Least refuses overlong forms; for example, C0 80 decodes to 0, which is below 0x80 for
        // two bytes. Code points beyond the Unicode range and UTF-16 surrogates are refused as
        // well.
        if (Code < Least[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
            return false;
        i += Length;
    }
    return true;
}

}  // namespace

void CheckTopicPrefix(const std::string& Prefix)
{
    const auto Refuse = [](const std::string& Why) { throw std::invalid_argument("The topic prefix " + Why); };
    // An empty prefix, or one of slashes only, counts as empty, since TopicPrefix would drop every
    // level.
    if (Prefix.find_first_not_of('/') == std::string::npos)
        Refuse("must not be empty");
    if (Prefix.size() > 1024)
        Refuse("is too long (at most 1024 bytes)");
    if (!ValidUtf8(Prefix))
        Refuse("is not valid UTF-8");
    for (const char c : Prefix) {
        const auto Byte = static_cast<unsigned char>(c);
        if (Byte < 0x20 || Byte == 0x7F)
            Refuse("must not contain control characters");
        if (c == '+' || c == '#')
            Refuse("must not contain the wildcards '+' and '#'");
    }
    // Topics beginning with '$' belong to the broker ($SYS/...).
    if (Prefix[Prefix.find_first_not_of('/')] == '$')
        Refuse("must not begin with '$', which brokers keep for themselves");
}

std::string TopicPrefix(const std::string& Prefix)
{
    CheckTopicPrefix(Prefix);
    std::string Result;
    size_t Start = 0;
    // The test uses <= so the text after the last slash forms a level too; empty levels from
    // leading, repeated or trailing slashes are skipped, so "/a//b/" gives "a/b".
    while (Start <= Prefix.size()) {
        const size_t End = std::min(Prefix.find('/', Start), Prefix.size());
        const std::string Level = Prefix.substr(Start, End - Start);
        if (!Level.empty())
            Result += (Result.empty() ? "" : "/") + TopicLevel(Level);
        Start = End + 1;
    }
    return Result;
}

TDeviceTopics DeviceTopics(const std::string& Prefix, const std::string& Line, uint8_t Address)
{
    // The address is written in decimal without leading zeros, which is the form
    // RetainedDeviceAddress accepts.
    const std::string Device = Prefix + "/" + Line + "/" + std::to_string(Address);
    return {BridgeAvailabilityTopic(Prefix, Line), Device + "/state", Device + "/availability", Device + "/journal",
            Device + "/maintenance"};
}

std::string BridgeAvailabilityTopic(const std::string& Prefix, const std::string& Line)
{
    return Prefix + "/" + Line + "/availability";
}

std::string LineJournalTopic(const std::string& Prefix, const std::string& Line)
{
    return Prefix + "/" + Line + "/journal";
}

namespace {

// The kinds a device's retained topics end in.
constexpr const char* RetainedKinds[] = {"state", "availability", "maintenance"};

}  // namespace

std::vector<std::string> RetainedDeviceFilters(const std::string& Prefix, const std::string& Line)
{
    std::vector<std::string> Result;
    for (const char* Kind : RetainedKinds)
        Result.push_back(Prefix + "/" + Line + "/+/" + Kind);
    return Result;
}

std::optional<uint8_t> RetainedDeviceAddress(const std::string& Prefix, const std::string& Line,
                                             const std::string& Topic)
{
    const std::string Head = Prefix + "/" + Line + "/";
    if (!Topic.starts_with(Head))
        return std::nullopt;
    const std::string Rest = Topic.substr(Head.size());
    const size_t Slash = Rest.find('/');
    // This also turns away the bridge's own availability topic, which has no address level.
    if (Slash == std::string::npos)
        return std::nullopt;
    const std::string Number = Rest.substr(0, Slash);
    const std::string Kind = Rest.substr(Slash + 1);
    // Any other kind, such as journal, or a deeper path such as 5/state/x, is not a device's
    // retained topic.
    if (std::find(std::begin(RetainedKinds), std::end(RetainedKinds), Kind) == std::end(RetainedKinds))
        return std::nullopt;
    // The address as DeviceTopics writes it: no sign, no leading zero.
    if (Number.empty() || Number.size() > 3 || Number.find_first_not_of("0123456789") != std::string::npos ||
        (Number.size() > 1 && Number[0] == '0'))
        return std::nullopt;
    // At most three digits, so stoi cannot overflow; 256 to 999 are refused next.
    const int Address = std::stoi(Number);
    if (Address > 255)
        return std::nullopt;
    return uint8_t(Address);
}

}  // namespace zelvo::mqtt
