/*
 * Draws each state picture in a 16 x 16 design space. PaintStatePicture turns on antialiasing,
 * moves the origin to Rect's corner and scales so that 16 units fill Rect. One of three helpers
 * then draws the picture: a lamp with a grey or an amber core, a white tick on green, or a white
 * cross on a red octagon. The painter's state is saved before this and restored after it.
 */
#include "ui/state_pictures.h"

#include "device/image_indices.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace zelvo {
namespace {

// A lamp: a coloured disc in a dark grey ring, with a soft highlight.
void PaintLamp(QPainter& P, const QColor& Core)
{
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0x4A, 0x4A, 0x4A));
    // The outer disc forms the ring; the core of radius 5.5 drawn over it leaves a band 2 units
    // wide.
    P.drawEllipse(QPointF(8, 8), 7.5, 7.5);
    // The gradient's centre sits up and to the left of the disc's centre, so the lighter colour
    // reads as a highlight.
    QRadialGradient Glow(QPointF(6.5, 6), 6);
    Glow.setColorAt(0, Core.lighter(135));
    Glow.setColorAt(1, Core);
    P.setBrush(Glow);
    P.drawEllipse(QPointF(8, 8), 5.5, 5.5);
}

void PaintTick(QPainter& P)
{
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0x2E, 0x9E, 0x44));
    P.drawEllipse(QPointF(8, 8), 7.5, 7.5);
    QPen Pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    P.setPen(Pen);
    P.setBrush(Qt::NoBrush);
    P.drawPolyline(QPolygonF({QPointF(4.5, 8.3), QPointF(7, 10.8), QPointF(11.6, 5.4)}));
}

void PaintStop(QPainter& P)
{
    QPolygonF Octagon;
    for (int K = 0; K < 8; ++K) {
        // Starting at pi/8 gives vertices at 22.5°, 67.5° and so on, on a radius of 7.6 around (8,
        // 8), so the octagon has flat edges at the top and bottom.
        const double Angle = std::numbers::pi / 8 + K * std::numbers::pi / 4;
        Octagon << QPointF(8 + 7.6 * std::cos(Angle), 8 + 7.6 * std::sin(Angle));
    }
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0xD3, 0x2F, 0x2F));
    P.drawPolygon(Octagon);
    P.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(5.4, 5.4), QPointF(10.6, 10.6));
    P.drawLine(QPointF(10.6, 5.4), QPointF(5.4, 10.6));
}

}  // namespace

void PaintStatePicture(QPainter& Painter, const QRectF& Rect, int32_t Index)
{
    // An empty rectangle would scale the picture to nothing, so the function returns before
    // touching the painter.
    if (Index < 0 || Index >= StatePictureCount || Rect.isEmpty())
        return;
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.translate(Rect.topLeft());
    Painter.scale(Rect.width() / 16.0, Rect.height() / 16.0);
    switch (Index) {
    case ImageItemDisable:
        PaintLamp(Painter, QColor(0xC8, 0xC8, 0xC8));
        break;
    case ImageItemEnable:
        PaintLamp(Painter, QColor(0xFF, 0xB3, 0x00));
        break;
    case ImageOkButton:
        PaintTick(Painter);
        break;
    case ImageStop:
        PaintStop(Painter);
        break;
    }
    Painter.restore();
}

}  // namespace zelvo
