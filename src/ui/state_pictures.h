#pragma once
// The four state pictures of the viewer, drawn as vectors so that they stay
// crisp at any size and pixel ratio: 0 grey lamp, 1 lit lamp, 2 green tick,
// 3 red stop (the order of device/image_indices.h).

#include <QRectF>

#include <cstdint>

class QPainter;

namespace zelvo {

inline constexpr int32_t StatePictureCount = 4;

// Draws picture Index scaled into Rect; nothing for an unknown index.
void PaintStatePicture(QPainter& Painter, const QRectF& Rect, int32_t Index);

}  // namespace zelvo
