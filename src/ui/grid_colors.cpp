/*
 * Sets the grid's highlight colours for the focused and unfocused states and greys disabled text.
 * Every other palette role stays as the view had it.
 */
#include "ui/grid_colors.h"

#include "ui/modbus_view.h"

#include <QPalette>

namespace zelvo {

void ApplyGridColors(TModbusView& View)
{
    QPalette Palette = View.palette();
    Palette.setColor(QPalette::Active, QPalette::Highlight, GridSelectionColor);
    Palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    Palette.setColor(QPalette::Inactive, QPalette::Highlight, GridBorderColor);
    Palette.setColor(QPalette::Inactive, QPalette::HighlightedText, GridHotColor);
    Palette.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
    View.setPalette(Palette);
}

}  // namespace zelvo
