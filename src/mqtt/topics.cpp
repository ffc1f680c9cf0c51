#include "mqtt/topics.h"

#include <algorithm>
#include <stdexcept>

namespace zelvo::mqtt {

std::string TopicLevel(const std::string& Name)
{
    std::string Result;
    for (const char c : Name) {
        const bool Safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        Result += Safe ? c : '_';
    }
    return Result.empty() ? "_" : Result;
}

std::string LineId(const std::string& PortPath, const std::string& ByIdPath)
{
    if (!ByIdPath.empty())
        return TopicLevel(ByIdPath.substr(ByIdPath.rfind('/') + 1));
    std::string Name = PortPath;
    if (Name.rfind("/dev/", 0) == 0)
        Name = Name.substr(5);
    while (!Name.empty() && Name.front() == '/')
        Name.erase(0, 1);
    return TopicLevel(Name);
}

std::string TopicPrefix(const std::string& Prefix)
{
    std::string Result;
    size_t Start = 0;
    while (Start <= Prefix.size()) {
        const size_t End = std::min(Prefix.find('/', Start), Prefix.size());
        const std::string Level = Prefix.substr(Start, End - Start);
        if (!Level.empty())
            Result += (Result.empty() ? "" : "/") + TopicLevel(Level);
        Start = End + 1;
    }
    if (Result.empty())
        throw std::invalid_argument("The topic prefix must not be empty");
    return Result;
}

TDeviceTopics DeviceTopics(const std::string& Prefix, const std::string& Line, uint8_t Address)
{
    const std::string Device = Prefix + "/" + Line + "/" + std::to_string(Address);
    return {BridgeAvailabilityTopic(Prefix, Line), Device + "/state", Device + "/availability"};
}

std::string BridgeAvailabilityTopic(const std::string& Prefix, const std::string& Line)
{
    return Prefix + "/" + Line + "/availability";
}

}  // namespace zelvo::mqtt
