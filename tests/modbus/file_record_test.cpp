/*
 * Checks TModbusFileRecord's rules on register ranges and indices, and TModbusFileRecordList's
 * handling of the records it holds. The parameterized cases run each range through both the
 * constructor and AdjustRange, and a refused adjustment must leave the record unchanged.
 * RaisedText turns a call into the text it raised, or "(nothing raised)".
 */
#include "modbus/file_record.h"

#include "modbus/raised.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rezidiz {
namespace {

using test::RaisedText;

// Copies registers 0 to RegCount-1 in order, so whole records can be compared as TRegValues.
TRegValues ValuesOf(const TModbusFileRecord& Record)
{
    TRegValues values;
    for (int32_t i = 0; i < Record.RegCount(); ++i)
        values.push_back(Record.RegValues(i));
    return values;
}

struct RangeCase {
    uint16_t Start;
    int32_t Count;
    const char* Error;  // empty: accepted
};

class FileRecordRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FileRecordRangeTest, CreateAndAdjustRangeCheckTheLastRegister)
{
    // Plain names: lambdas below capture them.
    const auto start = GetParam().Start;
    const auto count = GetParam().Count;
    const char* const error = GetParam().Error;
    // Construction must raise exactly the case's text, or nothing when Error is empty.
    EXPECT_EQ(RaisedText([&] { TModbusFileRecord record(7, start, count); }),
              *error ? error : "(nothing raised)");

    // A refused range leaves an existing record as it was.
    TModbusFileRecord record(7, 10, 2);
    // Gives the record a nonzero value, so a refused adjustment can be shown to keep {0, 0xBEEF}.
    record.SetRegValues(1, 0xBEEF);
    const std::string raised = RaisedText([&] { record.AdjustRange(start, count); });
    if (*error) {
        EXPECT_EQ(raised, error);
        EXPECT_EQ(record.StartReg(), 10);
        EXPECT_EQ(ValuesOf(record), (TRegValues{0, 0xBEEF}));
    } else {
        EXPECT_EQ(record.StartReg(), start);
        EXPECT_EQ(record.RegCount(), count);
    }
}

// The last register, start+count-1, may be at most 9999: 9990+10-1 = 9999 passes, while 9991+10-1
// = 10000 fails with the start named. A negative count names the bound 10000-start, so 9900 for
// start 100. Start 1 with INT32_MAX is reported as a bad start.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FileRecordRangeTest,
    ::testing::Values(RangeCase{9990, 10, ""}, RangeCase{9991, 10, "Starting register index is invalid (9991)"},
                      RangeCase{0, 10000, ""}, RangeCase{0, 10001, "Starting register index is invalid (0)"},
                      RangeCase{0, 0, ""}, RangeCase{65535, 1, "Starting register index is invalid (65535)"},
                      RangeCase{100, -1, "Value must be between 0 and 9900"},
                      RangeCase{0, INT32_MIN, "Value must be between 0 and 10000"},
                      RangeCase{1, INT32_MAX, "Starting register index is invalid (1)"}));

TEST(FileRecordTest, ResizingKeepsValuesAtTheirIndices)
{
    TModbusFileRecord record(1, 20, 3);
    for (int32_t i = 0; i < 3; ++i)
        record.SetRegValues(i, static_cast<uint16_t>(i + 1));
    // Growing pads with zeros and shrinking drops the tail; moving the start keeps values at their
    // indices.
    record.SetRegCount(5);
    EXPECT_EQ(ValuesOf(record), (TRegValues{1, 2, 3, 0, 0}));
    record.SetRegCount(2);
    EXPECT_EQ(ValuesOf(record), (TRegValues{1, 2}));
    EXPECT_EQ(record.StartReg(), 20);
    record.SetStartReg(500);
    EXPECT_EQ(ValuesOf(record), (TRegValues{1, 2}));
    // 9999 with two registers ends at 10000, so the start stays 500.
    EXPECT_EQ(RaisedText([&] { record.SetStartReg(9999); }), "Starting register index is invalid (9999)");
    EXPECT_EQ(record.StartReg(), 500);
}

TEST(FileRecordTest, RegisterIndexIsChecked)
{
    TModbusFileRecord empty(1, 0, 0);
    // An index must lie in 0 to RegCount-1, so an empty record refuses even 0.
    EXPECT_EQ(RaisedText([&] { empty.RegValues(0); }), "Register index is invalid (0)");
    TModbusFileRecord record(1, 0, 2);
    EXPECT_EQ(RaisedText([&] { record.RegValues(-1); }), "Register index is invalid (-1)");
    EXPECT_EQ(RaisedText([&] { record.SetRegValues(2, 1); }), "Register index is invalid (2)");
}

// Ownership faults (a leak or a double free) show up under the sanitizer build.
TEST(FileRecordListTest, OwnsItsRecords)
{
    TModbusFileRecordList list;
    TModbusFileRecord* first = list.Add(1, 0, 2);
    TModbusFileRecord* second = list.Add(2, 100, TRegValues{7, 8, 9});
    // Start 9999 holding one register is the last range allowed; two registers at 9999 are
    // refused, and Count stays 3.
    TModbusFileRecord* third = list.Add(3, 9999, 1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0), first);
    EXPECT_EQ(ValuesOf(*second), (TRegValues{7, 8, 9}));
    EXPECT_EQ(second->StartReg(), 100);

    EXPECT_EQ(RaisedText([&] { list.Add(4, 9999, 2); }), "Starting register index is invalid (9999)");
    EXPECT_EQ(list.Count(), 3);

    TModbusFileRecord stranger(9, 0, 1);
    // A record the list does not hold gives -1 and is left as it was.
    EXPECT_EQ(list.Remove(&stranger), -1);
    EXPECT_EQ(stranger.RegCount(), 1);
    // Removal returns the index and moves later records down, so third is now at 1.
    EXPECT_EQ(list.Remove(second), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1), third);

    // Delete and Items raise std::out_of_range for any index outside 0 to Count-1.
    EXPECT_THROW(list.Delete(2), std::out_of_range);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
    EXPECT_THROW(list.Items(2), std::out_of_range);
    list.Delete(0);
    EXPECT_EQ(list.Items(0), third);
    list.Add(5, 0, 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Add(6, 0, 4);  // freed by the list's destructor
}

}  // namespace
}  // namespace rezidiz
