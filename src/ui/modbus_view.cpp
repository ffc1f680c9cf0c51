/*
 * Shows a Modbus device component's state and readings in a table through TModbusViewModel, edits
 * cells through TModbusViewDelegate, and runs device actions from button cells. The setters,
 * TakeRead and ShowAddress lead to RefreshCells, which queues one model comparison per event-loop
 * turn. The mouse and key handlers decide what counts as a click, a button press or the start of
 * editing, since Qt's own edit triggers are cut down to F2. A free notification clears the device
 * pointer when the device component is removed.
 */
#include "ui/modbus_view.h"

#include "device/zelvo_modbus.h"
#include "ui/edit_link.h"
#include "ui/handled_call.h"
#include "ui/modbus_view_cells.h"
#include "ui/modbus_view_delegate.h"
#include "ui/modbus_view_fields.h"
#include "ui/modbus_view_model.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace zelvo {

TModbusView::TModbusView(QWidget* Parent)
    : QTableView(Parent), FModel(new TModbusViewModel(*this)), FDelegate(new TModbusViewDelegate(*this))
{
    setModel(FModel);
    setItemDelegate(FDelegate);
    // The cells linked to the current cell are highlighted and recomputed each time the current
    // cell moves.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { LinkCurrentCell(Current); });
    setMouseTracking(true);
    // Tracking on the viewport as well, so mouse moves with no button held reach mouseMoveEvent
    // and the hovered button is followed.
    viewport()->setMouseTracking(true);
    // changeEvent runs this setup again after a style change.
    CreateWnd();
}

bool TModbusView::IsLinked(int32_t Row, int32_t Column) const
{
    // binary_search needs FLinked sorted by (row, column), so LinkedCells must return its pairs in
    // that order.
    return std::binary_search(FLinked.begin(), FLinked.end(), std::make_pair(Row, Column));
}

void TModbusView::LinkCurrentCell(const QModelIndex& Current)
{
    std::vector<std::pair<int32_t, int32_t>> Linked;
    if (Current.isValid())
        Linked = LinkedCells(Current.row(), Current.column());
    // An unchanged set skips repainting the whole viewport.
    if (Linked == FLinked)
        return;
    FLinked = std::move(Linked);
    viewport()->update();
}

TModbusView::~TModbusView()
{
    Destroying();
}

void TModbusView::SetZelvoModbus(TZelvoModbus* Value)
{
    // The same device keeps its single free-notification registration.
    if (Value == oZelvoModbus)
        return;
    if (oZelvoModbus)
        oZelvoModbus->RemoveFreeNotification(this);
    oZelvoModbus = Value;
    if (oZelvoModbus)
        oZelvoModbus->FreeNotification(this);
    Invalidate();
}

void TModbusView::SetImages(const TStateImageList* Value)
{
    FImages = Value;
    // Icons are set to 16×16 only when an image list is given; clearing the list leaves the last
    // icon size.
    if (FImages)
        setIconSize(QSize(16, 16));
    Invalidate();
}

void TModbusView::SetThemedDrawing(bool Value)
{
    FThemedDrawing = Value;
    Invalidate();
}

void TModbusView::SetDataCurrent(bool Value)
{
    if (Value == FDataCurrent)
        return;
    FDataCurrent = Value;
    RefreshCells();
}

void TModbusView::SetLinkState(const QString& Text, const QString& ToolTip, const QColor& Color, int32_t Image)
{
    // Repeating an identical state costs no refresh.
    if (Text == FLinkStateText && ToolTip == FLinkStateToolTip && Color == FLinkStateColor && Image == FLinkImage)
        return;
    FLinkStateText = Text;
    FLinkStateToolTip = ToolTip;
    FLinkStateColor = Color;
    FLinkImage = Image;
    RefreshCells();
}

void TModbusView::SetSensorMarks(const TSensorMarks& Marks)
{
    if (Marks == FSensorMarks)
        return;
    FSensorMarks = Marks;
    RefreshCells();
}

void TModbusView::TakeRead(const TPollRead& Read)
{
    FModel->Reading().Take(Read);
    // Also a read that changed nothing held: the register row may show a
    // single register just read.
    RefreshCells();
}

void TModbusView::ShowAddress(uint8_t Address)
{
    // KeepAddress reports whether anything changed, and only a change refreshes.
    if (FModel->Reading().KeepAddress(Address))
        RefreshCells();
}

