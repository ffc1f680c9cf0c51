#pragma once
// TStateImageList: the main window's list of the four 16 x 16 state pictures
// that the grid paints, by the indices of device/image_indices.h. Icons are
// drawn for the size and pixel ratio they are asked at.

#include <QIcon>
#include <QString>

#include <cstdint>

class QPainter;

namespace zelvo {

class TStateImageList {
public:
    TStateImageList();

    int32_t Count() const;
    int32_t Width() const { return 16; }
    int32_t Height() const { return 16; }

    // "item_disable", "item_enable", "ok_button", "stop"; empty when unknown.
    QString Name(int32_t Index) const;
    // A null icon for an index outside the list.
    QIcon Icon(int32_t Index) const;

    // Draws image Index with its top-left corner at (X, Y), greyed out when
    // not Enabled; nothing for an index outside the list.
    void Draw(QPainter& Painter, int32_t X, int32_t Y, int32_t Index, bool Enabled) const;

private:
    QIcon FIcons[4];
};

}  // namespace zelvo
