/*
 * Checks the layout helpers used when painting the grid: where relay and timer pictures go, how
 * wide the flow bar fills, which face a button gets, and the fonts for cells. Each test calls the
 * helpers with fixed rectangles and numbers and compares exact results, so no widget is shown.
 */
#include "ui/modbus_view_painting.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

// Slots run from relay 8 in slot 0 down to relay 0 in slot 8, and slot 0 has no timer (-1). The
// loop checks that each of bits 0–7 finds its relay and its timer in the same slot.
TEST(RelayAndTimerSlots, RelayEightLeftmostAndTimersUnderTheirRelays)
{
    EXPECT_EQ(RelayInSlot(0), 8);
    EXPECT_EQ(RelayInSlot(8), 0);
    EXPECT_EQ(TimerInSlot(0), -1);
    EXPECT_EQ(TimerInSlot(1), 7);
    EXPECT_EQ(TimerInSlot(8), 0);
    for (int32_t Bit = 0; Bit < 8; ++Bit) {
        int32_t RelaySlot = -1;
        int32_t TimerSlot = -1;
        for (int32_t Slot = 0; Slot < RelaySlotCount; ++Slot) {
            if (RelayInSlot(Slot) == Bit)
                RelaySlot = Slot;
            if (TimerInSlot(Slot) == Bit)
                TimerSlot = Slot;
        }
        EXPECT_EQ(RelaySlot, TimerSlot) << "bit " << Bit;
    }
}

// x is left + slot × 16, and y centres the picture: slot 3 gives 10 + 48 = 58, and (21 − 16) / 2 =
// 2 puts y at 20 + 2 = 22.
TEST(RelayAndTimerSlots, PositionsOneImageApartAndCentredTruncating)
{
    const QSize Picture(16, 16);
    EXPECT_EQ(SlotPosition(QRect(10, 20, 180, 21), 0, Picture), QPoint(10, 22));
    EXPECT_EQ(SlotPosition(QRect(10, 20, 180, 21), 3, Picture), QPoint(58, 22));
    EXPECT_EQ(SlotPosition(QRect(10, 20, 180, 21), 8, Picture), QPoint(138, 22));
    // A cell lower than the picture: (15 - 16) / 2 truncates to 0, not -1.
    EXPECT_EQ(SlotPosition(QRect(0, 40, 180, 15), 0, Picture), QPoint(0, 40));
}

// The fill is InnerWidth × Flow / 100, rounded half to even. 50 × 3 / 100 = 1.5 gives 2, 50 × 5 /
// 100 = 2.5 gives 2, and 144 × 255 / 100 = 367.2 gives 367, wider than the bar.
TEST(FlowBar, FillWidthRoundsHalvesToEvenAndIsNotLimited)
{
    struct TCase {
        int32_t InnerWidth, Flow, Width;
    };
    const TCase Cases[] = {
        {144, 0, 0},   {144, 100, 144}, {144, 150, 216}, {144, 42, 60},  // 60.48
        {50, 1, 0},    {50, 3, 2},      {50, 5, 2},      {150, 1, 2},   {150, 3, 4},
        {144, 255, 367},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(FlowFillWidth(Case.InnerWidth, Case.Flow), Case.Width)
            << Case.InnerWidth << " x " << Case.Flow;
}

// The text rectangle is the cell shrunk by 1 pixel on each side. The fill sits a further 2 pixels
// in, which leaves an inner width of 178 − 4 = 174 and a height of 16.
TEST(FlowBar, LayoutThemedAndPlain)
{
    const QRect Cell(180, 200, 180, 22);
    const TFlowBarLayout Themed = FlowBarLayout(Cell, 150, true);
    EXPECT_EQ(Themed.TextRect, QRect(181, 201, 178, 20));
    EXPECT_TRUE(Themed.Bar);
    EXPECT_EQ(Themed.FrameRect, Themed.TextRect);
    // Inner width 174: 261 pixels, past the bar's end.
    EXPECT_EQ(Themed.FillRect, QRect(183, 203, 261, 16));
    EXPECT_EQ(FlowBarLayout(Cell, 0, true).FillRect.width(), 0);
    EXPECT_EQ(FlowBarLayout(Cell, 100, true).FillRect.width(), 174);

    const TFlowBarLayout Plain = FlowBarLayout(Cell, 150, false);
    EXPECT_FALSE(Plain.Bar);
    EXPECT_EQ(Plain.TextRect, Themed.TextRect);
    EXPECT_EQ(FlowText(42), "42 dl");
    EXPECT_EQ(FlowText(0), "0 dl");
}

TEST(FlowBar, TextFontFillsTheCellHeight)
{
    // The font's line height must fall at most 3 pixels below the requested height and never above
    // it.
    for (int32_t Height : {12, 18, 20, 30}) {
        const QFont Font = FontOfHeight(QFont(), Height);
        const int32_t Line = QFontMetrics(Font).height();
        EXPECT_LE(Line, Height);
        EXPECT_GE(Line, Height - 3) << Height;
    }
}

// Disabled wins over everything else. An enabled button is pressed only when the pointer is over
// it with the left button down, hot when over it without the button, and otherwise normal.
TEST(ButtonFaces, StateChosenInOrder)
{
    struct TCase {
        bool Enabled, Over, LeftDown;
        TButtonFace Face;
    };
    const TCase Cases[] = {
        {false, true, true, bfDisabled}, {false, false, false, bfDisabled},
        {true, true, true, bfPressed},   {true, true, false, bfHot},
        {true, false, true, bfNormal},   {true, false, false, bfNormal},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(ChooseButtonFace(Case.Enabled, Case.Over, Case.LeftDown), Case.Face)
            << Case.Enabled << Case.Over << Case.LeftDown;
    // The button's text is drawn 4 pixels higher than its cell.
    EXPECT_EQ(ButtonTextRect(QRect(360, 0, 150, 22)), QRect(360, -4, 150, 22));
}

TEST(CellFont, RegularWhateverTheStyle)
{
    QFont Font;
    Font.setBold(true);
    Font.setItalic(true);
    Font.setUnderline(true);
    Font.setStrikeOut(true);
    const QFont Regular = RegularFont(Font);
    EXPECT_FALSE(Regular.bold());
    EXPECT_FALSE(Regular.italic());
    EXPECT_FALSE(Regular.underline());
    EXPECT_FALSE(Regular.strikeOut());
}

}  // namespace
}  // namespace zelvo
