/*
 * Base of an in-place grid edit. PrepareEdit records the cell and calls the virtual
 * CreateEditControl. SetEditControl holds the one editor widget through a QPointer and retires the
 * previous one. EndEdit runs the virtual ApplyEdit and then has the grid repaint the row. The key
 * handlers turn editor keys into grid calls, or into a reposted key press, so that committing and
 * moving stay with the grid.
 */
#include "ui/edit_link.h"

#include "ui/modbus_view.h"
#include "ui/spin_edit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>

namespace zelvo {

TModbusEditLink::~TModbusEditLink()
{
    // Goes through SetEditControl, so a destroyed link still retires its control by the deferred
    // path.
    SetEditControl(nullptr);
}

bool TModbusEditLink::PrepareEdit(TModbusView* Tree, int32_t Node, int32_t Column)
{
    FNode = Node;
    FColumn = Column;
    CreateEditControl(Tree, Node, Column);
    return true;
}

void TModbusEditLink::SetBounds(const QRect& Rect)
{
    if (!FEdit || !FTree)
        return;
    QRect Bounds = Rect;
    // Only the right edge changes. A column at viewport x 100 and width 80 gives a right edge of
    // 179, the last pixel inside it.
    Bounds.setRight(FTree->columnViewportPosition(FColumn) + FTree->columnWidth(FColumn) - 1);
    FEdit->setGeometry(Bounds);
}

bool TModbusEditLink::EndEdit()
{
    const bool Result = ApplyEdit();
    // The row repaints even when ApplyEdit returned false. An exception from ApplyEdit skips the
    // repaint.
    if (FTree)
        FTree->EditStored(FNode);
    return Result;
}

bool TModbusEditLink::CancelEdit()
{
    return true;
}

bool TModbusEditLink::ApplyEdit()
{
    return true;
}

void TModbusEditLink::CreateEditControl(TModbusView*, int32_t, int32_t) {}

void TModbusEditLink::SetEditControl(QWidget* Control)
{
    if (FEdit) {
        if (auto* List = qobject_cast<QComboBox*>(FEdit.data()))
            List->clear();
        FEdit->hide();
        FEdit->deleteLater();
    }
    FEdit = Control;
}

bool TModbusEditLink::EditorKeyDown(QKeyEvent& Key)
{
    if (!FTree)
        return false;
    switch (Key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FTree->EndEditNode();
        return true;
    case Qt::Key_Escape:
        // Consumed on press so the editor does not act on it; the cancel itself comes on release,
        // in EditorKeyUp.
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Keypad arrows carry KeypadModifier and still count as plain keys. Shift or Ctrl leave
        // the key to the editor.
        if ((Key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // While the popup is open, Up and Down move within it instead.
        if (auto* List = qobject_cast<QComboBox*>(FEdit.data()); List && List->view()->isVisible())
            return false;
        if (auto* Spin = dynamic_cast<TModbusSpinEdit*>(FEdit.data()))
            Spin->stepBy(Key.key() == Qt::Key_Up ? 1 : -1);
        // The grid commits and moves when it gets the key, after this handler.
        QCoreApplication::postEvent(FTree, new QKeyEvent(QEvent::KeyPress, Key.key(), Qt::NoModifier));
        return true;
    }
    default:
        return false;
    }
}

bool TModbusEditLink::EditorKeyUp(QKeyEvent& Key)
{
    if (!FTree || Key.key() != Qt::Key_Escape)
        return false;
    FTree->CancelEditNode();
    return true;
}

void TModbusEditLink::EditorSelect()
{
    if (FTree)
        FTree->EndEditNode();
}

}  // namespace zelvo
