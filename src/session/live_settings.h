#pragma once
// TZelvoLiveSettings: how the live tool polls and judges freshness, kept in
// the settings file's section "Live".

#include <chrono>

namespace zelvo {

class TIniFile;

struct TZelvoLiveSettings {
    static constexpr std::chrono::milliseconds MinPollInterval{100};
    static constexpr std::chrono::milliseconds MaxPollInterval{3600 * 1000};

    std::chrono::milliseconds PollInterval{1000};
    std::chrono::milliseconds StaleLimit{10000};
    bool Polling = false;  // whether polling was on when the program ended

    bool operator==(const TZelvoLiveSettings&) const = default;

    // Values out of range keep their defaults.
    void ReadIni(const TIniFile& Ini);
    void WriteIni(TIniFile& Ini) const;
};

}  // namespace zelvo
