/*
 * Reads and writes the live settings in the section Live as integers: the interval and the stale
 * limit in milliseconds, polling as 1 or 0. A missing key reads as the default.
 */
#include "session/live_settings.h"

#include "common/ini_file.h"

namespace zelvo {

namespace {

constexpr const char* SectionLive = "Live";
constexpr const char* KeyPollInterval = "PollInterval";
constexpr const char* KeyStaleLimit = "StaleLimit";
constexpr const char* KeyPolling = "Polling";

}  // namespace

void TZelvoLiveSettings::ReadIni(const TIniFile& Ini)
{
    const TZelvoLiveSettings Default;
    const int32_t Interval = Ini.ReadInteger(SectionLive, KeyPollInterval, int32_t(Default.PollInterval.count()));
    // An interval outside 100 ms to 3600 s falls back to the default, e.g. 50 gives 1000 ms; a
    // stale limit of 0 or less does too.
    PollInterval = Interval >= MinPollInterval.count() && Interval <= MaxPollInterval.count()
                       ? std::chrono::milliseconds(Interval)
                       : Default.PollInterval;
    const int32_t Limit = Ini.ReadInteger(SectionLive, KeyStaleLimit, int32_t(Default.StaleLimit.count()));
    StaleLimit = Limit > 0 ? std::chrono::milliseconds(Limit) : Default.StaleLimit;
    Polling = Ini.ReadInteger(SectionLive, KeyPolling, Default.Polling) != 0;
}

void TZelvoLiveSettings::WriteIni(TIniFile& Ini) const
{
    Ini.WriteInteger(SectionLive, KeyPollInterval, int32_t(PollInterval.count()));
    Ini.WriteInteger(SectionLive, KeyStaleLimit, int32_t(StaleLimit.count()));
    Ini.WriteInteger(SectionLive, KeyPolling, Polling ? 1 : 0);
}

}  // namespace zelvo
