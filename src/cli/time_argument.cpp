/*
 * Parses the time and span arguments of the store's commands into milliseconds. ParseTimeArgument
 * tries "now", then a minus sign followed by a duration taken back from NowMs, then a local date
 * with an optional time, converted through EncodeDateTime and DateTimeToSystemClock; anything else
 * raises TUsageError naming the option. ParseSpanArgument reuses the same duration form and
 * accepts only positive whole minutes.
 */
#include "cli/time_argument.h"

#include "cli/command.h"
#include "common/date_time.h"

#include <chrono>
#include <cstdio>
#include <regex>

namespace zelvo::cli {

namespace {

constexpr int64_t SecondMs = 1000;

// "90s", "30m", "24h", "7d": milliseconds, or -1.
int64_t DurationMs(const std::string& Text)
{
    // At most nine digits and one lowercase unit, with no spaces or fractions; the largest value,
    // 999999999d, gives about 8.6e16 ms and still fits in int64_t.
    static const std::regex Pattern("([0-9]{1,9})([smhd])");
    std::smatch Match;
    if (!std::regex_match(Text, Match, Pattern))
        return -1;
    const int64_t Count = std::stoll(Match[1].str());
    switch (Match[2].str()[0]) {
    case 's': return Count * SecondMs;
    case 'm': return Count * 60 * SecondMs;
    case 'h': return Count * 3600 * SecondMs;
    // Only 'd' can reach this branch, because the pattern admits just four unit letters.
    default: return Count * 86400 * SecondMs;
    }
}

}  // namespace

int64_t ParseTimeArgument(const std::string& Text, int64_t NowMs, const std::string& Option)
{
    if (Text == "now")
        return NowMs;
    // A minus sign without a valid duration falls through to the date pattern, which cannot match
    // it, and so ends in the usage error.
    if (!Text.empty() && Text[0] == '-') {
        const int64_t Back = DurationMs(Text.substr(1));
        if (Back >= 0)
            return NowMs - Back;
    }
    // A date alone means midnight, an hour needs its minutes, seconds are optional, and the date
    // and time are joined by T or a space.
    static const std::regex Pattern("([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?");
    std::smatch Match;
    if (std::regex_match(Text, Match, Pattern)) {
        TDateTimeParts Parts;
        Parts.Year = std::stoi(Match[1].str());
        Parts.Month = std::stoi(Match[2].str());
        Parts.Day = std::stoi(Match[3].str());
        Parts.Hour = Match[4].matched ? std::stoi(Match[4].str()) : 0;
        Parts.Minute = Match[5].matched ? std::stoi(Match[5].str()) : 0;
        Parts.Second = Match[6].matched ? std::stoi(Match[6].str()) : 0;
        // When EncodeDateTime yields no value, the text falls through to the usage error.
        if (const auto Value = EncodeDateTime(Parts))
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       DateTimeToSystemClock(*Value).time_since_epoch())
                .count();
    }
    throw TUsageError(Option + ": " + Text +
                      " is no time: give a local date and time (2026-12-15T08:00), now, or a time back (-24h, -7d)");
}

int64_t ParseSpanArgument(const std::string& Text, const std::string& Option)
{
    const int64_t Ms = DurationMs(Text);
    // For example, "90s" gives 90000, which is not a multiple of 60000 and is refused; "0m" is
    // refused as zero; "1d" gives 86400000 and is accepted.
    if (Ms <= 0 || Ms % (60 * SecondMs) != 0)
        throw TUsageError(Option + ": " + Text + " is no span of whole minutes (1m, 15m, 1h, 1d)");
    return Ms;
}

}  // namespace zelvo::cli
