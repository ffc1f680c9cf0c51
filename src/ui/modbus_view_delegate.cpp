/*
 * Paints the device grid's cells and manages their in-place editors for TModbusView. The style
 * paints each cell from the model first; AfterCellPaint then adds, in order, the linked-cell tint,
 * the relay and timer pictures or flow bar in column 1, the sensors' maintenance corner, the
 * button face in column 2 and a frame on the focused current cell, asking the view for everything
 * at paint time. Each editor control comes from a TModbusExEditLink held in FLinks under that
 * control. The link commits straight into the device component, so the model is never written.
 * FCurrentEditor tracks the control of the edit running now.
 */
#include "ui/modbus_view_delegate.h"

#include "device/image_indices.h"
#include "device/zelvo_modbus.h"
#include "device/zelvo_reading.h"
#include "ui/ex_edit_link.h"
#include "ui/handled_call.h"
#include "ui/modbus_view.h"
#include "ui/modbus_view_cells.h"
#include "ui/modbus_view_painting.h"
#include "ui/sensor_marks.h"
#include "ui/state_image_list.h"

#include <QFocusEvent>
#include <QPoint>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace zelvo {

// Parented to the view, so Qt deletes the delegate with the view that FView refers to.
TModbusViewDelegate::TModbusViewDelegate(TModbusView& View) : QStyledItemDelegate(&View), FView(View) {}

TModbusViewDelegate::~TModbusViewDelegate() = default;

void TModbusViewDelegate::initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const
{
    QStyledItemDelegate::initStyleOption(Option, Index);
    // Applied after the base class has filled the option, so the font from RegularFont replaces
    // whatever font the option carried.
    Option->font = RegularFont(Option->font);
}

void TModbusViewDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    QStyledItemDelegate::paint(Painter, Option, Index);
    // The extras come after the style's painting so that they lie over the selection, text and
    // image.
    AfterCellPaint(*Painter, Index.row(), Index.column(), Option.rect);
}

void TModbusViewDelegate::AfterCellPaint(QPainter& Painter, int32_t Row, int32_t Column, const QRect& CellRect) const
{
    if (FView.IsLinked(Row, Column)) {
        // Over the cell's own painting, so its text stays readable.
        QColor Mark = FView.palette().color(QPalette::Highlight);
        Painter.save();
        Mark.setAlpha(70);
        Painter.fillRect(CellRect, Mark);
        Mark.setAlpha(200);
        Painter.setPen(Mark);
        // The one-pixel shrink keeps the outline inside the cell, because drawRect with a
        // one-pixel pen covers one pixel past the width and height.
        Painter.drawRect(CellRect.adjusted(0, 0, -1, -1));
        Painter.restore();
    }
    // Both checks are needed: PaintSlots dereferences the image list, and without a device
    // component there is nothing to picture.
    if (Column == 1 && FView.ZelvoModbus() && FView.Images()) {
        if (Row == row::Relays)
            PaintSlots(Painter, CellRect, false);
        else if (Row == row::Timers)
            PaintSlots(Painter, CellRect, true);
        else if (Row == row::Flow)
            PaintFlow(Painter, CellRect);
    }
    if (Column == 0 && Row >= row::FirstSensor && Row < row::FirstSensor + SensorCount)
        PaintSensorMark(Painter, FView.SensorMarks()[size_t(Row - row::FirstSensor)].State, CellRect);
    if (IsButtonCell(Row, Column))
        PaintButton(Painter, Row, CellRect);
    // Drawn only while the view has focus, so the frame disappears when another widget takes the
    // keyboard.
    if (FView.hasFocus() && FView.currentIndex().row() == Row && FView.currentIndex().column() == Column)
        PaintCurrentCell(Painter, CellRect);
}

void TModbusViewDelegate::PaintSensorMark(QPainter& Painter, TMaintenanceState State, const QRect& Cell) const
{
    if (State == TMaintenanceState::Ok)
        return;
    // A corner like a spreadsheet's note mark: seen at a glance, over no text.
    const int Size = std::max(6, Cell.height() / 2);
    const QPoint Corner = Cell.topRight();
    const QPoint Triangle[] = {Corner, Corner - QPoint(Size, 0), Corner + QPoint(0, Size)};
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(SensorMarkColor(State));
    Painter.drawPolygon(Triangle, 3);
    Painter.restore();
}

