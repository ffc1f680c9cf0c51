/*
 * Works out, as pure arithmetic on rectangles, fonts and flags, where the grid's overlaid pictures
 * go, how wide the flow fill is, and which face a button takes.
 */
#include "ui/modbus_view_painting.h"

#include <QFontMetrics>

#include <cmath>
#include <limits>

namespace zelvo {

int32_t RelayInSlot(int32_t Slot)
{
    // Slot 0 gives relay 8, and slot 8 gives relay 0.
    return RelaySlotCount - 1 - Slot;
}

int32_t TimerInSlot(int32_t Slot)
{
    // Slot 1 gives timer 7, and slot 8 gives timer 0.
    return Slot == 0 ? -1 : RelaySlotCount - 1 - Slot;
}

QPoint SlotPosition(const QRect& Cell, int32_t Slot, QSize Picture)
{
    // For a cell at left 10, top 20, height 21 with 16 x 16 pictures, slot 2 sits at (42, 22),
    // since (21 - 16) / 2 = 2.
    return {Cell.left() + Slot * Picture.width(), Cell.top() + (Cell.height() - Picture.height()) / 2};
}

int32_t FlowFillWidth(int32_t InnerWidth, int32_t Flow)
{
    const double Exact = double(InnerWidth) / 100.0 * double(Flow);
    if (!std::isfinite(Exact))
        return 0;
    double Rounded = std::round(Exact);  // halves away from zero ...
    // std::round would take 2.5 up to 3; this makes it 2 and leaves 3.5 at 4. With an inner width
    // of 50, a flow of 5 gives 2 and a flow of 7 gives 4.
    if (std::fabs(Exact - std::trunc(Exact)) == 0.5)
        Rounded = 2.0 * std::round(Exact / 2.0);  // ... except that halves go to even
    // A result that does not fit in int32_t counts as no width.
    if (Rounded < double(std::numeric_limits<int32_t>::min()) || Rounded > double(std::numeric_limits<int32_t>::max()))
        return 0;
    return int32_t(Rounded);
}

QString FlowText(int32_t Flow)
{
    return QString::number(Flow) + QStringLiteral(" dl");
}

TFlowBarLayout FlowBarLayout(const QRect& Cell, int32_t Flow, bool Themed)
{
    TFlowBarLayout Layout;
    Layout.TextRect = Cell.adjusted(1, 1, -1, -1);
    // Without themed drawing, Bar stays false and the frame and fill stay empty rectangles.
    if (!Themed)
        return Layout;
    Layout.Bar = true;
    Layout.FrameRect = Layout.TextRect;
    const QRect Inner = Layout.FrameRect.adjusted(2, 2, -2, -2);
    // For a cell (0, 0, 100 x 20) the text rect is (1, 1, 98 x 18), the inner rect is (3, 3, 94 x
    // 14), and a flow of 50 fills 47 pixels.
    Layout.FillRect = QRect(Inner.left(), Inner.top(), FlowFillWidth(Inner.width(), Flow), Inner.height());
    return Layout;
}

QFont FontOfHeight(const QFont& Font, int32_t Height)
{
    QFont Result(Font);
    // A zero or negative height returns the font unchanged.
    if (Height <= 0)
        return Result;
    int32_t Size = Height;
    Result.setPixelSize(Size);
    // Pixel size sets the em; the line is taller by the font's leading.
    while (Size > 1 && QFontMetrics(Result).height() > Height) {
        --Size;
        Result.setPixelSize(Size);
    }
    return Result;
}

TButtonFace ChooseButtonFace(bool GridEnabled, bool PointerOverCell, bool LeftButtonDown)
{
    // Disabled is tested first, so it wins over a pressed or hot pointer.
    if (!GridEnabled)
        return bfDisabled;
    if (PointerOverCell && LeftButtonDown)
        return bfPressed;
    if (PointerOverCell)
        return bfHot;
    return bfNormal;
}

QRect ButtonTextRect(const QRect& Cell)
{
    return Cell.translated(0, -4);
}

QFont RegularFont(QFont Font)
{
    // Font is taken by value, so the caller's font keeps its style.
    Font.setBold(false);
    Font.setItalic(false);
    Font.setUnderline(false);
    Font.setStrikeOut(false);
    return Font;
}

}  // namespace zelvo
