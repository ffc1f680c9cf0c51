#include "modbus/transaction.h"

#include <gtest/gtest.h>

namespace rezidiz {
namespace {

// Checks that ExceptionFromCode maps codes 1 to 8 onto the matching exception values and every
// other byte onto seUnknown, and that a new transaction starts with two empty buffers of the given
// capacity and a zeroed record.
TEST(TransactionTest, ExceptionFromCodeMapsOnlyTheKnownCodes)
{
    for (int code = 0; code <= 255; ++code) {
        // Assumes the enum values equal the codes 1 to 8; the two checks below pin the ends of
        // that range by name.
        const TServerException expected = code >= 1 && code <= 8 ? TServerException(code) : seUnknown;
        EXPECT_EQ(ExceptionFromCode(static_cast<uint8_t>(code)), expected) << code;
    }
    EXPECT_EQ(ExceptionFromCode(1), seIllegalCommand);
    EXPECT_EQ(ExceptionFromCode(8), seMemoryParityError);
}

TEST(TransactionTest, NewTransactionHasTwoEmptyFramesAndAZeroRecord)
{
    TModbusTransaction transaction(256);
    for (const TModbusBuffer* buffer : {&transaction.QueryBuffer(), &transaction.ReplyBuffer()}) {
        EXPECT_EQ(buffer->Capacity(), 256);
        EXPECT_EQ(buffer->Size(), 0);
        EXPECT_EQ(buffer->Position(), 0);
    }
    // Query and reply use separate storage, so building a reply cannot overwrite the query.
    EXPECT_NE(transaction.QueryBuffer().StartPtr(), transaction.ReplyBuffer().StartPtr());
    EXPECT_EQ(transaction.Info.ID, 0u);
    EXPECT_EQ(transaction.Info.Address, 0);
    EXPECT_EQ(transaction.Info.UserData, nullptr);
    EXPECT_EQ(transaction.Info.Retries, 0u);
    EXPECT_EQ(transaction.Info.Reply, srNone);
    EXPECT_EQ(transaction.Info.Exception, seUnknown);
    EXPECT_EQ(transaction.Info.ExceptionCode, 0);
    EXPECT_FALSE(transaction.Custom);
    EXPECT_FALSE(transaction.Promiscuous);
    EXPECT_EQ(transaction.Originator, nullptr);
}

}  // namespace
}  // namespace rezidiz