void TModbusViewDelegate::PaintCurrentCell(QPainter& Painter, const QRect& Cell) const
{
    // The style's own focus frame is faint or missing on a selected row in
    // the dark theme: a frame in the text colour shows where the keyboard is.
    Painter.save();
    Painter.setPen(QPen(FView.palette().color(QPalette::Text), 1, Qt::SolidLine));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(Cell.adjusted(0, 0, -1, -1));
    Painter.restore();
}

void TModbusViewDelegate::PaintSlots(QPainter& Painter, const QRect& Cell, bool Timers) const
{
    const TZelvoReading& Reading = FView.Reading();
    const TStateImageList& Images = *FView.Images();
    const QSize Picture(Images.Width(), Images.Height());
    Painter.save();
    // Stale data stays visible but is faded to 35% opacity; the same rule applies to the flow bar.
    if (!FView.DataCurrent())
        Painter.setOpacity(0.35);
    for (int32_t Slot = 0; Slot < RelaySlotCount; ++Slot) {
        // Each slot maps to a relay or timer bit; a negative bit leaves the slot empty, a set bit
        // shows ImageOkButton and a clear one ImageItemDisable.
        const int32_t Bit = Timers ? TimerInSlot(Slot) : RelayInSlot(Slot);
        if (Bit < 0)
            continue;
        const bool On = Timers ? Reading.TimerBit(Bit) : Reading.RelayBit(Bit);
        const QPoint At = SlotPosition(Cell, Slot, Picture);
        Images.Draw(Painter, At.x(), At.y(), On ? ImageOkButton : ImageItemDisable, true);
    }
    Painter.restore();
}

void TModbusViewDelegate::PaintFlow(QPainter& Painter, const QRect& Cell) const
{
    const int32_t Flow = FView.Reading().Flow;
    // The layout decides, given the themed flag, whether a bar is drawn at all and where its
    // frame, fill and text go.
    const TFlowBarLayout Layout = FlowBarLayout(Cell, Flow, FView.ThemedDrawing());
    Painter.save();
    if (!FView.DataCurrent())
        Painter.setOpacity(0.35);
    if (Layout.Bar) {
        QStyle* Style = FView.style();
        QStyleOptionProgressBar Bar;
        Bar.initFrom(&FView);
        Bar.state |= QStyle::State_Horizontal;
        // initFrom copies the view's focus and hover, which would make the bar look like the
        // active widget.
        Bar.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        Bar.minimum = 0;
        Bar.maximum = 100;
        Bar.progress = 0;
        Bar.textVisible = false;
        Bar.rect = Layout.FrameRect;
        Style->drawControl(QStyle::CE_ProgressBarGroove, &Bar, &Painter, &FView);
        if (Layout.FillRect.width() > 0) {
            // The fill is drawn as a full bar clipped to FillRect, so its length comes from the
            // layout rather than from the style's own progress arithmetic.
            Bar.rect = Layout.FillRect;
            Bar.progress = Bar.maximum;
            Style->drawControl(QStyle::CE_ProgressBarContents, &Bar, &Painter, &FView);
        }
    }
    // Nested save: the text's font and pen are undone first, and the outer restore then also
    // resets the opacity.
    Painter.save();
    const QFont Font = FontOfHeight(FView.font(), Layout.TextRect.height());
    Painter.setFont(Font);
    Painter.setPen(FView.palette().color(QPalette::Disabled, QPalette::Text));
    // The font fits the text rectangle's height, and text too wide for it is elided at the right.
    const QString Text =
        QFontMetrics(Font).elidedText(FlowText(Flow), Qt::ElideRight, Layout.TextRect.width());
    Painter.drawText(Layout.TextRect, Qt::AlignCenter | Qt::TextSingleLine, Text);
    Painter.restore();
    Painter.restore();
}

void TModbusViewDelegate::PaintButton(QPainter& Painter, int32_t Row, const QRect& Cell) const
{
    const TButtonFace Face = FView.ButtonFace(Row);
    QStyle* Style = FView.style();
    QStyleOptionButton Button;
    Button.initFrom(&FView);
    Button.rect = Cell;
    // The view's own focus, hover and press flags are cleared before each face sets exactly the
    // flags it needs.
    Button.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On);
    switch (Face) {
    case bfDisabled:
        Button.state &= ~QStyle::State_Enabled;
        Button.state |= QStyle::State_Raised;
        break;
    case bfPressed:
        Button.state |= QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver;
        break;
    case bfHot:
        Button.state |= QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver;
        break;
    case bfNormal:
        Button.state |= QStyle::State_Enabled | QStyle::State_Raised;
        break;
    }
    Style->drawControl(QStyle::CE_PushButton, &Button, &Painter, &FView);

    Painter.save();
    QFont Font = FView.font();
    Font.setPointSize(ButtonTextPointSize);
    Painter.setFont(Font);
    // The caption is always ".." at ButtonTextPointSize, drawn greyed through the enabled flag
    // when the face is disabled.
    Style->drawItemText(&Painter, ButtonTextRect(Cell), Qt::AlignHCenter | Qt::AlignTop, Button.palette,
                        Face != bfDisabled, QStringLiteral(".."), QPalette::ButtonText);
    Painter.restore();
}

