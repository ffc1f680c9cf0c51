#include "ui/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace zelvo {

TElidedLabel::TElidedLabel(QWidget* Parent) : QLabel(Parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TElidedLabel::SetMinimumCharacters(int Count)
{
    FMinimumCharacters = std::max(Count, 1);
    updateGeometry();
}

QSize TElidedLabel::minimumSizeHint() const
{
    const QMargins Margins = contentsMargins();
    const QFontMetrics Metrics = fontMetrics();
    // Never more than the whole text needs.
    const int Width = std::min(Metrics.averageCharWidth() * FMinimumCharacters + Metrics.horizontalAdvance(u'\u2026'),
                               Metrics.horizontalAdvance(text()));
    return QSize(Width + Margins.left() + Margins.right(), QLabel::minimumSizeHint().height());
}

QString TElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool TElidedLabel::event(QEvent* Event)
{
    // Cut, the label tells its whole text; whole, it leaves the tip to
    // whatever holds it (the counters' tip by function, say).
    if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (ShownText() == text()) {
            Event->ignore();
            return false;
        }
        QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(Event);
}

void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    style()->drawItemText(&Painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

}  // namespace zelvo