const TZelvoReading& TModbusView::Reading() const
{
    return FModel->Reading().Reading();
}

void TModbusView::RefreshCells()
{
    // Compared later in this turn of the event loop, as cells are painted:
    // the device component may tell of a change before it has stored it, and
    // the changes of one turn are compared once.
    if (FRefreshPending)
        return;
    FRefreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before Refresh, so a change raised during Refresh schedules
            // another pass.
            FRefreshPending = false;
            FModel->Refresh();
        },
        Qt::QueuedConnection);
}

void TModbusView::InvalidateRow(int32_t Row)
{
    // What is painted must be what the model compares with next, or a later
    // change back would go unreported.
    RefreshCells();
    // Repaints now, and the queued refresh compares afterwards.
    RepaintRow(Row);
}

void TModbusView::RepaintRow(int32_t Row)
{
    // Negative rows, such as the -1 of no hovered button, and rows past ViewRowCount repaint
    // nothing.
    if (Row < 0 || Row >= ViewRowCount)
        return;
    viewport()->update(QRect(0, rowViewportPosition(Row), viewport()->width(), rowHeight(Row)));
}

void TModbusView::Invalidate()
{
    RefreshCells();
    viewport()->update();
}

bool TModbusView::CellAt(QPoint Point, int32_t& Row, int32_t& Column) const
{
    const QModelIndex Index = indexAt(Point);
    // The rectangle test rejects points outside the cell's drawn rectangle. On false, Row and
    // Column are left untouched.
    if (!Index.isValid() || !visualRect(Index).contains(Point))
        return false;
    Row = Index.row();
    Column = Index.column();
    return true;
}

QRect TModbusView::CellRect(int32_t Row, int32_t Column) const
{
    return visualRect(FModel->index(Row, Column));
}