QWidget* TModbusViewDelegate::createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex& Index) const
{
    // Returning null tells Qt not to open an editor, for cells that are not editable or when the
    // link cannot prepare or create its control.
    if (!Index.isValid() || !IsEditableCell(Index.row(), Index.column()))
        return nullptr;
    auto Link = std::make_unique<TModbusExEditLink>();
    if (!Link->PrepareEdit(&FView, Index.row(), Index.column()) || !Link->Edit())
        return nullptr;
    QWidget* Editor = Link->Edit();
    // FLinks owns the link and maps the control Qt receives back to it for every later callback.
    FLinks[Editor] = std::move(Link);
    FCurrentEditor = Editor;
    return Editor;
}

void TModbusViewDelegate::destroyEditor(QWidget* Editor, const QModelIndex&) const
{
    if (FCurrentEditor == Editor)
        FCurrentEditor = nullptr;
    auto It = FLinks.find(Editor);
    // A control that is not in FLinks is deleted the usual deferred Qt way.
    if (It == FLinks.end()) {
        Editor->deleteLater();
        return;
    }
    // The link takes its control with it, deferred.
    const std::unique_ptr<TModbusEditLink> Link = std::move(It->second);
    // Erasing before the scope ends leaves FLinks without the entry while the link's destructor
    // runs.
    FLinks.erase(It);
}

void TModbusViewDelegate::setEditorData(QWidget*, const QModelIndex&) const
{
    // The control got its value from the device component when it was made.
}

void TModbusViewDelegate::setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex&) const
{
    // The grid commits this way when the focus leaves the editor for another
    // cell or widget; the value goes straight into the device component.
    if (TModbusEditLink* Link = LinkOf(Editor))
        CallHandled([Link] { Link->EndEdit(); });
}

void TModbusViewDelegate::updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                                               const QModelIndex&) const
{
    if (TModbusEditLink* Link = LinkOf(Editor))
        Link->SetBounds(Option.rect);
}

QWidget* TModbusViewDelegate::CurrentEditor() const
{
    return FCurrentEditor;
}

TModbusEditLink* TModbusViewDelegate::CurrentLink() const
{
    return LinkOf(FCurrentEditor);
}

TModbusEditLink* TModbusViewDelegate::LinkOf(const QObject* Editor) const
{
    if (!Editor)
        return nullptr;
    auto It = FLinks.find(Editor);
    return It == FLinks.end() ? nullptr : It->second.get();
}

bool TModbusViewDelegate::eventFilter(QObject* Object, QEvent* Event)
{
    // Only controls this delegate made get link handling; any other object goes straight to the
    // base filter.
    TModbusEditLink* Link = LinkOf(Object);
    if (!Link)
        return QStyledItemDelegate::eventFilter(Object, Event);
    switch (Event->type()) {
    case QEvent::KeyPress:
        // A key the link consumes stops here, before the base filter can turn Enter, Escape or Tab
        // into a commit or close.
        if (Link->EditorKeyDown(*static_cast<QKeyEvent*>(Event)))
            return true;
        break;
    case QEvent::KeyRelease:
        if (Link->EditorKeyUp(*static_cast<QKeyEvent*>(Event)))
            return true;
        break;
    case QEvent::FocusOut: {
        // Another window taking the focus (the error box of a refused commit,
        // or a list's own pop-up) leaves the edit running.
        const Qt::FocusReason Reason = static_cast<QFocusEvent*>(Event)->reason();
        if (Reason == Qt::ActiveWindowFocusReason || Reason == Qt::PopupFocusReason)
            return false;
        break;
    }
    default:
        break;
    }
    return QStyledItemDelegate::eventFilter(Object, Event);
}

}  // namespace zelvo
