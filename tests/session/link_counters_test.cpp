// The link counters from the link's own record of each transaction: a
// gateway's exceptions apart from the device's, and late bytes thrown away.

#include "session/link_counters.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace rezidiz;

TTransactionInfo Exception(uint8_t Code)
{
    TTransactionInfo Info;
    Info.Retries = 1;
    Info.Reply = srExceptionReply;
    Info.ExceptionCode = Code;
    Info.Outcomes = {srExceptionReply};
    return Info;
}

TEST(LinkCounters, AGatewaysExceptionsAreCountedApartFromTheDevices)
{
    TLinkCounters Counters;
    for (const uint8_t Code : {0x02, 0x0A, 0x0B, 0x0B, 0x04})
        Counters.Count(Exception(Code), 3);
    const TLinkCounts& Counts = Counters.Counts();
    EXPECT_EQ(Counts.Exceptions, 2u);
    EXPECT_EQ(Counts.GatewayPathUnavailable, 1u);
    EXPECT_EQ(Counts.GatewayNoResponse, 2u);
    EXPECT_EQ(Counts.Requests, 5u);
}

TEST(LinkCounters, LateBytesDroppedBeforeAttemptsAreCounted)
{
    TTransactionInfo Info;
    Info.Retries = 2;
    Info.LateDropped = 1;
    Info.Outcomes = {srNone, srNormalReply};
    TLinkCounters Counters;
    Counters.Count(Info, 3);
    Counters.Count(Info, 3);
    EXPECT_EQ(Counters.Counts().Late, 2u);
    EXPECT_EQ(Counters.Counts().Timeouts, 2u);
    TLinkCounts Sum;
    Sum += Counters.Counts();
    Sum += Counters.Counts();
    EXPECT_EQ(Sum.Late, 4u);
}

}  // namespace
}  // namespace zelvo
