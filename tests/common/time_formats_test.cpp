// The time texts: every local format in zones east and west of UTC and
// before 1970, and the device's own date-time values.

#include "common/time_formats.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zelvo {
namespace {

using namespace std::chrono;

TEST(IsoTime, HostTimeCarriesMillisecondsAndTheZoneOffset)
{
    // 2026-12-15 07:03:07.045 UTC
    const system_clock::time_point Point{milliseconds(1'797'318'187'045)};
    // Zone is a POSIX TZ string, whose offset sign is the reverse of the ISO one: IST-5:30 lies
    // 5:30 east, so 07:03:07 UTC reads 12:33:07+05:30, and NST3:30 lies 3:30 west, so it reads
    // 03:33:07-03:30.
    struct TCase {
        const char* Zone;
        std::string_view Text;
    };
    for (const TCase& Case : {TCase{"UTC0", "2026-12-15T07:03:07.045+00:00"},
                              TCase{"IST-5:30", "2026-12-15T12:33:07.045+05:30"},
                              TCase{"NST3:30", "2026-12-15T03:33:07.045-03:30"}}) {
        {
            TScopedEnvironment Zone("TZ", Case.Zone);
            // tzset makes the C library read TZ again; without it the local conversions could
            // still use the zone of the previous case.
            tzset();
            EXPECT_EQ(IsoLocalTime(Point), Case.Text) << Case.Zone;
            if (Case.Zone == std::string_view("UTC0")) {
                // One millisecond before the epoch must fall back to the previous second with 999
                // ms, not show 00:00:00 with a negative millisecond.
                EXPECT_EQ(IsoLocalTime(system_clock::time_point{milliseconds(-1)}), "1969-12-31T23:59:59.999+00:00");
            }
        }
        // Runs after Zone has gone out of scope, so the next case and later tests start from the
        // process's own zone again.
        tzset();
    }
    // A device date-time of zero yields an empty text, not a date.
    EXPECT_EQ(IsoDeviceTime(0), "");
    // Device times are shown without milliseconds and without a zone offset.
    EXPECT_EQ(IsoDeviceTime(*EncodeDateTime({2026, 12, 15, 8, 3, 6, 0})), "2026-12-15T08:03:06");
}

TEST(TimeFormats, EachFormatShowsTheSameLocalMoment)
{
    struct TCase {
        int64_t Ms;
        std::string_view WithoutZone, DateTime, TimeOfDay;
    };
    // In a zone 5:30 east of UTC; the last is 1 ms before 1970 (UTC), which
    // must not show a negative millisecond.
    const TCase Cases[] = {
        {1'797'318'187'045, "2026-12-15T12:33:07.045", "2026-12-15 12:33:07.045", "12:33:07.045"},
        {1'797'318'187'999, "2026-12-15T12:33:07.999", "2026-12-15 12:33:07.999", "12:33:07.999"},
        {-1, "1970-01-01T05:29:59.999", "1970-01-01 05:29:59.999", "05:29:59.999"},
    };
    {
        TScopedEnvironment Zone("TZ", "IST-5:30");
        tzset();
        for (const TCase& Case : Cases) {
            const system_clock::time_point Point{milliseconds(Case.Ms)};
            // The three formats show the same local fields: ISO with a T, date and time with a
            // space, and the time of day alone.
            EXPECT_EQ(IsoLocalTimeWithoutZone(Point), Case.WithoutZone) << Case.Ms;
            EXPECT_EQ(LocalDateTimeText(Point), Case.DateTime) << Case.Ms;
            EXPECT_EQ(LocalTimeOfDayText(Point), Case.TimeOfDay) << Case.Ms;
        }
    }
    // Reads TZ again once Zone's scope has ended, as in the test above.
    tzset();
    EXPECT_EQ(DeviceDateTimeText(0), "");
    // Same device value as in IsoDeviceTime, with a space where the ISO text has a T.
    EXPECT_EQ(DeviceDateTimeText(*EncodeDateTime({2026, 12, 15, 8, 3, 6, 0})), "2026-12-15 08:03:06");
}

}  // namespace
}  // namespace zelvo
