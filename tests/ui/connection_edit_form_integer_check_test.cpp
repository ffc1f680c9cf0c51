// CheckIntegerEdit: which texts are numbers, the range check and its
// messages, and the focus it gives a box it refuses.

#include "connection_edit_form_fixture.h"

#include "modbus/errors.h"
#include "ui/integer_edit_check.h"

#include <QVBoxLayout>

namespace zelvo::test {
namespace {

// One row of the table: when Message is empty the text must be accepted and CheckIntegerEdit must
// return Value, otherwise Value is ignored and the call must throw with exactly Message as its
// what() text.
struct TCheckCase {
    const char* Text;
    int64_t Min;
    int64_t Max;
    int64_t Value;        // when accepted
    std::string Message;  // empty: accepted
};

TEST(CheckIntegerEditTest, AcceptsIntegersWithinTheRangeAndNamesTheFault)
{
    // The largest 32-bit unsigned value is the upper bound for most rows, so "4294967296", one
    // past it, parses but fails the range. "9223372036854775808", one past the int64_t maximum, is
    // refused as not an integer rather than as out of range.
    const int64_t max = 4294967295;
    const TCheckCase cases[] = {
        {"0", 0, max, 0, ""},
        {"4294967295", 0, max, max, ""},
        {"  42 ", 0, max, 42, ""},
        {"+7", 0, max, 7, ""},
        {"007", 0, max, 7, ""},
        {"", 0, max, 0, NotAnIntegerMessage("")},
        {"  ", 0, max, 0, NotAnIntegerMessage("  ")},
        {"12a", 0, max, 0, NotAnIntegerMessage("12a")},
        {"1.5", 0, max, 0, NotAnIntegerMessage("1.5")},
        {"+", 0, max, 0, NotAnIntegerMessage("+")},
        {"+-3", 0, max, 0, NotAnIntegerMessage("+-3")},
        {"9223372036854775808", 0, max, 0, NotAnIntegerMessage("9223372036854775808")},
        {"4294967296", 0, max, 0, RangeMessage("0", "4294967295")},
        {"-1", 0, max, 0, RangeMessage("0", "4294967295")},
        {"0", 1, max, 0, RangeMessage("1", "4294967295")},
        // Equal bounds check nothing but the number itself.
        {"-9223372036854775808", 0, 0, INT64_MIN, ""},
        {"x", 0, 0, 0, NotAnIntegerMessage("x")},
    };
    // One edit serves every row, since setText replaces the whole text before each check.
    QLineEdit edit;
    for (const TCheckCase& c : cases) {
        SCOPED_TRACE(c.Text);
        edit.setText(QString::fromUtf8(c.Text));
        // Accepted rows compare the returned value; refused rows fall through to the try block and
        // must throw.
        if (c.Message.empty()) {
            EXPECT_EQ(CheckIntegerEdit(&edit, c.Min, c.Max), c.Value);
            continue;
        }
        try {
            CheckIntegerEdit(&edit, c.Min, c.Max);
            // Reached only when the check returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const rezidiz::ERezIdizError& E) {
            EXPECT_EQ(E.what(), c.Message);
        }
    }
}

// The check moves focus to a refused box so the user sees which one is wrong, but a disabled box
// cannot take focus.
TEST(CheckIntegerEditTest, RefusedBoxGetsTheFocusOnlyWhenItCanTakeIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* box = new QLineEdit(&window);
    layout->addWidget(other);
    layout->addWidget(box);
    window.show();
    // Focus starts on the other box so that any move onto box can be observed.
    other->setFocus();

    box->setText("bad");
    // While box is disabled, the refusal still throws but focus must stay on other.
    SetEditEnabled(box, false);
    EXPECT_THROW(CheckIntegerEdit(box, 0, 10), rezidiz::ERezIdizError);
    EXPECT_EQ(window.focusWidget(), other);

    // Once enabled again, the same refusal moves focus onto box.
    SetEditEnabled(box, true);
    EXPECT_THROW(CheckIntegerEdit(box, 0, 10), rezidiz::ERezIdizError);
    EXPECT_EQ(window.focusWidget(), box);
}

}  // namespace
}  // namespace zelvo::test
