/*
 * Holds one QIcon for each state picture. Each icon is backed by an engine that paints
 * PaintStatePicture's vector drawing on demand and caches the pixmaps it makes. Name and Icon look
 * up by index and give an empty result outside the range. Draw asks the icon for a 16 x 16 pixmap
 * at the painter's device pixel ratio, so the picture stays sharp on dense screens.
 */
#include "ui/state_image_list.h"

#include "ui/state_pictures.h"

#include <QIconEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include <array>
#include <map>
#include <tuple>

namespace zelvo {
namespace {

constexpr std::array<const char*, StatePictureCount> ImageNames{"item_disable", "item_enable", "ok_button", "stop"};

// Paints one state picture at whatever size the icon is asked for.
class TStateIconEngine : public QIconEngine {
public:
    explicit TStateIconEngine(int32_t Index) : FIndex(Index) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State) override
    {
        Painter->save();
        // A disabled icon is the same picture drawn at 40% opacity, not a separate image.
        if (Mode == QIcon::Disabled)
            Painter->setOpacity(0.4);
        PaintStatePicture(*Painter, QRectF(Rect), FIndex);
        Painter->restore();
    }

    // Drawn once per size and mode: the grid asks for the same few pictures
    // on every repaint.
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override
    {
        // The key holds the pixel size and the mode but not State, because paint ignores State.
        const auto Key = std::make_tuple(Size.width(), Size.height(), int(Mode));
        if (auto It = FCache.find(Key); It != FCache.end())
            return It->second;
        QPixmap Result(Size);
        // A new QPixmap starts with undefined contents, so it is cleared to transparent before
        // painting.
        Result.fill(Qt::transparent);
        {
            // The painter lives in its own block, so it has finished before the pixmap is copied
            // into the cache.
            QPainter Painter(&Result);
            paint(&Painter, QRect(QPoint(0, 0), Size), Mode, State);
        }
        FCache.emplace(Key, Result);
        return Result;
    }

    QIconEngine* clone() const override { return new TStateIconEngine(FIndex); }
    QString key() const override { return QStringLiteral("zelvo-state"); }

private:
    int32_t FIndex;
    std::map<std::tuple<int, int, int>, QPixmap> FCache;
};

}  // namespace

TStateImageList::TStateImageList()
{
    for (int32_t I = 0; I < StatePictureCount; ++I)
        FIcons[I] = QIcon(new TStateIconEngine(I));
}

int32_t TStateImageList::Count() const
{
    return StatePictureCount;
}

QString TStateImageList::Name(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return {};
    return QString::fromLatin1(ImageNames[size_t(Index)]);
}

QIcon TStateImageList::Icon(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return {};
    return FIcons[Index];
}

void TStateImageList::Draw(QPainter& Painter, int32_t X, int32_t Y, int32_t Index, bool Enabled) const
{
    if (Index < 0 || Index >= Count())
        return;
    // With no paint device the ratio falls back to 1.0, which gives a plain 16 x 16 pixmap.
    const qreal Ratio = Painter.device() ? Painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap Picture =
        FIcons[Index].pixmap(QSize(Width(), Height()), Ratio, Enabled ? QIcon::Normal : QIcon::Disabled);
    Painter.drawPixmap(QRect(X, Y, Width(), Height()), Picture);
}

}  // namespace zelvo
