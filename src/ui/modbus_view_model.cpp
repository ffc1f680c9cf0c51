/*
 * Presents the grid as a flat Qt table whose roles are computed on each call from the view's state
 * and from FReading. Refresh takes a snapshot of every cell through Shown, compares it with the
 * snapshot from the previous refresh using ChangedCells, keeps the new one, and emits dataChanged
 * for each changed block. Because Shown reads data() itself, only differences the views would
 * actually show produce signals.
 */
#include "ui/modbus_view_model.h"

#include "device/image_indices.h"
#include "ui/modbus_view.h"
#include "ui/modbus_view_cells.h"
#include "ui/modbus_view_fields.h"
#include "ui/state_image_list.h"

#include <QBrush>
#include <QIcon>
#include <QPalette>

namespace zelvo {

TModbusViewModel::TModbusViewModel(TModbusView& View) : QAbstractTableModel(&View), FView(View) {}

int TModbusViewModel::rowCount(const QModelIndex& Parent) const
{
    // A valid parent has no children, which keeps the table flat.
    return Parent.isValid() ? 0 : ViewRowCount;
}

int TModbusViewModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : ViewColumnCount;
}

QVariant TModbusViewModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid())
        return {};
    // Device data cells are drawn in the disabled look whenever the view reports that the data is
    // not current.
    const bool Greyed = !FView.DataCurrent() && IsDeviceDataCell(Index.row(), Index.column());
    // The link-state cell shows the view's own text, tooltip and colour in place of the device's.
    const bool LinkState = Index.row() == LinkStateRow && Index.column() == LinkStateColumn;
    const TSensorMark* Mark = MarkAt(Index.row(), Index.column());
    switch (Role) {
    case Qt::DisplayRole:
        if (LinkState)
            return FView.LinkStateText();
        return CellText(FView.ZelvoModbus(), FReading.Reading(), Index.row(), Index.column(), FView.locale());
    case Qt::DecorationRole:
        if (const TStateImageList* Images = FView.Images()) {
            const QIcon Icon = Images->Icon(ImageAt(Index.row(), Index.column()));
            if (Icon.isNull())
                return {};
            // Greying uses the icon's Disabled-mode pixmap at the view's icon size.
            if (Greyed)
                return QIcon(Icon.pixmap(FView.iconSize(), QIcon::Disabled));
            return Icon;
        }
        return {};
    case Qt::ToolTipRole: {
        // An empty link-state tooltip falls through to the usual tooltip.
        if (LinkState && !FView.LinkStateToolTip().isEmpty())
            return FView.LinkStateToolTip();
        QString Tip = LinkTooltip(FView.ZelvoModbus(), FReading.Reading(), Index.row(), Index.column());
        // The maintenance note comes first, with the register explanation on the next line.
        if (Mark)
            Tip = Tip.isEmpty() ? Mark->Text : Mark->Text + QLatin1Char('\n') + Tip;
        // An invalid variant, rather than an empty string, means no tooltip is shown.
        return Tip.isEmpty() ? QVariant() : QVariant(Tip);
    }
    case Qt::ForegroundRole:
        if (LinkState && FView.LinkStateColor().isValid())
            return QBrush(FView.LinkStateColor());
        if (Greyed)
            return FView.palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::BackgroundRole:
        // Tinted only when MarkAt returns a mark, so sensors in the Ok state keep the normal
        // background.
        if (Mark)
            return QBrush(SensorMarkTint(Mark->State));
        return {};
    default:
        return {};
    }
}

const TSensorMark* TModbusViewModel::MarkAt(int Row, int Column) const
{
    // The sensor's own cells: state, temperature, value, mV.
    if (Row < row::FirstSensor || Row >= row::FirstSensor + SensorCount || Column >= FirstRegisterColumn)
        return nullptr;
    const TSensorMark& Mark = FView.SensorMarks()[size_t(Row - row::FirstSensor)];
    // An Ok mark counts as no mark, so Ok sensors get neither a tint nor a tooltip line.
    return Mark.State == TMaintenanceState::Ok ? nullptr : &Mark;
}

QVariant TModbusViewModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Vertical headers and roles other than display get nothing.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= ViewColumnCount)
        return {};
    return QString::fromUtf8(ViewColumns[size_t(Section)].Header);
}

void TModbusViewModel::Refresh()
{
    TGridShown Now = Shown();
    // Until the first refresh FShown is empty, so ChangedCells reports the whole grid.
    const std::vector<TCellRange> Changed = ChangedCells(FShown, Now);
    // The new snapshot is stored before any signal, so the next comparison is made against it.
    FShown = std::move(Now);
    for (const TCellRange& Range : Changed)
        emit dataChanged(index(Range.Top, Range.Left), index(Range.Bottom, Range.Right));
}

TGridShown TModbusViewModel::Shown() const
{
    // From data() itself, so that what is compared is what the views get.
    TGridShown Cells;
    Cells.reserve(size_t(ViewRowCount * ViewColumnCount));
    for (int32_t Row = 0; Row < ViewRowCount; ++Row)
        for (int32_t Column = 0; Column < ViewColumnCount; ++Column) {
            const QModelIndex Index = index(Row, Column);
            TCellShown& Cell = Cells.emplace_back();
            Cell.Text = data(Index, Qt::DisplayRole).toString();
            // The image index is recorded rather than the icon; without an image list it is
            // ImageNone, matching what data() shows.
            Cell.Image = FView.Images() ? ImageAt(Row, Column) : ImageNone;
            Cell.ToolTip = data(Index, Qt::ToolTipRole).toString();
            const QVariant Foreground = data(Index, Qt::ForegroundRole);
            // Left as an invalid colour when the view's own colour applies.
            if (Foreground.isValid())
                Cell.Foreground = Foreground.value<QBrush>().color();
            // Relay, timer and flow graphics do not appear in the text, so their state is compared
            // separately.
            Cell.Drawing = CellDrawing(FView.ZelvoModbus(), FReading.Reading(), Row, Column);
        }
    return Cells;
}

int32_t TModbusViewModel::ImageAt(int Row, int Column) const
{
    // The lamp comes from the view's link state only in column 0 of that row, only with a device,
    // and only when a link image is set.
    if (Row == LinkStateRow && Column == 0 && FView.ZelvoModbus() && FView.LinkImage() != ImageNone)
        return FView.LinkImage();
    return CellImage(FView.ZelvoModbus(), FReading.Reading(), Row, Column);
}

Qt::ItemFlags TModbusViewModel::flags(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell can be selected; only the cells listed by IsEditableCell can be edited.
    Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (IsEditableCell(Index.row(), Index.column()))
        Flags |= Qt::ItemIsEditable;
    return Flags;
}

}  // namespace zelvo