TButtonFace TModbusView::ButtonFace(int32_t Row) const
{
    int32_t PointerRow = -1;
    int32_t PointerColumn = -1;
    // The pointer position and buttons are read live, not taken from an event, so paint code can
    // ask at any time.
    const bool Over = CellAt(viewport()->mapFromGlobal(QCursor::pos()), PointerRow, PointerColumn) &&
                      PointerRow == Row && PointerColumn == ButtonColumn;
    const bool LeftDown = (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
    return ChooseButtonFace(isEnabled(), Over, LeftDown);
}

TModbusEditLink* TModbusView::EditLink() const
{
    // nullptr whenever no editor is open.
    return state() == EditingState ? FDelegate->CurrentLink() : nullptr;
}

bool TModbusView::EndEditNode()
{
    TModbusEditLink* Link = EditLink();
    if (!Link)
        return true;
    QWidget* Editor = FDelegate->CurrentEditor();
    // A false result from CallHandled keeps the editor open and returns false to the caller.
    if (!CallHandled([Link] { Link->EndEdit(); }))
        return false;
    closeEditor(Editor, QAbstractItemDelegate::NoHint);
    return true;
}

void TModbusView::CancelEditNode()
{
    TModbusEditLink* Link = EditLink();
    if (!Link)
        return;
    QWidget* Editor = FDelegate->CurrentEditor();
    Link->CancelEdit();
    // RevertModelCache discards what the editor holds instead of writing it to the model.
    closeEditor(Editor, QAbstractItemDelegate::RevertModelCache);
}

void TModbusView::Notification(rezidiz::TComponent* AComponent, rezidiz::TOperation Operation)
{
    rezidiz::TComponent::Notification(AComponent, Operation);
    // Only the removal of this view's own device counts, and only while the view itself is not
    // being destroyed.
    if (Operation == rezidiz::opRemove && AComponent == oZelvoModbus &&
        !ComponentState().Has(rezidiz::csDestroying)) {
        oZelvoModbus = nullptr;
        Invalidate();
    }
}

void TModbusView::CreateWnd()
{
    QHeaderView* Header = horizontalHeader();
    Header->setVisible(true);
    Header->setSectionsMovable(true);
    Header->setSectionResizeMode(QHeaderView::Interactive);
    Header->setStretchLastSection(false);
    Header->setSortIndicatorShown(false);
    Header->setHighlightSections(false);
    setSortingEnabled(false);
    for (int32_t Column = 0; Column < ViewColumnCount; ++Column) {
        setColumnHidden(Column, false);
        // Puts each column back at its logical position and width, so a rerun after a style change
        // also undoes any dragged or resized sections.
        Header->moveSection(Header->visualIndex(Column), Column);
        Header->resizeSection(Column, ViewColumns[size_t(Column)].Width);
    }

    // Clicks open editors themselves (a single click on an editable cell),
    // and so do Enter and typing (keyPressEvent); F2 opens one too.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    // Tab leaves the grid for the next control (the tool bar, the panels);
    // the arrow keys move between cells.
    setTabKeyNavigation(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    QHeaderView* Rows = verticalHeader();
    Rows->setVisible(false);
    Rows->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is at least 20 px, or the font height plus 6 if that is larger.
    Rows->setDefaultSectionSize(std::max(20, fontMetrics().height() + 6));
}

void TModbusView::Click(QPoint Point)
{
    int32_t Row = -1;
    int32_t Column = -1;
    if (CellAt(Point, Row, Column) && Column == ButtonColumn)
        PressButton(Row);
}

void TModbusView::PressButton(int32_t Row)
{
    // Nothing runs without a device or on a cell that is not a button.
    if (!oZelvoModbus || !IsButtonCell(Row, ButtonColumn))
        return;
    TZelvoModbus* Device = oZelvoModbus;
    switch (Row) {
    case row::Protocol:
        // A set callback takes over starting the link; without one the device starts itself.
        if (OnStartLink)
            OnStartLink();
        else
            CallHandled([Device] { Device->StartEx(); });
        break;
    case row::Port:  // the button on the port row refreshes the list too
    case row::Address:
        CallHandled([Device] { Device->RefreshComPorts(); });
        // Only the port row repaints, because the list shown there is what changed.
        InvalidateRow(row::Port);
        break;
    case row::RegisterHeading:
        if (OnReadOnce)
            OnReadOnce();
        else
            CallHandled([Device] { Device->OneShot(); });
        break;
    default:
        break;
    }
}

void TModbusView::ReadRegister(uint16_t Register)
{
    if (OnReadRegister)
        OnReadRegister(Register);
    else if (oZelvoModbus)
        oZelvoModbus->RegisterRead(Register);
}

void TModbusView::EditStored(int32_t Row)
{
    InvalidateRow(Row);
    // Repaints and refreshes first, then tells the receivers of Edited.
    emit Edited(Row);
}

void TModbusView::AskOtherPort()
{
    if (!oZelvoModbus)
        return;
    QInputDialog Ask(this);
    Ask.setObjectName(QStringLiteral("OtherPortDialog"));
    Ask.setWindowTitle(QStringLiteral("Other port"));
    Ask.setLabelText(QStringLiteral("Path of the serial port, e.g. /dev/pts/3 or /dev/serial/by-id/\u2026:"));
    Ask.setTextValue(QString::fromStdString(oZelvoModbus->SelectedComPort()));
    // The dialog runs its own event loop, during which the device may be removed, so oZelvoModbus
    // is checked again afterwards.
    if (Ask.exec() != QDialog::Accepted || !oZelvoModbus)
        return;
    // Surrounding whitespace is trimmed, and an empty path adds nothing.
    const std::string Path = Ask.textValue().trimmed().toStdString();
    if (Path.empty())
        return;
    oZelvoModbus->AddOtherPort(Path);
    EditStored(row::Port);
}

void TModbusView::changeEvent(QEvent* Event)
{
    QTableView::changeEvent(Event);
    // A new style can change the font metrics that the row height comes from.
    if (Event->type() == QEvent::StyleChange)
        CreateWnd();
}

bool TModbusView::viewportEvent(QEvent* Event)
{
    // (-1, -1) hits no cell, so leaving the viewport clears the hovered button.
    if (Event->type() == QEvent::Leave)
        TrackButtonUnder(QPoint(-1, -1));
    return QTableView::viewportEvent(Event);
}

void TModbusView::keyPressEvent(QKeyEvent* Event)
{
    // Up and Down while editing: commit first, then move; a commit that
    // fails keeps the editor and the focus where they are.
    if ((Event->key() == Qt::Key_Up || Event->key() == Qt::Key_Down) && state() == EditingState && !EndEditNode())
        return;
    const bool Enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    const bool Press = Event->key() == Qt::Key_Space || Enter;
    // The keypad flag is dropped, so keypad Enter and keypad digits count as plain keys.
    const Qt::KeyboardModifiers Modifiers = Event->modifiers() & ~Qt::KeypadModifier;
    // Shift only types capitals.
    const bool Plain = (Modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    const QModelIndex Current = currentIndex();
    if (state() != EditingState && Current.isValid() && Plain) {
        // Space or Enter with no modifier at all, not even Shift, presses a button cell.
        if (Press && Modifiers == Qt::NoModifier && IsButtonCell(Current.row(), Current.column())) {
            PressButton(Current.row());
            Event->accept();
            return;
        }
        if (IsEditableCell(Current.row(), Current.column()) &&
            ((Enter && Modifiers == Qt::NoModifier) || IsTypedText(*Event))) {
            EditTyping(Current, Enter ? nullptr : Event);
            Event->accept();
            return;
        }
    }
    // Everything else, including the arrows and F2, goes to QTableView.
    QTableView::keyPressEvent(Event);
}

bool TModbusView::IsTypedText(const QKeyEvent& Event)
{
    const QString Text = Event.text();
    // Space and control characters do not start editing.
    return !Text.isEmpty() && Text.at(0).isPrint() && !Text.at(0).isSpace();
}

void TModbusView::EditTyping(const QModelIndex& Index, QKeyEvent* Typed)
{
    edit(Index);
    TModbusEditLink* Link = EditLink();
    QWidget* Editor = Link ? Link->Edit() : nullptr;
    // edit() may open no editor, and then EditLink is null.
    if (!Editor || !Typed)
        return;
    // What is typed replaces the number, as in a spreadsheet; a list goes
    // to the entry that begins with it.
    if (auto* Spin = qobject_cast<QAbstractSpinBox*>(Editor))
        Spin->selectAll();
    // A copy of the key is sent synchronously to the editor, so the first character typed lands in
    // it.
    QKeyEvent Copy(QEvent::KeyPress, Typed->key(), Typed->modifiers(), Typed->text());
    QCoreApplication::sendEvent(Editor, &Copy);
}

void TModbusView::mousePressEvent(QMouseEvent* Event)
{
    QTableView::mousePressEvent(Event);
    if (Event->button() == Qt::LeftButton)
        FPressedIndex = indexAt(Event->position().toPoint());
    TrackButtonUnder(Event->position().toPoint());
    // Repaints the hovered button so it shows its pressed face.
    RepaintRow(FButtonUnderPointer);
}

void TModbusView::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // The second press of a double click is a press like the first: a quick
    // second click on a button runs it again.
    QTableView::mouseDoubleClickEvent(Event);
    if (Event->button() == Qt::LeftButton)
        FPressedIndex = indexAt(Event->position().toPoint());
}

void TModbusView::mouseReleaseEvent(QMouseEvent* Event)
{
    const QPoint Point = Event->position().toPoint();
    const QModelIndex Index = indexAt(Point);
    // A click needs a left-button press and release on the same cell; moving off the cell before
    // releasing cancels it.
    const bool Clicked = Event->button() == Qt::LeftButton && FPressedIndex.isValid() && Index == FPressedIndex;
    FPressedIndex = QPersistentModelIndex();
    QTableView::mouseReleaseEvent(Event);
    RepaintRow(FButtonUnderPointer);
    if (!Clicked)
        return;
    // A button cell runs its action first; an editable cell then opens its editor unless one is
    // already open.
    Click(Point);
    if (IsEditableCell(Index.row(), Index.column()) && state() != EditingState)
        edit(Index);
}

void TModbusView::mouseMoveEvent(QMouseEvent* Event)
{
    QTableView::mouseMoveEvent(Event);
    TrackButtonUnder(Event->position().toPoint());
}

void TModbusView::TrackButtonUnder(QPoint Point)
{
    int32_t Row = -1;
    int32_t Column = -1;
    int32_t Button = -1;
    // Button is the row of the button cell under Point, or -1 if there is none.
    if (CellAt(Point, Row, Column) && IsButtonCell(Row, Column))
        Button = Row;
    if (Button == FButtonUnderPointer)
        return;
    // Both the old row and the new row repaint, so both button faces update.
    RepaintRow(FButtonUnderPointer);
    FButtonUnderPointer = Button;
    RepaintRow(FButtonUnderPointer);
}

}  // namespace zelvo
