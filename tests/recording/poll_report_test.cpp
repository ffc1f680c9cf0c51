// The counters as the tool prints them: a serial line's text as short as
// ever, a gateway's faults and late replies once there are any.

#include "recording/poll_report.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(PollReport, GatewayAndLateCountsAppearInTheTextOnlyOnceThereAreAny)
{
    TLinkCounts Counts;
    Counts.Requests = 3;
    Counts.Normal = 3;
    EXPECT_EQ(CountersText(Counts),
              "requests 3, normal 3, timeouts 0, damaged 0, exceptions 0, unmatched 0, writes 0");
    Counts.GatewayNoResponse = 2;
    Counts.Late = 1;
    EXPECT_EQ(CountersText(Counts), "requests 3, normal 3, timeouts 0, damaged 0, exceptions 0, unmatched 0, writes 0, "
                                    "gateway path unavailable 0, gateway no response 2, late 1");
    const auto Json = CountersJson(Counts);
    EXPECT_EQ(Json["gatewayPathUnavailable"], 0);
    EXPECT_EQ(Json["gatewayNoResponse"], 2);
    EXPECT_EQ(Json["late"], 1);
}

}  // namespace
}  // namespace zelvo
